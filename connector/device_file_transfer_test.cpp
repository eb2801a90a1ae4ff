/*
 * Tests copies from a simulated device, reached through the connector's current AFC connection,
 * into local files. Whole-file copies must give the expected progress reports. Failures must leave
 * an older local file as it was, with no temporary file beside it. A command arriving from another
 * thread during a copy must run inside it. Byte ranges are checked against the file's bounds. Each
 * test builds a fresh bench, connects "dev1" through a notification and drops the reports of
 * connecting before it starts.
 */
#include "connector/device_file_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "connector/connector_program.h"
#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "connector/connector_test_support.h"
#include "connector/media_file_requests.h"

using namespace ostlink;
using ostlink::testing::TConnectorBench;

namespace {

constexpr std::uint64_t MiB = 1048576;

// Cycles through the alphabet, so a chunk written in the wrong place or twice changes the content.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(CopyDeviceFile, ReportsSizeThenEveryChunkAndALastEmptyRead) {
  TConnectorBench b;
  // 2.5 MiB is 2621440 bytes. Two full reads report 1048576 and 2097152, the third read of 524288
  // reports 2621440, and the final empty read reports 2621440 again.
  const std::string bytes = Pattern(2 * MiB + MiB / 2);
  b.devices.WriteFile("dev1", "PhotoData/Photos.sqlite", bytes);
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  ASSERT_TRUE(CopyDeviceFile(CurrentAfcConnection(), "/PhotoData/Photos.sqlite", b.local + "copy"));
  EXPECT_EQ(b.TakeReports(), "207:2621440 208:1048576 208:2097152 208:2621440 208:2621440");
  EXPECT_EQ(b.ReadLocal("copy"), bytes);
}

// A failed copy never replaces the older file of that name, and leaves no temporary file behind.
TEST(CopyDeviceFile, FailuresLeaveNoPartialFile) {
  struct Case {
    const char* name;
    const char* fault;  // the fault of "/f"
    const char* reports;
  } cases[] = {
      {"missing information", R"({"info_fails": true})", ""},
      {"size zero", R"({"size_zero": true})", ""},
      {"cannot open", R"({"open_fails": true})", "207:3145728"},
      {"first read fails", R"({"read_fails_after": 0})", "207:3145728"},
      {"read fails midway", R"({"read_fails_after": 1572864})", "207:3145728 208:1048576 208:1572864"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectorBench b;
    b.devices.AddDevice("dev1", std::string(R"({"faults": {"/f": )") + c.fault + "}}");
    b.devices.WriteFile("dev1", "f", Pattern(3 * MiB));
    b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
    b.TakeReports();
    // An older file under the target name, which every failure must leave as it was.
    std::ofstream(b.local + "old") << "an older copy";
    EXPECT_FALSE(CopyDeviceFile(CurrentAfcConnection(), "/f", b.local + "old"));
    EXPECT_EQ(b.TakeReports(), c.reports);
    EXPECT_EQ(b.ReadLocal("old"), "an older copy");
    // Only "old" may remain, which shows the temporary file beside it is gone too.
    for (const auto& e : std::filesystem::directory_iterator(b.local)) EXPECT_EQ(e.path().filename(), "old");
  }
}

TEST(CopyDeviceFile, LocalFileThatCannotBeCreated) {
  TConnectorBench b;
  b.devices.WriteFile("dev1", "f", "abc");
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  // The size is reported before the local writer opens, so a missing local folder still yields
  // "207:3".
  EXPECT_FALSE(CopyDeviceFile(CurrentAfcConnection(), "/f", b.local + "no/such/folder/f"));
  EXPECT_EQ(b.TakeReports(), "207:3");
  EXPECT_FALSE(CopyDeviceFile(nullptr, "/f", b.local + "f")) << "no device yet";
}

// A command sent while a copy runs is handled inside it; the copy goes on with its own connection.
TEST(CopyDeviceFile, CommandsSentDuringACopyRunInsideIt) {
  TConnectorBench b;
  b.devices.WriteFile("dev1", "big", Pattern(4 * MiB));
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.Command(OSTLINK_DATA_FOLDER, b.local);
  b.TakeReports();

  win::WNDCLASS wc;
  // The window passes only WM_COPYDATA to the connector's procedure, so the other thread's send is
  // handled as a command from the host would be.
  wc.lpszClassName = "nestedtest";
  wc.lpfnWndProc = [](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    return msg == win::WM_COPYDATA ? ConnectorWndProc(h, msg, w, l) : 0;
  };
  ASSERT_TRUE(win::RegisterClass(wc));
  const win::HWND window = win::CreateWindow("nestedtest", "nestedtest");
  ASSERT_NE(window, 0u);

  std::mutex mu;
  std::condition_variable cv;
  bool firstChunk = false;
  std::optional<std::string> folderAtEnd;
  std::vector<std::string> progress;
  // On the first progress report the sink wakes the other thread and then sleeps. The send is then
  // already waiting when the copy handles pending messages before its second report; the first
  // chunk has no such step.
  SetReportSink([&](const win::COPYDATASTRUCT& cds) {
    if (cds.dwData != OSTLINK_BYTES_COPIED) return;
    progress.push_back(DecodeReportBytes(cds));
    if (progress.size() == 1) {
      {
        std::lock_guard<std::mutex> lock(mu);
        firstChunk = true;
      }
      cv.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the other thread's send is on its way
    }
    // This is recorded at each progress report, so the value after the last report shows the data
    // folder changed during the copy.
    folderAtEnd = CurrentDataFolder();
  });
  std::thread lumora([&] {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return firstChunk; });
    lock.unlock();
    std::vector<std::uint8_t> bytes = EncodeRequestText("/elsewhere/");
    win::COPYDATASTRUCT cds{OSTLINK_DATA_FOLDER, static_cast<win::DWORD>(bytes.size()), bytes.data()};
    win::SendMessage(window, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
  });
  // The nested command changes the data folder, yet the copy still delivers all 4194304 bytes.
  EXPECT_TRUE(CopyDeviceFile(CurrentAfcConnection(), "/big", b.local + "big"));
  lumora.join();
  EXPECT_EQ(folderAtEnd, std::optional<std::string>("/elsewhere/"));
  EXPECT_EQ(progress.back(), "4194304");
  EXPECT_EQ(b.ReadLocal("big").size(), 4 * MiB);
  win::DestroyWindow(window);
}

TEST(CopyFileRange, CopiesOneRangeAndValidatesIt) {
  // The device file holds the 26 letters. Offset 3 with length 4 gives "defg", and offset 20 with
  // length 6 gives "uvwxyz". Offset 27, and offset 20 with length 7 (ending at 27), both lie
  // outside the file. Offset 1 with the largest length fails the length check instead of wrapping
  // around.
  struct Case {
    const char* name;
    const char* request;   // with L for the local path
    const char* expected;  // local file content; "<none>" for no file
  } cases[] = {
      {"a record", "/Photos/Thumbs/F1.ithmb<3>4|L", "defg"},
      {"up to the end", "/Photos/Thumbs/F1.ithmb<20>6|L", "uvwxyz"},
      {"empty range at the end", "/Photos/Thumbs/F1.ithmb<26>0|L", ""},
      {"starts past the end", "/Photos/Thumbs/F1.ithmb<27>1|L", ""},
      {"runs past the end", "/Photos/Thumbs/F1.ithmb<20>7|L", ""},
      {"length wraps around", "/Photos/Thumbs/F1.ithmb<1>18446744073709551615|L", ""},
      {"not a number", "/Photos/Thumbs/F1.ithmb<-3>4|L", ""},
      {"no offset", "/Photos/Thumbs/F1.ithmb>4|L", ""},
      {"missing device file", "/Photos/Thumbs/F9.ithmb<3>4|L", "<none>"},
      {"read fails", "/Photos/Thumbs/bad.ithmb<3>4|L", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectorBench b;
    b.devices.AddDevice("dev1", R"({"faults": {"/Photos/Thumbs/bad.ithmb": {"read_fails_after": 0}}})");
    b.devices.WriteFile("dev1", "Photos/Thumbs/F1.ithmb", "abcdefghijklmnopqrstuvwxyz");
    b.devices.WriteFile("dev1", "Photos/Thumbs/bad.ithmb", "abcdefghijklmnopqrstuvwxyz");
    b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
    b.TakeReports();
    // Each case starts with an earlier record, so an expected empty or absent file shows the
    // record was emptied or removed.
    std::ofstream(b.local + "pdbb.qlx") << "an earlier record";
    b.Command(OSTLINK_DATA_FOLDER, b.local);
    std::string request = c.request;
    // Replaces the "L" after the bar with the local path.
    request.replace(request.find("|L") + 1, 1, b.local + "pdbb.qlx");
    b.Command(OSTLINK_COPY_BYTE_RANGE, request);
    // Whatever the outcome, the command gives exactly one report without payload.
    EXPECT_EQ(b.TakeReports(), "205-");
    if (std::string(c.expected) == "<none>")
      EXPECT_FALSE(b.LocalExists("pdbb.qlx"));
    else
      EXPECT_EQ(b.ReadLocal("pdbb.qlx"), c.expected);
  }
}

TEST(CopyFileRange, RequestWithoutBarTouchesNothing) {
  TConnectorBench b;
  b.devices.WriteFile("dev1", "f", "abcdef");
  b.Notify("dev1", md::ADNCI_MSG_CONNECTED);
  b.TakeReports();
  // A text without a bar and a missing payload each get the single report without payload and
  // nothing more.
  b.Command(OSTLINK_COPY_BYTE_RANGE, "/f<1>2");
  b.CommandWithoutPayload(OSTLINK_COPY_BYTE_RANGE);
  EXPECT_EQ(b.TakeReports(), "205- 205-");
}

}  // namespace
