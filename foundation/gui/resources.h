#pragma once
// Pictures chosen by the monitor's scale factor and icons rendered from SVG files, kept in the common
// controller's object map so that each is decoded once and callers never free what they get. Program
// resources are cached per kind (bitmap, PNG picture, stream) under their name without regard to case.
//
// The program's own resources (skins, masks, logo) are PNG files in the install folder's Resource/skin/
// folder, found by name without regard to letter case; SVG icons are files in Resource/ named by the caller.
#include <string>
#include <vector>

#include "foundation/common_functions.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"
#include "platform/vcl/graphics.h"

namespace lumora {

class EResNotFound : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// The scale factor of a paint target: the monitor's for the screen and PDF, the printer's for the printer, 1
// for previews and bitmaps.
double PaintTargetFactor(TPanelPaintTarget PaintTarget);
// The variant name of a resource for the factor f (base, base + "15x", base + factor + "x").
std::string ResourceVariantName(const std::string& ResourceName, double Factor);

void AddResourceConfig(const std::string& ResourceName, const std::vector<double>& Configs, bool IsBMP);
std::string GetResourceNameBaseOnDPI(const std::string& ResourceName, TPanelPaintTarget PaintTarget);

// Null for an empty name or a resource that cannot be loaded.
vcl::TBitmap* GetResourceBMP(const std::string& ResourceName);
vcl::TBitmap* GetResourceBMP(const std::string& ResourceName, TPanelPaintTarget PaintTarget);
// Null for an empty name; a missing resource raises EResNotFound.
vcl::TPngImage* GetResourcePNG(const std::string& ResourceName);
// For painting, where nothing may raise: as GetResourcePNG, but a missing resource gives null (nothing is
// drawn) and is written to the error log, once per name.
vcl::TPngImage* FindResourcePNG(const std::string& ResourceName);
// As FindResourcePNG, in the variant for the paint target's factor where variants are registered (the base
// picture where none are).
vcl::TPngImage* FindResourcePNG(const std::string& ResourceName, TPanelPaintTarget PaintTarget);
vcl::TPngImage* GetResourcePNG(const std::string& ResourceName, TPanelPaintTarget PaintTarget);
// The smallest registered variant of at least Width x Height; ResourceName becomes its variant name.
vcl::TPngImage* GetResourcePNG(std::string& ResourceName, int Width, int Height);
// The raw bytes of a resource, rewound to its start each time it is handed out.
rtl::TMemoryStream* GetResourceStream(const std::string& ResourceName);

vcl::TPngImage* GetPngImageFromSVG(const std::string& SVGname, int ImageWidth, int ImageHeight,
                                   std::string& ImageCacheKey);
vcl::TPngImage* GetGPImageFromSVG(const std::string& SVGname, int ImageWidth, int ImageHeight,
                                  std::string& ImageCacheKey);
vcl::TPngImage* GetGPImageFromSVG(const std::string& SVGname, int PaintWidth, int PaintHeight, int ImageWidth,
                                  int ImageHeight, std::string& ImageCacheKey);

// Install folder + "Resource/"; the install folder is the controller's "InstalledDir", else the program's.
std::string ResourceFolder();
// The file of a program resource, found without regard to letter case; empty when there is none.
std::string ProgramResourceFile(const std::string& ResourceName);

}  // namespace lumora
