#include "foundation/download_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "testing/net/test_https_server.h"
#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;
using lumora::TDownloadManager;
using lumora::TDownloadManagerRecord;
using lumora::testing::TestHttpsServer;

namespace {

// Lowercase hexadecimal digest, in the form that records carry and Fetch compares against.
std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  std::ostringstream out;
  for (unsigned i = 0; i < n; ++i) {
    out << "0123456789abcdef"[md[i] >> 4] << "0123456789abcdef"[md[i] & 15];
  }
  return out.str();
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  // A window value of 15 + 16 makes zlib write a gzip wrapper, matching the Content-Encoding the
  // test route announces.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus 64 bytes of room lets one Z_FINISH call produce the whole stream; the string
  // is then cut to total_out.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A linear congruential generator that takes the high byte of its state; equal seeds give equal
// bodies, and tests use different seeds so that mixed-up files would differ.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

using testsupport::ReadFile;

class DownloadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only loopback: no proxy of the environment may take part.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  }

  // Runs the manager without a thread on the given records, collecting its events.
  void Run(TDownloadManager& m, const std::vector<TDownloadManagerRecord>& records) {
    // Events are recorded in the order they fire, one entry per progress call and per done.
    m.SetOnProgress([this](rtl::TObject*, std::int32_t p) { Progress.push_back(p); });
    m.SetOnDone([this](rtl::TObject*, std::int32_t e) { Done.push_back(e); });
    for (auto& r : records) m.AddRecord(r);
    // Without a thread, Start returns only after every record was fetched, so the vectors are
    // complete afterwards.
    m.Start(false);
  }

  TDownloadManagerRecord Record(const std::string& url, const std::string& name, const std::string& body) {
    TDownloadManagerRecord r;
    // The body's own hash and size, so a correct transfer passes both checks in Fetch.
    r.Fill(url, (Dir / name).string(), Sha256Hex(body), static_cast<std::int64_t>(body.size()));
    return r;
  }

  // Files other than the expected ones (left-over temporary files would show here).
  std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      // The server's CA file, test-ca.pem, is skipped; the list is sorted so it compares against a
      // sorted expectation.
      if (e.is_regular_file() && e.path().filename() != "test-ca.pem") out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Dir is initialised from Tmp, which is declared before it.
  const testsupport::TempDir Tmp{"lumora-download"};
  const fs::path Dir = Tmp.Path();
  std::vector<std::int32_t> Progress;
  std::vector<std::int32_t> Done;
};

TEST_F(DownloadManagerTest, FetchReportsProgressAndSendsTheHeaders) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  // A 2 MiB body with a 2 ms pause lets progress arrive at values strictly between 0 and 100.
  const std::string body = Pattern(2 * 1024 * 1024, 1);
  TestHttpsServer::Response r;
  r.Body = body;
  r.PauseMs = 2;
  server.Route("/AppleMobileDeviceSupport64.msi", r);

  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  // "sub/dir" does not exist yet; Fetch creates the parent directories.
  TDownloadManagerRecord rec = Record(server.Url("/AppleMobileDeviceSupport64.msi"), "sub/dir/amds.msi", body);
  Run(m, {rec});

  ASSERT_EQ(Done, std::vector<std::int32_t>{0});
  EXPECT_EQ(ReadFile(rec.ToFileName), body);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  // One response without redirects gives percentages that never go down.
  EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
  EXPECT_TRUE(std::any_of(Progress.begin(), Progress.end(), [](int p) { return p > 0 && p < 100; }));
  EXPECT_EQ(m.TotalBytes, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(m.LastWorkCount, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"amds.msi"});

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The user agent comes from the transport options set by SetHttpsTransportOptions, not from
  // Fetch's own header list.
  EXPECT_EQ(reqs[0].Headers["user-agent"], "Lumora Client");
  EXPECT_EQ(reqs[0].Headers["accept"], "*/*");
  EXPECT_EQ(reqs[0].Headers["accept-encoding"], "gzip,deflate");
  EXPECT_EQ(reqs[0].Headers["connection"], "Keep-Alive");
}

TEST_F(DownloadManagerTest, DoneComesAfterTheFileIsInPlace) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  const std::string body = Pattern(5000, 2);
  server.Route("/f", {200, {}, body, true, 0});
  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  const auto rec = Record(server.Url("/f"), "f.bin", body);
  std::string seen;
  // The handler reads the target while OnDone fires, so the file must already hold the whole body
  // then.
  m.SetOnDone([&](rtl::TObject*, std::int32_t) { seen = ReadFile(rec.ToFileName); });
  m.AddRecord(rec);
  m.Start(false);
  EXPECT_EQ(seen, body);
}

struct FailCase {
  const char* Name;
  std::string AltName = "IP:127.0.0.1";  // of the server's certificate
  bool TrustServer = true;
  int Status = 200;
  bool RedirectToHttp = false;
  bool WrongHash = false;
  long SizeDelta = 0;
  bool NoHash = false;
  // The number of connections the server should see; 0 when Fetch refuses the record before
  // contacting it.
  int ExpectedConnections = 1;
};

// The longest names a Linux file system takes: the temporary file beside them must not be named after them.
TEST_F(DownloadManagerTest, TargetNamesUpTo255Bytes) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  const std::string body = Pattern(3000, 4);
  server.Route("/f", {200, {}, body, true, 0});
  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  std::vector<TDownloadManagerRecord> records;
  std::vector<std::string> names;
  // Names of 242 and 255 bytes; sorted, the shorter comes first, matching the order of names.
  for (size_t len : {size_t{242}, size_t{255}}) {
    names.push_back(std::string(len, 'n'));
    records.push_back(Record(server.Url("/f"), names.back(), body));
  }
  Run(m, records);
  EXPECT_EQ(Done, (std::vector<std::int32_t>{0, 0}));
  for (const auto& r : records) EXPECT_EQ(ReadFile(r.ToFileName), body);
  EXPECT_EQ(FilesIn(Dir), names);
}

TEST_F(DownloadManagerTest, FailedFetchLeavesNoFileAndSignalsOnce) {
  const FailCase cases[] = {
      {.Name = "404", .Status = 404},
      {.Name = "500", .Status = 500},
      {.Name = "redirect to http", .RedirectToHttp = true},
      {.Name = "hash differs", .WrongHash = true},
      {.Name = "size differs", .SizeDelta = 1},
      {.Name = "more bytes than promised", .SizeDelta = -100},
      {.Name = "no expected hash", .NoHash = true, .ExpectedConnections = 0},
      {.Name = "untrusted certificate", .TrustServer = false},
      {.Name = "certificate for another host", .AltName = "DNS:elsewhere.invalid"},
  };
  // Every case gets its own directory and server and is removed at the end, so leftovers from one
  // case cannot pass the next.
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Progress.clear();
    Done.clear();
    const fs::path dir = Dir / "case";
    fs::create_directories(dir);
    TestHttpsServer server(dir, c.AltName);
    const std::string body = Pattern(3000, 3);
    TestHttpsServer::Response r;
    r.Status = c.Status;
    r.Body = body;
    if (c.RedirectToHttp) {
      r.Status = 302;
      // The Location points to plain http on the same port; the later Paths check shows it was
      // never requested.
      r.Headers = {{"Location", "http://127.0.0.1:" + std::to_string(server.Port) + "/plain"}};
    }
    server.Route("/file", r);
    server.Route("/plain", {200, {}, body, true, 0});

    const fs::path target = dir / "out" / "file.msi";
    fs::create_directories(target.parent_path());
    // An older file at the target must be gone after the failure too.
    std::ofstream(target) << "an older download";

    TDownloadManagerRecord rec;
    rec.Fill(server.Url("/file"), target.string(), Sha256Hex(c.WrongHash ? body + "x" : body),
             static_cast<std::int64_t>(body.size()) + c.SizeDelta);
    if (c.NoHash) rec.ExpectedSHA256.clear();
    TDownloadManager m;
    // Without the CA file, the server's certificate cannot be verified and the TLS handshake
    // fails.
    if (c.TrustServer) m.SetCAFile(server.CAFile);
    Run(m, {rec});

    EXPECT_EQ(Done, std::vector<std::int32_t>{1});
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(FilesIn(dir / "out").empty());
    // The server must see exactly the expected number of connections.
    EXPECT_EQ(server.ConnectionsReaching(c.ExpectedConnections), c.ExpectedConnections);
    if (c.RedirectToHttp) {
      EXPECT_EQ(server.Paths(), std::vector<std::string>{"/file"});
    }
    fs::remove_all(dir);
  }
}

TEST_F(DownloadManagerTest, RedirectToHttpsIsFollowed) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  const std::string body = Pattern(70000, 4);
  // The redirect target is https on the same server, so it is followed and both paths are
  // requested.
  server.Route("/start", {302, {{"Location", server.Url("/final")}}, "moved", true, 0});
  server.Route("/final", {200, {}, body, true, 0});
  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  const auto rec = Record(server.Url("/start"), "r.msi", body);
  Run(m, {rec});
  EXPECT_EQ(Done, std::vector<std::int32_t>{0});
  EXPECT_EQ(ReadFile(rec.ToFileName), body);
  EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/start", "/final"}));
}

TEST_F(DownloadManagerTest, GzipAnswerIsStoredDecoded) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  const std::string body = std::string(200000, 'A') + Pattern(1000, 5);
  const std::string packed = Gzip(body);
  // Makes sure the route really sends compressed bytes, so the test shows decoding and not a plain
  // copy.
  ASSERT_LT(packed.size(), body.size());
  server.Route("/z", {200, {{"Content-Encoding", "gzip"}}, packed, true, 0});
  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  // The record holds the hash and size of the decoded body, which is what the write callback
  // receives and hashes.
  const auto rec = Record(server.Url("/z"), "z.msi", body);
  Run(m, {rec});
  EXPECT_EQ(Done, std::vector<std::int32_t>{0});
  EXPECT_EQ(ReadFile(rec.ToFileName), body);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
}

TEST_F(DownloadManagerTest, AnswerWithoutLengthReportsZeroAndCompletes) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  const std::string body = Pattern(300000, 6);
  // With no length announced, dltotal stays 0 and Percent returns 0 on every call.
  server.Route("/n", {200, {}, body, false, 1});
  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  const auto rec = Record(server.Url("/n"), "n.msi", body);
  Run(m, {rec});
  EXPECT_EQ(Done, std::vector<std::int32_t>{0});
  EXPECT_EQ(ReadFile(rec.ToFileName), body);
  ASSERT_FALSE(Progress.empty());
  EXPECT_TRUE(std::all_of(Progress.begin(), Progress.end(), [](int p) { return p == 0; }));
}

TEST_F(DownloadManagerTest, QueueIsWorkedLastAddedFirstAndSkipsRecordsWithoutUrl) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  const std::string a = Pattern(1000, 7), b = Pattern(2000, 8);
  server.Route("/a", {200, {}, a, true, 0});
  server.Route("/b", {200, {}, b, true, 0});
  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  TDownloadManagerRecord none;
  // The hash of empty text is valid, so this record is skipped only because its URL is empty.
  none.Fill("", (Dir / "none").string(), Sha256Hex(""), 0);
  Run(m, {Record(server.Url("/a"), "a", a), none, Record(server.Url("/b"), "b", b)});
  // Records a, none and b are worked b first; the record without a URL raises no done event,
  // leaving two.
  EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/b", "/a"}));
  EXPECT_EQ(Done, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(ReadFile(Dir / "a"), a);
  EXPECT_EQ(ReadFile(Dir / "b"), b);
  EXPECT_FALSE(fs::exists(Dir / "none"));
}

TEST_F(DownloadManagerTest, ThreadModeFetchesEverythingWithoutEvents) {
  TestHttpsServer server(Dir, "IP:127.0.0.1");
  const std::string a = Pattern(100000, 9), b = Pattern(1000, 10);
  server.Route("/a", {200, {}, a, true, 1});
  server.Route("/b", {404, {}, "", true, 0});
  TDownloadManager m;
  m.SetCAFile(server.CAFile);
  m.SetOnProgress([this](rtl::TObject*, std::int32_t p) { Progress.push_back(p); });
  m.SetOnDone([this](rtl::TObject*, std::int32_t e) { Done.push_back(e); });
  m.AddRecord(Record(server.Url("/a"), "a", a));
  m.AddRecord(Record(server.Url("/b"), "b", b));
  m.Start(true);
  // Whether the worker is still busy or the queue is already empty, this call starts nothing new.
  m.Start(true);  // a worker runs: nothing more happens
  m.WaitForThread();
  EXPECT_FALSE(m.IsThreadRunning());
  // The 404 for b comes first by last-in order and leaves no file; a is still fetched after it.
  EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/b", "/a"}));
  EXPECT_EQ(ReadFile(Dir / "a"), a);
  EXPECT_FALSE(fs::exists(Dir / "b"));
  // Worker fetches run with events switched off, so neither handler is called.
  EXPECT_TRUE(Progress.empty());
  EXPECT_TRUE(Done.empty());

  // A later threaded start works off what was added since.
  m.AddRecord(Record(server.Url("/a"), "a2", a));
  // The earlier worker was joined by WaitForThread, so StartNext can start a new one for the
  // record added since.
  m.Start(true);
  m.WaitForThread();
  EXPECT_EQ(ReadFile(Dir / "a2"), a);
}

TEST(DownloadManagerInstance, DeletingTheInstanceLetsTheNextCallMakeANewOne) {
  TDownloadManager* first = TDownloadManager::GetInstance();
  EXPECT_EQ(TDownloadManager::GetInstance(), first);
  EXPECT_FALSE(first->NeedDownloadFile);
  // Deleting the instance clears the shared pointer, so the next GetInstance call creates a new
  // manager.
  delete first;
  TDownloadManager* second = TDownloadManager::GetInstance();
  ASSERT_NE(second, nullptr);
  delete second;
}

}  // namespace
