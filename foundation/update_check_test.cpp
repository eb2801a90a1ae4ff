/*
 * Tests the parsing of answers, the building of request addresses and the whole check against a
 * local HTTPS server. The table test runs each body through ParseUpdateCheckReply with a sentinel
 * title, which shows that a refused answer leaves the reply untouched. The service tests first
 * write the address into the test's own registry. They then start a check aimed at a ReplyWindow
 * and pump its messages until the worker is done. Finally they count the notices and take the
 * reply. Proxy variables are removed first, so the request goes straight to 127.0.0.1.
 */
#include "foundation/update_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win/registry.h"
#include "testing/net/test_https_server.h"
#include "testing/support/scoped_env.h"

namespace fs = std::filesystem;
using namespace lumora;
using lumora::testing::TestHttpsServer;

namespace {

TEST(UpdateCheckReply, Table) {
  struct Case {
    const char* Name;
    std::string Body;
    bool Force;
    bool Ok;
    TUpdateCheckReply Expected;
  };
  // Builds the expected reply in the member order of TUpdateCheckReply, so each argument lands in
  // the member at the same position.
  const auto reply = [](std::string err, std::string web, std::string app, std::string title, std::string content,
                        std::string force, std::string forceUpdate, std::string extra) {
    return TUpdateCheckReply{err, web, app, title, content, force, forceUpdate, extra};
  };
  // Each case gives the body, the request's force flag, whether parsing succeeds and the reply
  // expected when it does. The cases cover unknown members ignored, an uppercase scheme kept as
  // written, and an answer's ForceShowResult "0" winning over a forced request. They also cover
  // numbers and Booleans as text, and bodies refused as a whole.
  const Case cases[] = {
      {"everything",
       R"({"ERRORMESSAGE":"","updateWebURL":"https://example.com/new","updateAppURL":"HTTPS://example.com/a.deb",
           "updateTitle":"Version 4.3","updateContent":"Faster<br/>Safer","ForceShowResult":"0","forceUpdate":"1",
           "SettingsAdditionalJson":{"a":[1,2]},"unknown":{"x":1}})",
       true, true,
       reply("", "https://example.com/new", "HTTPS://example.com/a.deb", "Version 4.3", "Faster<br/>Safer", "0", "1",
             R"({"a":[1,2]})")},
      {"numbers, Booleans and null stand for their text",
       R"({"ForceShowResult":1,"forceUpdate":false,"ERRORMESSAGE":null})", false, true,
       reply("", "", "", "", "", "1", "0", "")},
      {"no force flag in the answer: the request's", "{}", true, true, reply("", "", "", "", "", "1", "", "")},
      {"no force flag in the answer, not forced", "{}", false, true, reply("", "", "", "", "", "0", "", "")},
      {"only https addresses are kept",
       R"j({"updateWebURL":"http://example.com/","updateAppURL":"javascript://x.com/%0Aalert(1)","updateTitle":"t"})j",
       false, true, reply("", "", "", "t", "", "0", "", "")},
      {"no host, blanks or a file address", R"({"updateWebURL":"https://","updateAppURL":"https://a.com/x y"})", false,
       true, reply("", "", "", "", "", "0", "", "")},
      {"error message", R"({"ERRORMESSAGE":"Service closed"})", false, true,
       reply("Service closed", "", "", "", "", "0", "", "")},
      {"extra json as text", R"({"SettingsAdditionalJson":"{\"k\":1}"})", false, true,
       reply("", "", "", "", "", "0", "", "{\"k\":1}")},
      {"not JSON", "<html>update</html>", false, false, {}},
      {"cut short", R"({"updateTitle":"x)", false, false, {}},
      {"an array", R"([{"updateTitle":"x"}])", false, false, {}},
      {"a text", R"("update")", false, false, {}},
      {"empty", "", false, false, {}},
      {"a text member holding an object", R"({"updateTitle":{"x":1}})", false, false, {}},
      {"a text member holding an array", R"({"ERRORMESSAGE":["x"]})", false, false, {}},
      {"invalid UTF-8", "{\"updateTitle\":\"\xff\"}", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TUpdateCheckReply r;
    // The sentinel survives only if the parser leaves the reply alone on failure.
    r.SERVER_COMMAND_updateTitle = "untouched";
    // ASSERT stops at a wrong success result, since comparing the fields of a parse that should
    // have failed would say nothing.
    ASSERT_EQ(ParseUpdateCheckReply(c.Body, c.Force, r), c.Ok);
    if (!c.Ok) {
      EXPECT_EQ(r.SERVER_COMMAND_updateTitle, "untouched");
      continue;
    }
    EXPECT_EQ(r.SERVER_COMMAND_ERRORMESSAGE, c.Expected.SERVER_COMMAND_ERRORMESSAGE);
    EXPECT_EQ(r.SERVER_COMMAND_updateWebURL, c.Expected.SERVER_COMMAND_updateWebURL);
    EXPECT_EQ(r.SERVER_COMMAND_updateAppURL, c.Expected.SERVER_COMMAND_updateAppURL);
    EXPECT_EQ(r.SERVER_COMMAND_updateTitle, c.Expected.SERVER_COMMAND_updateTitle);
    EXPECT_EQ(r.SERVER_COMMAND_updateContent, c.Expected.SERVER_COMMAND_updateContent);
    EXPECT_EQ(r.SERVER_COMMAND_ForceShowResult, c.Expected.SERVER_COMMAND_ForceShowResult);
    EXPECT_EQ(r.SERVER_COMMAND_forceUpdate, c.Expected.SERVER_COMMAND_forceUpdate);
    EXPECT_EQ(r.SERVER_COMMAND_SettingsAdditionalJson, c.Expected.SERVER_COMMAND_SettingsAdditionalJson);
  }
}

TEST(UpdateCheckRequest, AddsTheFieldsToAnHttpsAddress) {
  // With no query in the address, the fields start with '?'.
  EXPECT_EQ(UpdateCheckRequestUrl("https://u.example.com/check", true),
            "https://u.example.com/check?v=2&ForceShowResult=1");
  EXPECT_EQ(UpdateCheckRequestUrl("https://u.example.com/check?product=lumora", false),
            "https://u.example.com/check?product=lumora&v=2&ForceShowResult=0");
  // Refused: empty, plain http, no scheme, a scheme with no host, a fragment, a file address and a
  // host with a blank.
  for (const char* refused : {"", "http://u.example.com/check", "u.example.com/check", "https://",
                              "https://u.example.com/check#part", "file:///etc/passwd", "https://a b/"}) {
    EXPECT_EQ(UpdateCheckRequestUrl(refused, true), "") << refused;
  }
}

// Records the 0x503 notices that reach a window of this thread.
class ReplyWindow {
 public:
  ReplyWindow() {
    // The procedure records the wParam of each 0x503 and passes every other message to the default
    // procedure.
    win::RegisterClass({"UpdateReplyTest", [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
                          if (m == WM_UPDATE_CHECK_REPLY) {
                            Numbers.push_back(w);
                            return win::LRESULT(0);
                          }
                          return win::DefWindowProc(h, m, w, l);
                        }});
    // The window belongs to this thread, so posted messages reach the procedure only while this
    // thread pumps.
    Handle = win::CreateWindow("UpdateReplyTest", "update");
  }
  ~ReplyWindow() {
    // Destroying the window and unregistering the class lets the next test register the same class
    // name again.
    win::DestroyWindow(Handle);
    win::UnregisterClass("UpdateReplyTest");
  }
  // Delivers the messages that arrive until the check is over, and a little after.
  void Pump(TUpdateCheck& check) {
    // Up to 2000 rounds of 5 ms, about 10 seconds, while the worker runs; pumping during the wait
    // delivers the post as it arrives.
    for (int i = 0; i < 2000 && check.IsRunning(); ++i) {
      win::ProcessPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Join, then pump 20 more rounds (about 100 ms), so a message posted just before the worker
    // ended is still delivered.
    check.WaitForCompletion();
    for (int i = 0; i < 20; ++i) {
      win::ProcessPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  win::HWND Handle = 0;
  std::vector<win::WPARAM> Numbers;
};

class UpdateCheckService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy settings from the environment could send the request somewhere other than the local
    // server, so they are cleared.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  }
  void SetAddress(const std::string& url) {
    win::TRegistry reg;
    // Writes the address under the key that ReadUpdateCheckAddress reads.
    ASSERT_TRUE(reg.OpenKey(kProgramSettingsKey, true));
    reg.WriteString(kUpdateUrlValueName, url);
  }
  // Windows and settings of the test, beside the server's files.
  const testsupport::RuntimeFolders Folders{testsupport::RuntimeFolders::kBoth, "lumora-update"};
  const fs::path Dir = Folders.Root().Path();
};

TEST_F(UpdateCheckService, ReplyReachesTheWindowAndIsTakenOnce) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  // The route is the path with the fields that UpdateCheckRequestUrl adds for a forced check.
  server.Route("/check?v=2&ForceShowResult=1",
               {200,
                {{"Content-Type", "application/json"}},
                R"({"updateWebURL":"https://example.com/new","updateTitle":"Version 4.3","forceUpdate":"0"})",
                true,
                0});
  SetAddress(server.Url("/check"));
  ReplyWindow window;
  TUpdateCheck check;
  // Trust the test server's CA file instead of the system's certificates.
  check.SetCAFile(server.CAFile);
  ASSERT_TRUE(check.StartUpdateCheck(true, window.Handle));
  window.Pump(check);

  // One check gives exactly one notice.
  ASSERT_EQ(window.Numbers.size(), 1u);
  std::unique_ptr<TUpdateCheckReply> r = check.TakeReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->SERVER_COMMAND_updateWebURL, "https://example.com/new");
  EXPECT_EQ(r->SERVER_COMMAND_updateTitle, "Version 4.3");
  // The answer has no ForceShowResult, so the request's flag "1" is kept.
  EXPECT_EQ(r->SERVER_COMMAND_ForceShowResult, "1");
  EXPECT_FALSE(check.TakeReply());  // a second 0x503 finds nothing
  // Exactly one request was sent, to the configured path with the fields added.
  EXPECT_EQ(server.Paths(), std::vector<std::string>{"/check?v=2&ForceShowResult=1"});
  // The transport's User-Agent header, looked up by its lowercase name.
  EXPECT_EQ(server.Requests()[0].Headers["user-agent"], "Lumora Client");

  // The next check runs again, and numbers its notice anew.
  ASSERT_TRUE(check.StartUpdateCheck(true, window.Handle));
  window.Pump(check);
  // The second check, started on the same object after the first finished, posts its own notice
  // with a different number.
  ASSERT_EQ(window.Numbers.size(), 2u);
  EXPECT_NE(window.Numbers[0], window.Numbers[1]);
}

TEST_F(UpdateCheckService, WithoutAnAddressNothingHappens) {
  ReplyWindow window;
  TUpdateCheck check;
  // No address has been stored in the test registry yet.
  EXPECT_FALSE(check.StartUpdateCheck(false, window.Handle));
  SetAddress("");
  EXPECT_FALSE(check.StartUpdateCheck(false, window.Handle));
  SetAddress("http://127.0.0.1:9/check");  // not https: not even tried
  EXPECT_FALSE(check.StartUpdateCheck(false, window.Handle));
  EXPECT_FALSE(check.IsRunning());
  // Pumping finds no notice, since no worker ever started.
  window.Pump(check);
  EXPECT_TRUE(window.Numbers.empty());
  EXPECT_FALSE(check.TakeReply());
}

TEST_F(UpdateCheckService, FailedOrMalformedAnswersAreIgnored) {
  struct Case {
    const char* Name;
    TestHttpsServer::Response Answer;
    bool Trusted;
    std::string AltName;
  };
  // Every case must end with no notice and no reply. The bodies cover one that is not JSON, an
  // error status, and a body longer than kUpdateReplyMaxBytes. The rest cover a redirect to plain
  // http, a certificate not trusted because no CA file is set, and a certificate naming another
  // host.
  const Case cases[] = {
      {"not JSON", {200, {}, "<html>", true, 0}, true, "IP:127.0.0.1"},
      {"server error", {500, {}, R"({"updateTitle":"x"})", true, 0}, true, "IP:127.0.0.1"},
      {"too large",
       {200, {}, "{\"updateTitle\":\"" + std::string(kUpdateReplyMaxBytes, 'x') + "\"}", true, 0},
       true,
       "IP:127.0.0.1"},
      {"redirect to http", {302, {{"Location", "http://127.0.0.1:9/"}}, "", true, 0}, true, "IP:127.0.0.1"},
      {"untrusted certificate", {200, {}, "{}", true, 0}, false, "IP:127.0.0.1"},
      {"certificate of another host", {200, {}, "{}", true, 0}, true, "DNS:elsewhere.invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh server for each case, with the case's alternative name in its certificate.
    TestHttpsServer server(Dir, c.AltName);
    server.Route("/c?v=2&ForceShowResult=0", c.Answer);
    SetAddress(server.Url("/c"));
    ReplyWindow window;
    TUpdateCheck check;
    // Without SetCAFile the system's certificates are used, and they do not include the test CA.
    if (c.Trusted) check.SetCAFile(server.CAFile);
    // The start succeeds in every case because the address is https; the failure shows only in
    // what arrives afterwards.
    ASSERT_TRUE(check.StartUpdateCheck(false, window.Handle));
    window.Pump(check);
    EXPECT_TRUE(window.Numbers.empty());
    EXPECT_FALSE(check.TakeReply());
  }
}

TEST_F(UpdateCheckService, ClosingDuringACheckDoesNotWaitForTheServer) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  // An answer that trickles in for far longer than anyone waits for a window to close.
  server.Route("/slow?v=2&ForceShowResult=0", {200, {}, std::string(64 * 1024 * 60, ' '), true, 1000});
  SetAddress(server.Url("/slow"));
  ReplyWindow window;
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner scope ends with the destructor, which sets the cancel flag and joins the worker.
    TUpdateCheck check;
    check.SetCAFile(server.CAFile);
    ASSERT_TRUE(check.StartUpdateCheck(false, window.Handle));
    // Gives the worker time to connect and begin reading the slow answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(check.IsRunning());
    // A second start while the first check runs is refused.
    EXPECT_FALSE(check.StartUpdateCheck(false, window.Handle));  // one at a time
  }
  // The whole block, destructor included, ends within 10 seconds, so the cancel flag stopped the
  // transfer before it read the full answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
