/*
 * Maps file extensions to MIME types and back, recognises picture types from their leading bytes,
 * and gives descriptions, open-dialog filters and message-item kinds. The constructor loads the
 * extension table into a row list plus an index of each extension's last row, together with the
 * magic-byte rows. After that, every lookup only reads these members. GetMimeTypeDetails falls
 * back on GetMIMEFromExt when no type is given, and both forms of GetImageMIMEFromBits read a head
 * of bytes and pass it to MatchImageMagic. The shared instance lives in the common controller
 * under a fixed key.
 */
#include "foundation/mime.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "foundation/buffered_file_stream.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"

namespace lumora {

namespace {

std::string Lower(std::string s) {
  // Each char is cast to unsigned char first, because passing a negative char to tolower is
  // undefined behaviour; this is what makes every lookup here case-insensitive.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Only the text is lowered, so word must already be lower case; it matches anywhere in the text,
// so ".xjpgz" contains "jpg".
bool ContainsText(const std::string& text, const char* word) { return Lower(text).find(word) != std::string::npos; }

// The extension of a file name with its dot, as it stands; empty when the last name part has none.
std::string ExtractFileExt(const std::string& fileName) {
  // Takes the last dot or slash. A slash in last place means the final name part has no extension,
  // so "dir.x/file" gives empty, while "a.Abc" gives ".Abc" with its case kept and "name." gives
  // ".".
  const auto dot = fileName.find_last_of("./");
  if (dot == std::string::npos || fileName[dot] != '.') return {};
  return fileName.substr(dot);
}

// Extension rows in the order added; a later row for the same extension wins.
const char* const kExtRows[][2] = {
    // audio
    {".aac", "audio/aac"},
    {".aif", "audio/x-aiff"},
    {".aifc", "audio/x-aiff"},
    {".aiff", "audio/x-aiff"},
    {".amr", "audio/amr"},
    {".au", "audio/basic"},
    {".gsm", "audio/x-gsm"},
    {".kar", "audio/midi"},
    {".m3u", "audio/mpegurl"},
    {".m4a", "audio/x-m4a"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".mp2", "audio/x-mpg"},
    {".mp3", "audio/x-mpg"},
    {".mpega", "audio/x-mpeg"},
    {".mpga", "audio/mpeg"},
    {".pls", "audio/x-scpls"},
    {".qcp", "audio/vnd.qcelp"},
    {".ra", "audio/x-realaudio"},
    {".ram", "audio/x-pn-realaudio"},
    {".rm", "audio/x-pn-realaudio"},
    {".sd2", "audio/x-sd2"},
    {".sid", "audio/prs.sid"},
    {".snd", "audio/basic"},
    {".wav", "audio/x-wav"},
    {".wax", "audio/x-ms-wax"},
    {".wma", "audio/x-ms-wma"},
    {".mjf", "audio/x-vnd.audioexplosion.mjuicemediafile"},
    {".caf", "audio/x-caf"},
    {".aac", "audio/mp4"},
    {".m3u", "audio/x-mpegurl"},
    // text
    {".323", "text/h323"},
    {".xml", "text/xml"},
    {".uls", "text/iuls"},
    {".txt", "text/plain"},
    {".rtx", "text/richtext"},
    {".wsc", "text/scriptlet"},
    {".rt", "text/vnd.rn-realtext"},
    {".htt", "text/webviewhtml"},
    {".htc", "text/x-component"},
    // application and WAP
    {".pkpass", "application/vnd.apple.pkpass"},
    {".wml", "text/vnd.wap.wml"},
    {".wmlc", "application/vnd.wap.wmlc"},
    {".wmls", "text/vnd.wap.wmlscript"},
    {".wmlsc", "application/vnd.wap.wmlscriptc"},
    // source code and markup
    {".asm", "text/x-asm"},
    {".p", "text/x-pascal"},
    {".pas", "text/x-pascal"},
    {".cs", "text/x-csharp"},
    {".c", "text/x-csrc"},
    {".c++", "text/x-c++src"},
    {".cpp", "text/x-c++src"},
    {".cxx", "text/x-c++src"},
    {".cc", "text/x-c++src"},
    {".h", "text/x-chdr"},
    {".h++", "text/x-c++hdr"},
    {".hpp", "text/x-c++hdr"},
    {".hxx", "text/x-c++hdr"},
    {".hh", "text/x-c++hdr"},
    {".java", "text/x-java"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".ls", "text/javascript"},
    {".mocha", "text/javascript"},
    {".shtml", "text/html"},
    {".sgm", "text/sgml"},
    {".sgml", "text/sgml"},
    {".vcs", "text/x-vcalendar"},
    // contacts
    {".vcf", "text/x-vcard"},
    {".vcf", "text/x-vlocation"},
    // pictures
    {".art", "image/x-jg"},
    {".bmp", "image/bmp"},
    {".cdr", "image/x-coreldraw"},
    {".cdt", "image/x-coreldrawtemplate"},
    {".cpt", "image/x-corelphotopaint"},
    {".djv", "image/vnd.djvu"},
    {".djvu", "image/vnd.djvu"},
    {".gif", "image/gif"},
    {".heic", "image/heic"},
    {".heif", "image/heif"},
    {".dng", "image/x-adobe-dng"},
    {".ief", "image/ief"},
    {".ico", "image/x-icon"},
    {".jng", "image/x-jng"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".pat", "image/x-coreldrawpattern"},
    {".pcx", "image/pcx"},
    {".pbm", "image/x-portable-bitmap"},
    {".pgm", "image/x-portable-graymap"},
    {".pict", "image/x-pict"},
    {".png", "image/x-png"},
    {".pnm", "image/x-portable-anymap"},
    {".pntg", "image/x-macpaint"},
    {".ppm", "image/x-portable-pixmap"},
    {".psd", "image/x-psd"},
    {".qtif", "image/x-quicktime"},
    {".ras", "image/x-cmu-raster"},
    {".rf", "image/vnd.rn-realflash"},
    {".rgb", "image/x-rgb"},
    {".rp", "image/vnd.rn-realpix"},
    {".sgi", "image/x-sgi"},
    {".svg", "image/svg-xml"},
    {".svgz", "image/svg-xml"},
    {".targa", "image/x-targa"},
    {".tif", "image/x-tiff"},
    {".tiff", "image/x-tiff"},
    {".wbmp", "image/vnd.wap.wbmp"},
    {".xbm", "image/xbm"},
    {".xpm", "image/x-xpixmap"},
    {".xwd", "image/x-xwindowdump"},
    {".png", "image/png"},
    {".xbm", "image/x-xbitmap"},
    // video
    {".asf", "video/x-ms-asf"},
    {".asx", "video/x-ms-asf"},
    {".avi", "video/x-msvideo"},
    {".dl", "video/dl"},
    {".dv", "video/dv"},
    {".flc", "video/flc"},
    {".fli", "video/fli"},
    {".gl", "video/gl"},
    {".lsf", "video/x-la-asf"},
    {".lsx", "video/x-la-asf"},
    {".mng", "video/x-mng"},
    {".m4v", "video/x-m4v"},
    {".mp4", "video/mpeg"},
    {".mpeg", "video/x-mpeg2a"},
    {".mpa", "video/mpeg"},
    {".mpe", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".moov", "video/quicktime"},
    {".mov", "video/quicktime"},
    {".qt", "video/quicktime"},
    {".mxu", "video/vnd.mpegurl"},
    {".qtc", "video/x-qtc"},
    {".rv", "video/vnd.rn-realvideo"},
    {".ivf", "video/x-ivf"},
    {".wm", "video/x-ms-wm"},
    {".wmp", "video/x-ms-wmp"},
    {".wmv", "video/x-ms-wmv"},
    {".wmx", "video/x-ms-wmx"},
    {".wvx", "video/x-ms-wvx"},
    {".rms", "video/vnd.rn-realvideo-secure"},
    {".movie", "video/x-sgi-movie"},
    {".3gp", "video/3gp"},
    {".3gpp", "video/3gpp"},
    {".mp2", "video/mpeg"},
    {".mp3", "video/mpeg"},
    {".mp4", "video/mp4"},
    {".asx", "video/x-ms-asf-plugin"},
};

// Rows hold ints rather than bytes so that -1, which no byte can equal, can mark a position that
// matches anything.
constexpr int kAny = -1;

// The mime field is compared exactly against a lowered type, so it must be lower case; ext2 is
// empty when the type has only one extension.
struct TDetailsRow {
  const char* mime;
  TMimeType kind;
  const char* ext1;
  const char* ext2;
};

// Searched in order by exact type; several types share an extension, such as image/png and
// image/x-png both giving ".png".
const TDetailsRow kDetails[] = {
    {"text/plain", mstFile, ".txt", ""},
    {"text/xml", mstFile, ".xml", ""},
    {"image/jpeg", mstImage, ".jpg", ".jpeg"},
    {"image/bmp", mstImage, ".bmp", ""},
    {"image/gif", mstImage, ".gif", ""},
    {"image/png", mstImage, ".png", ""},
    {"image/x-png", mstImage, ".png", ""},
    {"image/heic", mstImage, ".heic", ""},
    {"image/heic-sequence", mstImage, ".heic", ""},
    {"image/heif", mstImage, ".heif", ""},
    {"image/heif-sequence", mstImage, ".heif", ""},
    {"image/webp", mstImage, ".webp", ""},
    {"image/x-adobe-dng", mstImage, ".dng", ""},
    {"image/tiff", mstImage, ".tiff", ""},
    {"image/x-tiff", mstImage, ".tiff", ""},
    {"audio/amr", mstAudio, ".amr", ""},
    {"application/audio-message", mstAudio, ".amr", ""},
    {"audio/x-m4a", mstAudio, ".m4a", ""},
    {"audio/mp4", mstAudio, ".m4a", ""},
    {"audio/aac", mstAudio, ".aac", ""},
    {"audio/x-caf", mstAudio, ".caf", ""},
    {"audio/mpeg", mstAudio, ".mp3", ""},
    {"audio/x-wav", mstAudio, ".wav", ""},
    {"video/3gp", mstVideo, ".3gp", ""},
    {"video/3gpp", mstVideo, ".3gpp", ".3gp"},
    {"video/quicktime", mstVideo, ".mov", ""},
    {"video/mp4", mstVideo, ".mp4", ""},
    {"video/x-m4v", mstVideo, ".m4v", ""},
    {"text/vcard", mstContact, ".vcf", ""},
    {"text/x-vcard", mstContact, ".vcf", ""},
    {"text/x-vlocation", mstLocation, ".vcf", ""},
    {"text/x-vcalendar", mstLocation, ".vcs", ""},
    {"text/html", mstFile, ".html", ""},
    {"application/pdf", mstFile, ".pdf", ""},
    {"application/zip", mstFile, ".zip", ""},
    {"application/msword", mstFile, ".doc", ""},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", mstFile, ".docx", ""},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", mstFile, ".xlsx", ""},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", mstFile, ".pptx", ""},
    {"application/vnd.apple.pkpass", mstFile, ".pkpass", ""},
    {"application/x-diskcopy", mstFile, ".dmg", ""},
};

}  // namespace

TMimeChecker::TMimeChecker() {
  for (const auto& row : kExtRows) {
    // The index entry is overwritten for each repeat, so the last row wins. For example, ".mp3"
    // first maps to audio/x-mpg and later to video/mpeg, and the lookup gives video/mpeg, while
    // both rows stay in FExtMIME for the reverse lookup.
    FExtIndex[row[0]] = FExtMIME.size();
    FExtMIME.push_back({row[0], row[1]});
  }
  // Rows are tried in this order; the longest has 12 entries, so every row fits the 16-byte head
  // the file form reads.
  FMIMEBITS = {
      {"image/bmp", {0x42, 0x4D}},
      {"image/gif", {0x47, 0x49, 0x46, 0x38}},
      {"image/jpeg", {0xFF, 0xD8}},
      // RIFF holds WAV and AVI too: only the form type WEBP makes it a picture.
      {"image/webp", {0x52, 0x49, 0x46, 0x46, kAny, kAny, kAny, kAny, 0x57, 0x45, 0x42, 0x50}},
      {"image/png", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
      {"image/x-wmf", {0xD7, 0xCD, 0xC6, 0x9A}},
      {"image/vnd.ms-dds", {0x44, 0x44, 0x53, 0x20}},
  };
}

TMimeChecker* TMimeChecker::GetMimeChecker() {
  // The controller creates the object under this key on first use and frees it with itself; the
  // next call after that makes a fresh one.
  return &TCommonController::GetInstance()->GetOrCreateObject<TMimeChecker>("OBJECT_MIMECHECKER");
}

std::string TMimeChecker::GetMIMEFromExt(const std::string& ext, const std::string& def) const {
  // Checking for empty first keeps key[0] in range below.
  if (ext.empty()) return def;
  std::string key = Lower(ext);
  // "PNG" becomes ".png" and finds the last .png row, image/png; "." stays "." and is no key, so
  // def is returned.
  if (key[0] != '.') key.insert(key.begin(), '.');
  const auto it = FExtIndex.find(key);
  if (it == FExtIndex.end()) return def;
  return Lower(FExtMIME[it->second].mime);
}

std::string TMimeChecker::GetExtFromMIME(const std::string& mime) const {
  if (mime.empty()) return {};
  const std::string want = Lower(mime);
  // Walks the rows from last to first, so the answer comes from the last row of that type. The
  // quicktime rows .moov, .mov and .qt give ".qt". A row that lost the index still answers, so
  // image/x-png gives ".png". A miss is logged and returns empty.
  for (auto it = FExtMIME.rbegin(); it != FExtMIME.rend(); ++it) {
    if (Lower(it->mime) == want) return Lower(it->ext);
  }
  DebugLog("GetExtFromMIME:" + mime);
  return {};
}

std::string TMimeChecker::MatchImageMagic(std::span<const uint8_t> head) const {
  for (const TMagicRow& row : FMIMEBITS) {
    // A row longer than the head is skipped rather than failing the whole match.
    if (row.bytes.size() > head.size()) continue;
    bool equal = true;
    for (size_t i = 0; equal && i < row.bytes.size(); ++i) {
      // The loop stops at the first mismatch; a wildcard entry accepts any byte at its offset.
      equal = row.bytes[i] == kAny || row.bytes[i] == head[i];
    }
    // The first row whose every entry matches wins. An empty head matches nothing, since no row is
    // empty.
    if (equal) return row.mime;
  }
  return {};
}

std::string TMimeChecker::GetImageMIMEFromBits(const std::string& fileName) const {
  if (fileName.empty()) return {};
  // Only plain files: a folder is no picture, and a pipe would block the read.
  struct stat st {};
  // Checking for a regular file before opening turns away folders and FIFOs, so the read below can
  // never block.
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  try {
    TReadOnlyCachedFileStream stream(fileName, 64);
    // A file under 16 bytes gives empty even when a shorter row would match, unlike the stream
    // form.
    if (stream.Size() < 16) return {};
    uint8_t head[16];
    // A short read counts as no picture.
    if (stream.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return {};
    return MatchImageMagic(head);
  } catch (const std::exception&) {
    return {};
  }
}

std::string TMimeChecker::GetImageMIMEFromBits(rtl::TStream* stream) const {
  if (!stream) return {};
  uint8_t head[32];
  // A stream of 15 bytes reads 15, and one of 100 reads 32; an empty stream returns before any
  // seek.
  const int64_t want = std::min<int64_t>(stream->Size(), sizeof head);
  if (want <= 0) return {};
  // The head is always read from the start, whatever the caller's position, and the position is
  // left after the bytes read.
  stream->SetPosition(0);
  const int64_t got = stream->Read(head, want);
  // A negative read count is clamped to 0, giving an empty span that matches no row.
  return MatchImageMagic(std::span<const uint8_t>(head, static_cast<size_t>(std::max<int64_t>(got, 0))));
}

std::string TMimeChecker::GetDescriptionFromExt(const std::string& extName) const {
  static const char* const kTests[][2] = {
      {"jpg", "JPEG Image"},
      {"jpeg", "JPEG Image"},
      {"gif", "GIF Image"},
      {"png", "PNG Image"},
      {"heif", "HEIF Image"},
      {"heic", "HEIC Image"},
      {"pluginpayloadattachment", "Image"},
      {"amr", "Audio Recording"},
      {"3gp", "Video File"},
      {"mov", "MOV File"},
      {"mp4", "Video File"},
      {"m4v", "Video File"},
      {"vcf", "Contact Card"},
      {"pdf", "PDF Document"},
      {"pkg", "Archive"},
      {"exe", "Executable"},
  };
  // Rows are tried in order on a lowered substring, and the first hit wins, so
  // ".pluginPayloadAttachment" gives "Image".
  for (const auto& t : kTests) {
    if (ContainsText(extName, t[0])) return t[1];
  }
  // The fallback upper-cases the name without its dot; the tests expect ".xyz" to give "XYZ" and
  // "a.b.c" to give "AB.C".
  return Upper(ReplaceStringEx(extName, ".", "", 2));
}

std::string TMimeChecker::GetFileExtFilter(const std::string& extName) const {
  static const char* const kTests[][2] = {
      {"jpg", "JPEG File|*.jpg"},   {"jpeg", "JPEG File|*.jpeg"}, {"gif", "GIF File|*.gif"},
      {"png", "PNG File|*.png"},    {"3gp", "Video File|*.3gp"},  {"mov", "MOV File|*.mov"},
      {"m4v", "Video File|*.m4v"},  {"vcf", "VCard File|*.vcf"},  {"heif", "HEIF File|*.heif"},
      {"heic", "HEIC File|*.heic"},
  };
  // Same substring matching as the descriptions, and the pattern is fixed per row, so ".JPG" gives
  // "*.jpg"; ".jpeg" does not contain "jpg", so it reaches its own row.
  for (const auto& t : kTests) {
    if (ContainsText(extName, t[0])) return t[1];
  }
  return "*|*.*";
}

bool TMimeChecker::GetMimeTypeDetails(const std::string& fileName, const std::string& mimeType,
                                      TMimeType& theMessageType, std::string& ext1, std::string& ext2) const {
  // Both extensions are cleared first so the caller's old values never survive; theMessageType is
  // set on every path below.
  ext1.clear();
  ext2.clear();
  std::string type = mimeType;
  // With no type given, the extension decides: "a.vcf" finds the later .vcf row, text/x-vlocation,
  // which becomes mstLocation.
  if (type.empty()) type = GetMIMEFromExt(ExtractFileExt(fileName), "");
  type = Lower(type);

  if (!type.empty()) {
    for (const TDetailsRow& row : kDetails) {
      // "IMAGE/JPEG" is lowered above and matches exactly, giving mstImage with ".jpg" and
      // ".jpeg".
      if (type != row.mime) continue;
      theMessageType = row.kind;
      ext1 = row.ext1;
      ext2 = row.ext2;
      if (type == "text/plain") DebugLog("Found GetMimeTypeDetails text/plain: " + fileName);
      return true;
    }
    DebugLog("MessageType:= mstUnknown;" + type);
    // For a type with no row, only an empty file name makes the call fail.
    if (fileName.empty()) {
      theMessageType = mstUnknown;
      return false;
    }
    theMessageType = mstFile;
    // This extension keeps the case it was written in, so "a.Abc" gives ".Abc".
    ext1 = ExtractFileExt(fileName);
    return true;
  }

  // Reached only when neither argument yields a type; here the extension is lowered, so "a.QQQ"
  // gives mstFile with ".qqq".
  ext1 = Lower(ExtractFileExt(fileName));
  if (ext1 == ".pluginpayloadattachment") {
    theMessageType = mstImage;
  } else if (ext1 == ".caf") {
    theMessageType = mstAudio;
  } else if (fileName.empty()) {
    theMessageType = mstUnknown;
    DebugLog("MessageType:= NULL;");
    return false;
  } else {
    theMessageType = mstFile;
    DebugLog("MessageType:= mstFile;" + type + ";" + fileName);
  }
  return true;
}

}  // namespace lumora
