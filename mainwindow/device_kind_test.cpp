/*
 * Checks every device kind's name in one table, keeping a null result apart from itNone's empty
 * name.
 */
#include "mainwindow/device_kind.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(DeviceKind, DisplayNames) {
  struct Case {
    TiDeviceType Kind;
    const char* Name;  // null: no name of its own
  };
  const Case cases[] = {
      {itiPodTouch, "iPod Touch"}, {itiPhone, "iPhone"}, {itiPad, "iPad"},    {itiPodMAC, "Mac Formatted iPod"},
      {itiPodWindows, "iPod"},     {itNone, ""},         {itiTunes, nullptr}, {itiTunesCache, nullptr}};
  for (const Case& c : cases) {
    const char* name = iDeviceKindDisplayName(c.Kind);
    // Null cases compare the pointer itself, since EXPECT_STREQ compares text; itNone's "" goes
    // through the text branch.
    if (c.Name == nullptr)
      EXPECT_EQ(name, nullptr) << c.Kind;
    else
      EXPECT_STREQ(name, c.Name) << c.Kind;
  }
}

}  // namespace
}  // namespace lumora
