/*
 * Tests the resource lookups against the files under the folder named by LUMORA_BIN_DIR, or the
 * current folder when it is unset. They cover variant names per factor, caching regardless of
 * case, variant choice by size, SVG cache keys, stream rewinding and keeping each kind apart. The
 * fixture points the install folder there and releases the controller after each test.
 * ProgramResourceFile's static folder index is not reset between tests.
 */
#include "foundation/gui/resources.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/common_controller.h"
#include "foundation/shared_settings.h"

namespace lumora {
namespace {

struct Resources : ::testing::Test {
  Resources() {
    const char* bin = std::getenv("LUMORA_BIN_DIR");
    controller = TCommonController::GetInstance();
    // The trailing slash is added here; ResourceFolder then appends "Resource/".
    settings::SetInstalledDir(std::string(bin ? bin : ".") + "/");
  }
  ~Resources() override { TCommonController::FreeInstance(); }
  TCommonController* controller;
};

TEST_F(Resources, VariantNamesFollowTheFactorList) {
  AddResourceConfig("stepdot", {1, 1.5, 2}, false);
  // 1.49 lies below 1.5 and keeps the base name, 3 lies beyond the last factor and takes "2x", and
  // 0.5 lies below the first factor and keeps the base name.
  const std::pair<double, const char*> cases[] = {{1, "stepdot"},      {1.25, "stepdot"},    {1.49, "stepdot"},
                                                  {1.5, "stepdot15x"}, {1.75, "stepdot15x"}, {2, "stepdot2x"},
                                                  {3, "stepdot2x"},    {0.5, "stepdot"}};
  for (const auto& [factor, name] : cases) {
    settings::SetMonitorDpiAdjust(factor);
    EXPECT_EQ(GetResourceNameBaseOnDPI("stepdot", isptApp), name) << factor;
    // The bitmap target's factor is 1, so it always gets the base name.
    EXPECT_EQ(GetResourceNameBaseOnDPI("stepdot", isptBitmap), "stepdot");
  }
  // An unregistered name is logged and comes back unchanged.
  EXPECT_EQ(GetResourceNameBaseOnDPI("unregistered", isptApp), "unregistered");
  EXPECT_EQ(ResourceVariantName("x", 1.25), "x1.25x");
}

TEST_F(Resources, PicturesAreLoadedOnceWithoutRegardToCase) {
  vcl::TPngImage* mask = GetResourcePNG("MASKBACKPNG");
  ASSERT_NE(mask, nullptr);
  EXPECT_GT(mask->Width(), 0);
  // The same pointer on the second call shows that the picture was cached rather than decoded
  // again.
  EXPECT_EQ(GetResourcePNG("MASKBACKPNG"), mask);
  EXPECT_NE(GetResourcePNG("maskbackpng"), nullptr);
  EXPECT_EQ(GetResourcePNG(""), nullptr);
  // The two kinds fail differently: the PNG lookup raises, while the bitmap lookup gives null.
  EXPECT_THROW(GetResourcePNG("NO_SUCH_RESOURCE"), EResNotFound);
  EXPECT_EQ(GetResourceBMP("NO_SUCH_RESOURCE"), nullptr);
  vcl::TBitmap* strip = GetResourceBMP("Button5_5");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->Height() % 4, 0);
  EXPECT_EQ(strip->Width() % 2, 1);  // an odd width leaves a one-pixel middle column
}

TEST_F(Resources, PngBySizeTakesTheSmallestVariantThatIsBigEnough) {
  AddResourceConfig("stepdot", {1, 1.5, 2}, false);
  std::string name = "stepdot";
  vcl::TPngImage* png = GetResourcePNG(name, 10, 10);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(name, "stepdot15x");
  name = "stepdot";
  // Zero sizes take the first variant that loads, which is the base picture here.
  GetResourcePNG(name, 0, 0);
  EXPECT_EQ(name, "stepdot");
  name = "stepdot";
  GetResourcePNG(name, 500, 500);
  EXPECT_EQ(name, "stepdot2x");  // none is big enough: the largest
  name = "unregistered";
  // An unregistered name gives null here instead of raising.
  EXPECT_EQ(GetResourcePNG(name, 1, 1), nullptr);
}

TEST_F(Resources, SvgIconsAreRenderedOncePerSize) {
  std::string key1, key2, key3;
  vcl::TPngImage* a = GetPngImageFromSVG("heart-fill.svg", 24, 24, key1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(key1, "CACHE_PngImageFromSVG_heart-fill.svg24-24");
  EXPECT_EQ(GetPngImageFromSVG("heart-fill.svg", 24, 24, key2), a);
  vcl::TPngImage* b = GetPngImageFromSVG("heart-fill.svg", 12, 12, key3);
  EXPECT_NE(b, a);
  EXPECT_NE(key3, key1);
  // Each cached rendering carries its encoded stream under the "AUTORELEASE_" key.
  EXPECT_NE(controller->GetObject("AUTORELEASE_" + key1, nullptr), nullptr);
  std::string missing = "x";
  EXPECT_EQ(GetPngImageFromSVG("nothing.svg", 12, 12, missing), nullptr);
  // The key is cleared on failure even though it held "x" on entry.
  EXPECT_TRUE(missing.empty());
  std::string gp;
  vcl::TPngImage* wide = GetGPImageFromSVG("link-45deg.svg", 40, 20, 30, 30, gp);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->Width(), 30);
  EXPECT_EQ(wide->Height(), 30);
  // The icon is fitted into 40 x 20, and this point lies outside the 20 x 20 rendering, so it
  // stays transparent.
  EXPECT_EQ(wide->Image().pixelColor(25, 25).alpha(), 0);  // outside the 20x20 rendering
}

TEST_F(Resources, StreamsAreRewound) {
  rtl::TMemoryStream* s = GetResourceStream("MASKPNG");
  ASSERT_NE(s, nullptr);
  char buf[16];
  // Reading moves the stream's position, and the next hand-out below must reset it to 0.
  s->Read(buf, sizeof buf);
  EXPECT_EQ(GetResourceStream("MASKPNG"), s);
  EXPECT_EQ(s->Position(), 0);
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

TEST_F(Resources, EachKindIsDecodedOnceWhateverTheOrderAndCase) {
  vcl::TPngImage* png = GetResourcePNG("MASKBACKPNG");
  vcl::TBitmap* bmp = GetResourceBMP("MASKBACKPNG");
  rtl::TMemoryStream* stream = GetResourceStream("MASKBACKPNG");
  ASSERT_NE(png, nullptr);
  ASSERT_NE(bmp, nullptr);
  ASSERT_NE(stream, nullptr);
  for (int i = 0; i < 100; ++i) {
    // Every kind has its own key, so the picture, bitmap and stream of one name stay three
    // objects, and each keeps its pointer whatever case the name is asked in.
    EXPECT_EQ(GetResourcePNG(i % 2 ? "MASKBACKPNG" : "maskbackpng"), png);
    EXPECT_EQ(GetResourceBMP(i % 2 ? "maskbackpng" : "MaskBackPng"), bmp);
    EXPECT_EQ(GetResourceStream("MASKBACKPNG"), stream);
  }
}

}  // namespace
}  // namespace lumora
