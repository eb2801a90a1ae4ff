#pragma once
// Which item of a HEIF file is the picture to convert, and how it is drawn.
//
// The picture is the primary item. A grid or a coded image is drawn as it is; a tone map ("tmap") or an
// identity item ("iden") shows its first input (a tone map's base: the picture without its HDR gain map);
// an overlay ("iovl") is composed from its inputs. A thumbnail or an auxiliary image (alpha, depth, gain
// map) is never the picture, whatever points at it.
#include "converter/heif_reader.h"

namespace heif {

enum class TPictureKind { pkNone, pkCoded, pkGrid, pkOverlay };

struct TPicture {
  TPictureKind kind = TPictureKind::pkNone;
  ItemId item = 0;  // the coded image, grid or overlay that is drawn
};

// What shows the item: itself when it is a coded image, a grid or an overlay; the first input of a tone
// map or identity item, followed on (a few steps at most, never in a circle). None for a thumbnail, an
// auxiliary image, an item of another kind or an id that names nothing.
TPicture ResolvePicture(const Reader& reader, ItemId id);

// The picture of a HEIC request (grid path): what shows the primary item. Without a usable primary item,
// the first grid among the master images, else the first master image.
TPicture ChoosePicture(const Reader& reader);

// The picture of a HEIF request (single-image path): what shows the primary item when that is a grid or an
// overlay; otherwise the file's only master image, and none when it has several or none.
TPicture ChooseSingleImage(const Reader& reader);

// Whether an alpha plane (an auxiliary image of an alpha type) belongs to the item.
bool HasAlphaPlane(const Reader& reader, ItemId id);

}  // namespace heif
