#pragma once
// File types: the MIME type of an extension and back, the picture type of a file from its first bytes,
// a short description and an open-dialog filter for an extension, and the message-item kind of a type.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"

namespace lumora {

enum TMimeType {
  mstText,
  mstImage,
  mstAudio,
  mstVideo,
  mstContact,
  mstLocation,
  mstFile,
  mstUrlWithText,
  mstOther,
  mstUnknown,
  mstNeedDownload
};

class TMimeChecker : public rtl::TObject {
 public:
  TMimeChecker();

  // The shared instance, kept by the common controller (which frees it), created on first use.
  static TMimeChecker* GetMimeChecker();

  // ext with or without its dot, in any case; the type in lower case, or def when ext is empty or unknown.
  std::string GetMIMEFromExt(const std::string& ext, const std::string& def = "") const;
  // The extension (lower case, with its dot) of the last row of that type; empty when there is none.
  std::string GetExtFromMIME(const std::string& mime) const;
  // The picture type from the file's first 16 bytes; empty for a missing, unreadable or shorter file and
  // for bytes that match no known picture.
  std::string GetImageMIMEFromBits(const std::string& fileName) const;
  // The same from the first 32 bytes (or fewer) of the stream, read from position 0.
  std::string GetImageMIMEFromBits(rtl::TStream* stream) const;
  // The picture type of leading bytes.
  std::string MatchImageMagic(std::span<const uint8_t> head) const;

  std::string GetDescriptionFromExt(const std::string& extName) const;
  std::string GetFileExtFilter(const std::string& extName) const;
  bool GetMimeTypeDetails(const std::string& fileName, const std::string& mimeType, TMimeType& theMessageType,
                          std::string& ext1, std::string& ext2) const;

 private:
  struct TExtRow {
    std::string ext;
    std::string mime;
  };
  struct TMagicRow {
    std::string mime;
    std::vector<int> bytes;  // -1: any byte
  };
  std::vector<TExtRow> FExtMIME;                      // in the order added; duplicates kept
  std::unordered_map<std::string, size_t> FExtIndex;  // extension -> its last row
  std::vector<TMagicRow> FMIMEBITS;                   // the first match wins
};

}  // namespace lumora
