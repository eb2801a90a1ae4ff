/*
 * Finds program resources in the install folder's Resource/skin/ folder and renders SVG icons from
 * Resource/. Each object is kept in the common controller's object map under a key built from its
 * kind and its lowercased name, so repeated requests return the same pointer. For DPI, a
 * registered list of factors per name selects the variant of the largest factor not above the
 * paint target's factor. PNG lookups raise EResNotFound, and FindResourcePNG turns that into null
 * plus one log entry per name. An SVG rendering is stored as a picture together with a PNG stream
 * under "AUTORELEASE_" plus its key.
 */
#include "foundation/gui/resources.h"

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/log_class.h"
#include "foundation/shared_settings.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 valid input for tolower.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string InstallFolder() {
  std::string dir = settings::InstalledDir();
  // The controller's InstalledDir comes first; the application's own folder is used only when that
  // is empty and a Qt application exists, otherwise the result stays empty and resource paths
  // become relative.
  if (dir.empty() && QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath().toStdString() + "/";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The cache key of a program resource of one kind: each kind has its own entry (a name asked for as a
// picture and as a stream is two objects, each decoded once), and names match without regard to case as
// the lookup does.
std::string KindKey(const char* kind, const std::string& name) { return std::string(kind) + Lower(name); }

template <typename T>
T* Cached(const std::string& key) {
  // A key that holds an object of another type fails the cast and counts as a miss.
  return dynamic_cast<T*>(TCommonController::GetInstance()->GetObject(key, nullptr));
}

// Returns the picture after registering it under key, and registers next to it a memory stream
// with its uncompressed PNG bytes, rewound to 0, under "AUTORELEASE_" plus key.
vcl::TPngImage* StorePng(const std::string& key, const QImage& image) {
  auto* png = new vcl::TPngImage();
  png->Assign(image);
  std::string bytes;
  // The stream stays in memory with the picture: written fast rather than small.
  png->SaveToBytes(bytes, vcl::TPngImage::TCompression::Stored);
  auto* stream = new rtl::TMemoryStream();
  // An empty encoding leaves the stream empty instead of writing from an empty buffer.
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  TCommonController::GetInstance()->SetObject(key, png);
  TCommonController::GetInstance()->SetObject("AUTORELEASE_" + key, stream);
  return png;
}

QImage RenderSvgFile(const std::string& SVGname, int width, int height) {
  const std::string path = ResourceFolder() + SVGname;
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing; callers test isNull
  // on the image they get back.
  if (SVGname.empty() || !std::filesystem::is_regular_file(path, ec)) return QImage();
  vcl::TSvgGraphic svg;
  if (!svg.LoadFromFile(path)) return QImage();
  return svg.RenderToFit(width, height);
}
}  // namespace

// For example, an install folder of "bin/" gives "bin/Resource/".
std::string ResourceFolder() { return InstallFolder() + "Resource/"; }

std::string ProgramResourceFile(const std::string& ResourceName) {
  // Each folder is scanned once per process and kept, so files that appear in it later are not
  // found.
  static std::map<std::string, std::map<std::string, std::string>> indexes;
  const std::string folder = ResourceFolder() + "skin/";
  auto it = indexes.find(folder);
  if (it == indexes.end()) {
    std::map<std::string, std::string> index;
    std::error_code ec;
    // With the error_code form a missing folder ends the loop at once and leaves an empty index,
    // so every lookup then gives an empty string.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      if (!e.is_regular_file(ec)) continue;
      const std::string file = e.path().filename().string();
      const size_t dot = file.rfind('.');
      // The key is the lowercased name without its last extension, so "MaskBack.png" is found as
      // "maskback"; emplace keeps the first file of two with the same stem, in the directory's
      // order.
      index.emplace(Lower(dot == std::string::npos ? file : file.substr(0, dot)), e.path().string());
    }
    it = indexes.emplace(folder, std::move(index)).first;
  }
  auto found = it->second.find(Lower(ResourceName));
  return found == it->second.end() ? std::string() : found->second;
}

double PaintTargetFactor(TPanelPaintTarget PaintTarget) {
  switch (PaintTarget) {
    case isptApp:
    case isptPDF: return settings::MonitorDpiAdjust();
    case isptPrinter: return settings::PrinterDpiAdjustX();
    default: return 1;
  }
}

std::string ResourceVariantName(const std::string& ResourceName, double Factor) {
  // Factors at or below 1 give the base name; 1.5 has its own "15x" spelling, while 2 gives "2x"
  // and 1.25 gives "1.25x".
  if (Factor <= 1) return ResourceName;
  if (Factor == 1.5) return ResourceName + "15x";
  return ResourceName + rtl::FloatToStr(Factor) + "x";
}

void AddResourceConfig(const std::string& ResourceName, const std::vector<double>& Configs, bool) {
  // The last argument is ignored, and a new list replaces any earlier one for the name.
  TCommonController::GetInstance()->MutableResourceConfigs()[ResourceName] = Configs;
}

namespace {
const std::vector<double>* ConfigsOf(const std::string& name) {
  const auto* configs = TCommonController::GetInstance()->ResourceConfigs();
  // Null both when the controller holds no config map and when the name has no entry in it.
  if (!configs) return nullptr;
  auto it = configs->find(name);
  return it == configs->end() ? nullptr : &it->second;
}

// The list must be ascending: the loop stops at the first factor above the target. With {1, 1.5,
// 2} and 1.75, 1 gives the base name, 1.5 gives "15x", and 2 stops the loop, so the result is the
// "15x" variant; a target below the first factor keeps the base name.
std::string VariantFor(const std::string& name, const std::vector<double>& list, double factor) {
  std::string result = name;
  for (double f : list) {
    if (f > factor) break;
    result = ResourceVariantName(name, f);
  }
  return result;
}
}  // namespace

std::string GetResourceNameBaseOnDPI(const std::string& ResourceName, TPanelPaintTarget PaintTarget) {
  const double factor = PaintTargetFactor(PaintTarget);
  const std::vector<double>* list = ConfigsOf(ResourceName);
  static const std::vector<double> kDefault{1};
  // An unregistered name is logged and falls back to {1}, which always yields the base name.
  if (!list) {
    DebugLog("TCommonController.GetResourceNameBaseOnDPI Error 2: " + ResourceName);
    list = &kDefault;
  }
  return VariantFor(ResourceName, *list, factor);
}

vcl::TBitmap* GetResourceBMP(const std::string& ResourceName) {
  // The bitmap path never raises: an empty name, a missing file and a failed load all give null.
  if (ResourceName.empty()) return nullptr;
  const std::string key = KindKey("RESOURCE_BMP_", ResourceName);
  if (auto* cached = Cached<vcl::TBitmap>(key)) return cached;
  const std::string file = ProgramResourceFile(ResourceName);
  if (file.empty()) return nullptr;
  auto* bmp = new vcl::TBitmap();
  if (!bmp->LoadFromFile(file)) {
    delete bmp;
    return nullptr;
  }
  TCommonController::GetInstance()->SetObject(key, bmp);
  return bmp;
}

vcl::TBitmap* GetResourceBMP(const std::string& ResourceName, TPanelPaintTarget PaintTarget) {
  const std::vector<double>* list = ConfigsOf(ResourceName);
  // Without registered variants the base name is loaded, and nothing is logged.
  if (!list) return GetResourceBMP(ResourceName);
  return GetResourceBMP(VariantFor(ResourceName, *list, PaintTargetFactor(PaintTarget)));
}

vcl::TPngImage* GetResourcePNG(const std::string& ResourceName) {
  if (ResourceName.empty()) return nullptr;
  const std::string key = KindKey("RESOURCE_PNG_", ResourceName);
  if (auto* cached = Cached<vcl::TPngImage>(key)) return cached;
  const std::string file = ProgramResourceFile(ResourceName);
  auto* png = new vcl::TPngImage();
  // Unlike the bitmap path, a missing or unreadable file raises, and the half-built picture is
  // deleted first.
  if (file.empty() || !png->LoadFromFile(file)) {
    delete png;
    throw EResNotFound("Resource " + ResourceName + " not found");
  }
  TCommonController::GetInstance()->SetObject(key, png);
  return png;
}

vcl::TPngImage* FindResourcePNG(const std::string& ResourceName) {
  try {
    return GetResourcePNG(ResourceName);
  } catch (const EResNotFound& e) {
    // Painting asks again at every paint: the error log hears of each missing name once.
    const std::string reported = KindKey("RESOURCE_MISSING_", ResourceName);
    // The flag key lowercases the name, so all case spellings of one missing name share a single
    // report.
    if (TCommonController::GetInstance()->GetInteger(reported, 0) == 0) {
      TCommonController::GetInstance()->SetInteger(reported, 1);
      TLogClass::CreateErrorLog(e.Message());
    }
    return nullptr;
  }
}

vcl::TPngImage* FindResourcePNG(const std::string& ResourceName, TPanelPaintTarget PaintTarget) {
  const std::vector<double>* list = ConfigsOf(ResourceName);
  if (!list) return FindResourcePNG(ResourceName);
  return FindResourcePNG(VariantFor(ResourceName, *list, PaintTargetFactor(PaintTarget)));
}

vcl::TPngImage* GetResourcePNG(const std::string& ResourceName, TPanelPaintTarget PaintTarget) {
  // Goes through GetResourceNameBaseOnDPI, so an unregistered name is logged before its base
  // picture is loaded.
  return GetResourcePNG(GetResourceNameBaseOnDPI(ResourceName, PaintTarget));
}

// Walks the variants in list order and skips those that are missing. It stops at the first one of
// at least Width x Height, or at the first loaded one when either size is not positive. When none
// is big enough it keeps the last one loaded.
vcl::TPngImage* GetResourcePNG(std::string& ResourceName, int Width, int Height) {
  const std::vector<double>* list = ConfigsOf(ResourceName);
  if (!list) {
    DebugLog("TCommonController.GetResourcePNG Error 1");
    return nullptr;
  }
  vcl::TPngImage* last = nullptr;
  std::string lastName;
  for (double f : *list) {
    const std::string name = ResourceVariantName(ResourceName, f);
    vcl::TPngImage* png = nullptr;
    try {
      png = GetResourcePNG(name);
    } catch (const EResNotFound&) {
      continue;
    }
    last = png;
    lastName = name;
    // With {1, 1.5, 2} and 10 x 10, the walk stops at "15x" when the 1x picture is smaller than 10
    // pixels in either direction.
    if (Width <= 0 || Height <= 0 || (png->Width() >= Width && png->Height() >= Height)) break;
  }
  // When no variant loads, the base name is tried with the raising lookup, and ResourceName is
  // left unchanged.
  if (!last) return GetResourcePNG(ResourceName);
  ResourceName = lastName;
  return last;
}

rtl::TMemoryStream* GetResourceStream(const std::string& ResourceName) {
  if (ResourceName.empty()) return nullptr;
  const std::string key = KindKey("RESOURCE_STREAM_", ResourceName);
  if (auto* cached = Cached<rtl::TMemoryStream>(key)) {
    // The cached stream is shared, and an earlier reader may have moved its position, so it is
    // rewound before being handed out.
    cached->SetPosition(0);
    return cached;
  }
  const std::string file = ProgramResourceFile(ResourceName);
  // Unlike the picture lookups, a file that exists but fails to load is not caught here; only a
  // missing name raises EResNotFound.
  if (file.empty()) throw EResNotFound("Resource " + ResourceName + " not found");
  auto* stream = new rtl::TMemoryStream();
  stream->LoadFromFile(file);
  stream->SetPosition(0);
  TCommonController::GetInstance()->SetObject(key, stream);
  return stream;
}

vcl::TPngImage* GetPngImageFromSVG(const std::string& SVGname, int ImageWidth, int ImageHeight,
                                   std::string& ImageCacheKey) {
  if (SVGname.empty()) return nullptr;
  // Width and height are part of the key, so each size is rendered and cached on its own;
  // "heart-fill.svg" at 24 x 24 gives "CACHE_PngImageFromSVG_heart-fill.svg24-24".
  ImageCacheKey = "CACHE_PngImageFromSVG_" + SVGname + std::to_string(ImageWidth) + "-" + std::to_string(ImageHeight);
  if (auto* cached = Cached<vcl::TPngImage>(ImageCacheKey)) return cached;
  const QImage image = RenderSvgFile(SVGname, ImageWidth, ImageHeight);
  if (image.isNull()) {
    // Callers learn of a failure from the cleared key as well as from the null pointer.
    ImageCacheKey.clear();
    return nullptr;
  }
  return StorePng(ImageCacheKey, image);
}

vcl::TPngImage* GetGPImageFromSVG(const std::string& SVGname, int ImageWidth, int ImageHeight,
                                  std::string& ImageCacheKey) {
  // There is no empty-name check here, but RenderSvgFile returns a null image for an empty name,
  // so the result is the same. The different prefix keeps these entries apart from
  // GetPngImageFromSVG's for the same icon and size.
  ImageCacheKey = "CACHE_GPImageFromSVG_" + SVGname + std::to_string(ImageWidth) + "-" + std::to_string(ImageHeight);
  if (auto* cached = Cached<vcl::TPngImage>(ImageCacheKey)) return cached;
  const QImage image = RenderSvgFile(SVGname, ImageWidth, ImageHeight);
  if (image.isNull()) {
    ImageCacheKey.clear();
    return nullptr;
  }
  return StorePng(ImageCacheKey, image);
}

vcl::TPngImage* GetGPImageFromSVG(const std::string& SVGname, int PaintWidth, int PaintHeight, int ImageWidth,
                                  int ImageHeight, std::string& ImageCacheKey) {
  // All four sizes are in the key, because the same rendering cut to another size is a different
  // picture.
  ImageCacheKey = "CACHE_GPImageFromSVG_" + SVGname + std::to_string(PaintWidth) + "-" + std::to_string(PaintHeight) +
                  "-" + std::to_string(ImageWidth) + "-" + std::to_string(ImageHeight);
  if (auto* cached = Cached<vcl::TPngImage>(ImageCacheKey)) return cached;
  const QImage rendered = RenderSvgFile(SVGname, PaintWidth, PaintHeight);
  // Non-positive target sizes are refused here, because the copy below needs a real image.
  if (rendered.isNull() || ImageWidth <= 0 || ImageHeight <= 0) {
    ImageCacheKey.clear();
    return nullptr;
  }
  // The top-left part of the rendering, transparent where the rendering is smaller.
  QImage image(ImageWidth, ImageHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Both bounds take the smaller size, so no pixel is read outside the rendering or written
  // outside the target. For example, a 20 x 20 rendering copied into 30 x 30 leaves the right and
  // bottom 10 pixels transparent.
  for (int y = 0; y < std::min(ImageHeight, rendered.height()); ++y)
    for (int x = 0; x < std::min(ImageWidth, rendered.width()); ++x) image.setPixel(x, y, rendered.pixel(x, y));
  return StorePng(ImageCacheKey, image);
}

}  // namespace lumora
