#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "catalogue/catalogue_test_util.h"
#include "catalogue/idevice.h"
#include "catalogue/kelvex_protocol.h"
#include "platform/programs/kelvex/kelvex_decoder.h"
#include "platform/win/process.h"
#include "testing/catalogue/catalogue_fixtures.h"

namespace lumora {
namespace {

using testutil::TempDir;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new testutil::RuntimeFolder);

std::string KelvexPath() {
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + kKelvexProgramName;
}

// The decoder as the main window runs it: started hidden with its token, found by its window.
class KelvexProcess {
 public:
  explicit KelvexProcess(const std::string& token = kKelvexStartToken, bool waitForWindow = true) {
    std::string error;
    pid_ = win::StartProcess(KelvexPath(), {token}, "", 0, &error);
    EXPECT_GT(pid_, 0) << error;
    for (int i = 0; waitForWindow && i < 100 && pid_ > 0 && !hwnd_; ++i) {
      hwnd_ = win::FindWindow(kKelvexWindowName, kKelvexWindowName);
      if (!hwnd_) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
  ~KelvexProcess() { Kill(); }
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      win::WaitForProcess(pid_, 5000);
    }
    pid_ = -1;
  }
  int Wait() {
    int code = -1;
    win::WaitForProcess(pid_, 5000, &code);
    pid_ = -1;
    return code;
  }
  win::HWND Window() const { return hwnd_; }

 private:
  pid_t pid_ = -1;
  win::HWND hwnd_ = 0;
};

class AstcThumbs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      pictures_.push_back(testing::MakeTestPicture(120, 120, 10 + i, true));
      const std::vector<uint8_t> record = testing::EncodeAstcRecord(pictures_.back());
      ASSERT_EQ(record.size(), static_cast<size_t>(kKelvexRecordLength));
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
  for (int id : {3, 0, 2}) {
    TBitmapRGB bmp;
    EXPECT_LE(dev_.ReadImageFrom_ASTC(kelvex.Window(), id, 4000, 3000, bmp), 0) << id;
    EXPECT_LE(testing::MaxChannelDifference(bmp, pictures_[static_cast<size_t>(id)]), 1) << id;
  }
  // A record past the end fails and leaves the 64 × 64 bitmap as it was.
  TBitmapRGB bmp(64, 64);
  bmp.SetPixel(5, 5, 9, 8, 7);
  EXPECT_GT(dev_.ReadImageFrom_ASTC(kelvex.Window(), 4, 0, 0, bmp), 0);
  EXPECT_EQ(bmp.Width(), 64);
  uint8_t r, g, b;
  bmp.GetPixel(5, 5, r, g, b);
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
  KelvexProcess kelvex("not-the-token", false);
  EXPECT_EQ(kelvex.Wait(), 1);
}

TEST_F(AstcThumbs, DeadOrStuckDecoderNeverHangsTheCaller) {
  KelvexProcess kelvex;
  ASSERT_TRUE(kelvex.Window());
  const win::HWND gone = kelvex.Window();
  kelvex.Kill();
  TBitmapRGB bmp;
  EXPECT_EQ(dev_.ReadImageFrom_ASTCStart(dir_ / "pscq.qlx", gone), kKelvexReplyNoAnswer);
  EXPECT_EQ(dev_.ReadImageFrom_ASTC(gone, 0, 0, 0, bmp), kKelvexReplyNoAnswer);

  // A window whose thread never answers.
  win::HWND stuck = 0;
  std::atomic<bool> release{false};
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
  EXPECT_EQ(dev_.ReadImageFrom_ASTC(stuck, 0, 0, 0, bmp), kKelvexReplyNoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kKelvexTimeoutMs + 3000));
  release = true;
  owner.join();
}

TEST(KelvexDecoder, GeometryAndShortRecords) {
  kelvex::TAstcGeometry g;
  EXPECT_EQ(g.DataBytes() + 28, static_cast<size_t>(kKelvexRecordLength));
  ASSERT_TRUE(kelvex::ParseGeometry("8x8/96x96", g));
  EXPECT_EQ(g.blockX, 8u);
  EXPECT_EQ(g.DataBytes(), 12u * 12 * 16);
  EXPECT_FALSE(kelvex::ParseGeometry("3x3/96x96", g));  // no such ASTC block
  EXPECT_FALSE(kelvex::ParseGeometry("4x4/0x10", g));
  EXPECT_FALSE(kelvex::ParseGeometry("4x4/10x10junk", g));

  const TBitmapRGB picture = testing::MakeTestPicture(96, 96, 2, true);
  const std::vector<uint8_t> record = testing::EncodeAstcRecord(picture, 8, 8, 0);
  std::vector<uint8_t> bmpFile;
  ASSERT_TRUE(kelvex::DecodeAstcRecordToBmp(record.data(), record.size(), g, bmpFile));
  TBitmapRGB decoded;
  ASSERT_TRUE(LoadBitmapFromBmp(bmpFile.data(), bmpFile.size(), decoded));
  EXPECT_LE(testing::MaxChannelDifference(decoded, picture), 1);
  EXPECT_FALSE(kelvex::DecodeAstcRecordToBmp(record.data(), record.size() - 1, g, bmpFile));
}

}  // namespace
}  // namespace lumora
