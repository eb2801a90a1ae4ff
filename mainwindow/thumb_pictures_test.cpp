// The pictures of the newest layout's views: decoded off the window's thread, kept within their budget and
// made again when they come back into view; a stalled decoding is started once more, then given up with
// the window answering clicks throughout.
#include "mainwindow/thumb_pictures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "backups/itunes_backups_manager.h"
#include "catalogue/bitmap_rgb.h"
#include "foundation/gui/gui_pump.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/view_support.h"
#include "platform/programs/kelvex/kelvex_decoder.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/on_exit.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/scenario/sources.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Access = TFormMainTestAccess;
using Clock = std::chrono::steady_clock;

constexpr int kRecord = 14428;

// A thumbnail file of count records, record i showing scene picture 1 + i % 5.
std::string WriteThumbnails(const std::string& path, int count) {
  std::vector<std::vector<uint8_t>> scenes;
  for (int s = 1; s <= 5; ++s) scenes.push_back(testing::EncodeAstcRecord(testing::MakeScenePicture(120, 120, s)));
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t>& r = scenes[static_cast<size_t>(i % 5)];
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  rtl::ReplaceFileAtomically(path, bytes);
  return path;
}

// The tile picture of a record as the decoder program makes it (a BMP file), scaled as every tile is.
QImage ProgramPicture(const std::string& path, int record, int side) {
  std::vector<uint8_t> data(kRecord), bmp;
  rtl::TFileHandle file = rtl::OpenRegularFileForRead(path);
  EXPECT_EQ(rtl::PreadFull(file.Get(), data.data(), data.size(), int64_t{record} * kRecord), kRecord);
  EXPECT_TRUE(kelvex::DecodeAstcRecordToBmp(data.data(), data.size(), kelvex::TAstcGeometry{}, bmp));
  TBitmapRGB bitmap;
  EXPECT_TRUE(LoadBitmapFromBmp(bmp.data(), bmp.size(), bitmap));
  return view::TilePicture(bitmap, TCropRect{0, 0, bitmap.Width(), bitmap.Height()}, side);
}

bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
  const auto start = Clock::now();
  while (!done()) {
    if (Clock::now() - start > std::chrono::milliseconds(limitMs)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

TEST(ThumbPictureStoreTest, PicturesAreMadeOffTheWindowThreadWithinTheBudgetAndMadeAgain) {
  const std::string path = WriteThumbnails(testing::TestRoot() + "pscq.qlx", 300);
  const int side = 68;
  const int64_t picture = int64_t{side} * (side * 3);  // 24 bits, rows of whole words
  TThumbPictureStore::TOptions options;
  options.path = path;
  options.side = side;
  options.budgetBytes = 40 * picture;
  const std::thread::id window = std::this_thread::get_id();
  std::atomic<int> onWindowThread{0}, decoded{0};
  options.beforeDecode = [&] {
    ++decoded;
    if (std::this_thread::get_id() == window) ++onWindowThread;
  };
  TThumbPictureStore store(options);
  std::vector<int64_t> changed;
  store.SetChangeHook([&](int64_t key) { changed.push_back(key); });
  ASSERT_TRUE(store.Open());
  for (int i = 0; i < 300; ++i) ASSERT_EQ(store.Add(i), i);
  store.Add(5000);  // past the file's end
  store.Complete();
  ASSERT_TRUE(PumpUntil([&] { return store.AllDone(); }));
  EXPECT_EQ(onWindowThread, 0);
  EXPECT_EQ(changed.size(), 301u);
  EXPECT_LE(store.KeptBytes(), options.budgetBytes);
  EXPECT_EQ(store.StateOf(300), TThumbPictureStore::tsFailed);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(store.StateOf(i), TThumbPictureStore::tsMade) << i;
  // The first screenful is kept; the far end was dropped and is made again when it is painted.
  TThumbPictureStore::TState state;
  const QImage* first = store.Picture(3, state);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, ProgramPicture(path, 3, side));
  EXPECT_FALSE(store.Kept(299));
  const int before = decoded;
  EXPECT_EQ(store.Picture(299, state), nullptr);
  EXPECT_EQ(state, TThumbPictureStore::tsMade);
  EXPECT_EQ(store.Picture(299, state), nullptr);  // asked once, not twice
  ASSERT_TRUE(PumpUntil([&] { return store.Kept(299); }));
  EXPECT_EQ(decoded - before, 1);
  const QImage* again = store.Picture(299, state);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*again, ProgramPicture(path, 299, side));
  EXPECT_LE(store.KeptBytes(), options.budgetBytes);
  // A failed decode is told to the tile, which paints it as such; nothing is asked again.
  bool failed = false;
  EXPECT_EQ(store.TilePicture(300, failed), nullptr);
  EXPECT_TRUE(failed);
  // A file that cannot be read gives no view.
  fs::create_directory(testing::TestRoot() + "folder.qlx");
  options.path = testing::TestRoot() + "folder.qlx";
  EXPECT_FALSE(TThumbPictureStore(options).Open());
}

// The thumbnail file lies in the data folder, where a link put in its place could lead to any file: one
// reached through a link gives no view, the same file under its own name does.
TEST(ThumbPictureStoreTest, AThumbnailFileReachedThroughALinkIsNotRead) {
  const std::string path = WriteThumbnails(testing::TestRoot() + "linked-target.qlx", 3);
  const std::string link = testing::TestRoot() + "linked.qlx";
  fs::create_symlink(path, link);
  TThumbPictureStore::TOptions options;
  options.path = link;
  EXPECT_FALSE(TThumbPictureStore(options).Open());
  options.path = path;
  EXPECT_TRUE(TThumbPictureStore(options).Open());
}

// A view whose build outlasts the stall limit: the workers rest at the first screenful meanwhile, which is no
// stall, so no tile is given up and every one gets its picture once the view is complete.
TEST(ThumbPictureStoreTest, ABuildLongerThanTheStallLimitGivesNoTileUp) {
  const std::string path = WriteThumbnails(testing::TestRoot() + "slow-build.qlx", 40);
  TThumbPictureStore::TOptions options;
  options.path = path;
  options.firstScreenful = 10;
  options.stallLimitMs = 1000;  // long enough for a decode under the sanitizers on a busy machine
  TThumbPictureStore store(options);
  ASSERT_TRUE(store.Open());
  for (int i = 0; i < 40; ++i) store.Add(i);
  // The window builds on for several stall limits after the first screenful is made.
  ASSERT_TRUE(PumpUntil([&] { return store.StateOf(9) == TThumbPictureStore::tsMade; }));
  PumpUntil([] { return false; }, 2500);  // long enough to restart the workers and then give them up
  EXPECT_EQ(store.Restarts(), 0);
  EXPECT_FALSE(store.GivenUp());
  store.Complete();
  ASSERT_TRUE(PumpUntil([&] { return store.AllDone(); }));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(store.StateOf(i), TThumbPictureStore::tsMade) << i;
}

// Workers stopped in the middle of a 1,000-tile view: the window answers a click at once; after the stall
// limit the decoding is started once more, and when that stalls too the view is finished without it, the
// tiles left without a picture painted as failed decodes.
TEST(ThumbPictureViewTest, AStalledDecodingNeverHoldsTheWindow) {
  testing::ResetUserState();
  InstallGuiProcessMessagesHook();
  THelperTimeLimits limits = HelperTimeLimits();
  const THelperTimeLimits saved = limits;
  // Long enough that a busy machine running the sanitizers never takes the first hundred decodes for a stall
  // (a quiet spell that long gives the store up before the stall this test makes).
  limits.ThumbDecodeStallMs = 2000;
  SetHelperTimeLimits(limits);
  // The stalled decodes are given up, not waited for: their threads wake after this test has returned, so
  // what they wait on is shared with them rather than on this test's stack.
  struct TGate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> decoded{0};
  };
  const auto gate = std::make_shared<TGate>();
  std::atomic<int>& decoded = gate->decoded;
  TFormMainTestAccess::OverrideThumbDecodeHook([gate] {
    if (++gate->decoded <= 100) return;
    std::unique_lock lock(gate->m);
    gate->cv.wait(lock, [&] { return gate->open; });
  });
  rtl::TOnExit restore([&] {
    {
      std::lock_guard lock(gate->m);
      gate->open = true;
    }
    gate->cv.notify_all();
    TFormMainTestAccess::OverrideThumbDecodeHook({});
    SetHelperTimeLimits(saved);
  });

  scenario::TScenarioOptions options;
  options.standard = false;
  options.assets = 1000;
  scenario::TDeviceOptions device;
  device.media = false;
  std::unique_ptr<TFormMain> form = testing::MakeMainForm();
  form->ShowOverlayPanel(false, true, Ctl(*form).PanelInfo);
  const std::string root = TiTunesBackupsManager::GetInstance()->BackupRootApple();
  fs::create_directories(root);
  const std::string folder = root + device.udid + "/";
  scenario::WriteITunesBackup(folder, scenario::MakeScenario(options), device);
  std::unique_ptr<TBackupInfo> info = TiTunesBackupsManager::GetInstance()->GetiTunesBackupInfo(folder);
  ASSERT_TRUE(info);
  PTreeViewPanel node =
      form->AddTreeNode(Access::BackupsRoot(*form), TSourceNode::snBackup, info->GetDeviceDisplayName(), "", "", true,
                        TTreeNodeData::Referring(info.get()));
  form->TreeViewPanelClick(node);
  ASSERT_EQ(Ctl(*form).ImagesBox->ControlCount(), 1000);
  TThumbPictureStore* pictures = TFormMainTestAccess::ThumbPictures(*form);
  ASSERT_NE(pictures, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return decoded > 100; }));
  EXPECT_FALSE(pictures->AllDone());

  // A click on the first tile is handled within a second.
  auto* tile = dynamic_cast<TiPhoneImageSelect*>(Ctl(*form).ImagesBox->Controls(0));
  ASSERT_NE(tile, nullptr);
  QWidget* viewport = Ctl(*form).ImagesBox->ClientWidget();
  const QPointF at(tile->Left() + tile->Width() / 2, tile->Top() + tile->Height() / 2);
  const auto clicked = Clock::now();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(
        viewport, new QMouseEvent(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
  }
  ASSERT_TRUE(PumpUntil([&] { return tile->Selected(); }, 1000));
  EXPECT_LT(Clock::now() - clicked, std::chrono::seconds(1));

  // Started once more, stalled again: given up, and the view is finished.
  ASSERT_TRUE(PumpUntil([&] { return pictures->AllDone(); }, 5000));
  EXPECT_EQ(pictures->Restarts(), 1);
  EXPECT_TRUE(pictures->GivenUp());
  int failed = 0;
  for (int64_t i = 0; i < pictures->Count(); ++i) failed += pictures->StateOf(i) == TThumbPictureStore::tsFailed;
  EXPECT_GE(failed, 1000 - 102);
  // A tile without its picture is painted as a failed decode: black.
  auto* last = dynamic_cast<TiPhoneImageSelect*>(Ctl(*form).ImagesBox->Controls(999));
  Ctl(*form).ImagesBox->UpdateScrollBars();
  Ctl(*form).ImagesBox->ScrollInView(last);
  const QImage shot = viewport->grab().toImage();
  EXPECT_EQ(shot.pixelColor(last->Left() + last->Width() / 2, last->Top() + last->Height() / 2), QColor(Qt::black));
  form.reset();
}

}  // namespace
}  // namespace lumora
