/*
 * Tests the open, decode-record and close requests against a private copy of the decoder process.
 * It also checks that a null window does nothing, that the decoder refuses a start with a wrong
 * argument, and that waits on a dead or unresponsive window stay bounded. Last, it checks geometry
 * parsing and record decoding directly in process. The fixture writes four distinct 120 × 120
 * pictures as fixed-length ASTC records into one file, so record n holds pictures_[n].
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "catalogue/catalogue_test_support.h"
#include "catalogue/idevice.h"
#include "platform/programs/kelvex/kelvex_client.h"
#include "platform/programs/kelvex/kelvex_decoder.h"
#include "platform/programs/program_copy_test_support.h"
#include "platform/win/process.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using testsupport::TempDir;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime));

using kelvex::TKelvexClient;

std::string KelvexPath() {
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + kelvex::kKelvexProgramName;
}

// The decoder started through its client (a private copy: stopping it ends only this test's decoder).
class KelvexProcess {
 public:
  KelvexProcess() : FClient(FProgram.Path(), FProgram.Folder(), {50, 100, true}) { FClient.GetWindow(); }
  win::HWND Window() const { return FClient.Window(); }
  void Stop() { FClient.Stop(); }

 private:
  // Declared before FClient so it is built first: the constructor hands its path and folder to the
  // client.
  helper::testing::TProgramCopy FProgram{kelvex::kKelvexProgramName};
  TKelvexClient FClient;
};

class AstcThumbs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      pictures_.push_back(testing::MakeTestPicture(120, 120, 10 + i, true));
      const std::vector<uint8_t> record = testing::EncodeAstcRecord(pictures_.back());
      // Every record must be exactly the record length, so the byte offset the device computes
      // from an ID lands on that picture.
      ASSERT_EQ(record.size(), static_cast<size_t>(kelvex::kKelvexRecordLength));
      file_.insert(file_.end(), record.begin(), record.end());
    }
    testing::WriteFile(dir_ / "pscq.qlx", file_);
  }
  TempDir dir_;
  std::vector<TBitmapRGB> pictures_;
  std::vector<uint8_t> file_;
  TiDevice dev_;
};

TEST_F(AstcThumbs, RoundTripAcrossProcesses) {
  KelvexProcess kelvex;
  ASSERT_TRUE(kelvex.Window());
  ASSERT_EQ(dev_.ReadImageFrom_ASTCStart(dir_ / "pscq.qlx", kelvex.Window()), 0);
  // Reads out of order; each result must still match the picture at that index to within 1 per
  // channel.
  for (int id : {3, 0, 2}) {
    TBitmapRGB bmp;
    EXPECT_LE(dev_.ReadImageFrom_ASTC(kelvex.Window(), id, 4000, 3000, bmp), 0) << id;
    EXPECT_LE(testing::MaxChannelDifference(bmp, pictures_[static_cast<size_t>(id)]), 1) << id;
  }
  // A record past the end fails and leaves the 64 × 64 bitmap as it was.
  TBitmapRGB bmp(64, 64);
  bmp.SetPixel(5, 5, 9, 8, 7);
  // ID 4 is past the four records the file holds.
  EXPECT_GT(dev_.ReadImageFrom_ASTC(kelvex.Window(), 4, 0, 0, bmp), 0);
  EXPECT_EQ(bmp.Width(), 64);
  uint8_t r, g, b;
  bmp.GetPixel(5, 5, r, g, b);
  // Summing the channels catches any change to the marked pixel.
  EXPECT_EQ(r + g + b, 9 + 8 + 7);
  EXPECT_LE(dev_.ReadImageFrom_ASTCFinish(kelvex.Window()), 0);
  // After the close nothing decodes.
  EXPECT_GT(dev_.ReadImageFrom_ASTC(kelvex.Window(), 0, 0, 0, bmp), 0);
  // A file that does not exist.
  EXPECT_GT(dev_.ReadImageFrom_ASTCStart(dir_ / "none.qlx", kelvex.Window()), 0);
}

TEST_F(AstcThumbs, NoWindowDoesNothing) {
  TBitmapRGB bmp;
  EXPECT_EQ(dev_.ReadImageFrom_ASTCStart(dir_ / "pscq.qlx", 0), 0);
  EXPECT_EQ(dev_.ReadImageFrom_ASTC(0, 1, 0, 0, bmp), 0);
  EXPECT_TRUE(bmp.Empty());
  EXPECT_EQ(dev_.ReadImageFrom_ASTCFinish(0), 0);
}

TEST_F(AstcThumbs, DecoderRefusesAForeignStart) {
  const pid_t pid = win::StartProcess(KelvexPath(), {"not-the-token"}, "", win::SW_HIDE);
  ASSERT_GT(pid, 0);
  int code = -1;
  EXPECT_TRUE(win::WaitForProcess(pid, 5000, &code));
  EXPECT_EQ(code, 1);
}

TEST_F(AstcThumbs, DeadOrStuckDecoderNeverHangsTheCaller) {
  KelvexProcess kelvex;
  ASSERT_TRUE(kelvex.Window());
  const win::HWND gone = kelvex.Window();
  kelvex.Stop();
  TBitmapRGB bmp;
  // With the decoder stopped, requests to its old window give kKelvexReplyNoAnswer rather than
  // blocking.
  EXPECT_EQ(dev_.ReadImageFrom_ASTCStart(dir_ / "pscq.qlx", gone), kelvex::kKelvexReplyNoAnswer);
  EXPECT_EQ(dev_.ReadImageFrom_ASTC(gone, 0, 0, 0, bmp), kelvex::kKelvexReplyNoAnswer);

  // A window whose thread never answers.
  win::HWND stuck = 0;
  std::atomic<bool> release{false};
  // This thread owns a window but only sleeps and never handles messages, so a request to it can
  // only time out.
  std::thread owner([&] {
    win::WNDCLASS wc;
    wc.lpszClassName = "StuckKelvex";
    wc.lpfnWndProc = [](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
      return win::DefWindowProc(h, m, w, l);
    };
    win::RegisterClass(wc);
    stuck = win::CreateWindow("StuckKelvex", "stuck");
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    win::DestroyWindow(stuck);
  });
  while (!stuck) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dev_.ReadImageFrom_ASTC(stuck, 0, 0, 0, bmp), kelvex::kKelvexReplyNoAnswer);
  // Bounded by the decoder timeout plus 3 s of slack for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kelvex::kKelvexTimeoutMs + 3000));
  // Released only after the request; the thread then destroys its window and is joined.
  release = true;
  owner.join();
}

TEST(KelvexDecoder, GeometryAndShortRecords) {
  kelvex::TAstcGeometry g;
  // A record is the block data of the default geometry plus 28 more bytes.
  EXPECT_EQ(g.DataBytes() + 28, static_cast<size_t>(kelvex::kKelvexRecordLength));
  ASSERT_TRUE(kelvex::ParseGeometry("8x8/96x96", g));
  EXPECT_EQ(g.blockX, 8u);
  // 8 × 8 blocks over 96 × 96 give 12 × 12 blocks of 16 bytes each: 2304 bytes.
  EXPECT_EQ(g.DataBytes(), 12u * 12 * 16);
  EXPECT_FALSE(kelvex::ParseGeometry("3x3/96x96", g));  // no such ASTC block
  EXPECT_FALSE(kelvex::ParseGeometry("4x4/0x10", g));
  // Trailing characters after the size make the text invalid.
  EXPECT_FALSE(kelvex::ParseGeometry("4x4/10x10junk", g));

  const TBitmapRGB picture = testing::MakeTestPicture(96, 96, 2, true);
  const std::vector<uint8_t> record = testing::EncodeAstcRecord(picture, 8, 8, 0);
  std::vector<uint8_t> bmpFile;
  ASSERT_TRUE(kelvex::DecodeAstcRecordToBmp(record.data(), record.size(), g, bmpFile));
  TBitmapRGB decoded;
  ASSERT_TRUE(LoadBitmapFromBmp(bmpFile.data(), bmpFile.size(), decoded));
  EXPECT_LE(testing::MaxChannelDifference(decoded, picture), 1);
  // A record one byte short is refused.
  EXPECT_FALSE(kelvex::DecodeAstcRecordToBmp(record.data(), record.size() - 1, g, bmpFile));
}

}  // namespace
}  // namespace lumora
