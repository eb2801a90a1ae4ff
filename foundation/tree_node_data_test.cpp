#include <gtest/gtest.h>

#include <memory>

#include "foundation/driver_info.h"
#include "foundation/itunes_cache_info.h"

namespace lumora {
namespace {

// The source tree tells a node's kind by the class of the object hung on it.
TEST(TreeNodeDataTest, KindIsTheClassAndObjectsStartEmpty) {
  std::unique_ptr<rtl::TObject> cache = std::make_unique<TiTunesCacheInfo>();
  std::unique_ptr<rtl::TObject> drive = std::make_unique<TDriverInfo>();
  ASSERT_NE(dynamic_cast<TiTunesCacheInfo*>(cache.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TDriverInfo*>(cache.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TiTunesCacheInfo*>(drive.get()), nullptr);
  EXPECT_TRUE(static_cast<TiTunesCacheInfo*>(cache.get())->Path.empty());
  const auto* d = static_cast<TDriverInfo*>(drive.get());
  EXPECT_TRUE(d->FID.empty() && d->FLocation.empty());
  EXPECT_EQ(d->FV, 0);
  EXPECT_EQ(d->FSize, 0u);
  EXPECT_EQ(d->FCreateTime, 0u);
  EXPECT_EQ(d->FStatus, disNormal);
}

}  // namespace
}  // namespace lumora
