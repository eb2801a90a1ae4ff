/*
 * A loopback HTTPS server for tests. The constructor makes a self-signed CA certificate with the
 * given alternative name and writes it to a PEM file for the client to trust. It then listens on a
 * port the kernel chooses and starts one thread running Serve, which accepts connections one by
 * one, records each request and answers from the Route table or with a 404. Routes and recorded
 * requests are shared with the test thread under Lock. The destructor stops the thread through a
 * pipe before freeing what the thread uses.
 */
#pragma once
// A loopback HTTPS server for tests of the program's HTTPS clients, with a certificate made for each run.
#include <arpa/inet.h>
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumora::testing {

// A loopback HTTPS server with a certificate made for this run. Connections are served one at a time and
// closed after each answer.
class TestHttpsServer {
 public:
  struct Request {
    std::string Path;
    std::map<std::string, std::string> Headers;  // names in lower case
  };
  struct Response {
    int Status = 200;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    bool SendLength = true;
    int PauseMs = 0;  // between chunks of the body, so that the client sees it arrive in steps
  };

  // SubjectAltName of the certificate, e.g. "IP:127.0.0.1".
  TestHttpsServer(const std::filesystem::path& dir, const std::string& altName) {
    // A client that gives up mid-answer must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    // The certificate and key must exist before they are written out and loaded into the context
    // below.
    MakeCertificate(altName);
    CAFile = (dir / "test-ca.pem").string();
    FILE* f = std::fopen(CAFile.c_str(), "w");
    PEM_write_X509(f, Cert);
    std::fclose(f);

    Ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(Ctx, Cert);
    SSL_CTX_use_PrivateKey(Ctx, Key);

    Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is zero, so the kernel picks a free one; getsockname reads the
    // chosen port back into Port.
    bind(Listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(Listen, 16);
    socklen_t len = sizeof a;
    getsockname(Listen, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
    if (pipe(StopPipe) != 0) std::abort();
    // Started last, so every field Serve reads is already set.
    Thread = std::thread([this] { Serve(); });
  }

  ~TestHttpsServer() {
    (void)!write(StopPipe[1], "x", 1);
    // The byte on the stop pipe wakes Serve's poll. The join must come before the sockets are
    // closed and the context is freed, because the thread still uses them. A connection in
    // progress can delay it by the socket timeouts.
    Thread.join();
    close(StopPipe[0]);
    close(StopPipe[1]);
    close(Listen);
    SSL_CTX_free(Ctx);
    X509_free(Cert);
    EVP_PKEY_free(Key);
  }

  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(Port) + path; }

  // Paths match exactly as the client sent them, query string included. A second call for the same
  // path replaces the first.
  void Route(const std::string& path, Response r) {
    std::lock_guard<std::mutex> g(Lock);
    Routes[path] = std::move(r);
  }

  // Returns a copy in arrival order, including requests for paths that have no route.
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> g(Lock);
    return Seen;
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (auto& r : Requests()) out.push_back(r.Path);
    return out;
  }
  // Counts accepted TCP connections, including those whose TLS handshake then failed.
  int Connections() const { return Accepted.load(); }
  // The client may give up as soon as the TCP handshake is done (an untrusted certificate), before this
  // thread has counted the connection: wait a while for the count to reach what the case expects.
  int ConnectionsReaching(int expected) const {
    // Polls every millisecond for up to 5 seconds and returns the count reached, which may end
    // below or above expected.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Accepted.load() < expected && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Accepted.load();
  }

  std::string CAFile;
  int Port = 0;

 private:
  void MakeCertificate(const std::string& altName) {
    Key = EVP_EC_gen("P-256");
    Cert = X509_new();
    // The value 2 marks an X.509 v3 certificate, which the extensions below require.
    X509_set_version(Cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(Cert), static_cast<long>(std::time(nullptr)));
    // The certificate is valid from an hour before now until a day after.
    X509_gmtime_adj(X509_getm_notBefore(Cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(Cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(Cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lumora test"), -1, -1,
                               0);
    // The issuer equals the subject and the certificate is signed with its own key, so it is its
    // own CA and the PEM file can serve as the client's trust store.
    X509_set_issuer_name(Cert, name);
    X509_set_pubkey(Cert, Key);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, Cert, Cert, nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair<int, std::string>{NID_basic_constraints, "critical,CA:TRUE"}, {NID_subject_alt_name, altName}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
      X509_add_ext(Cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(Cert, Key, EVP_sha256());
  }

  void Serve() {
    for (;;) {
      // The stop pipe is checked first, so a stop request wins even when a connection is waiting.
      // A failed poll is simply retried.
      pollfd p[2] = {{Listen, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      const int fd = accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The connection is counted before the handshake, so ConnectionsReaching also sees clients
      // that reject the certificate.
      ++Accepted;
      // Ten-second receive and send timeouts keep a stalled client from blocking this thread, and
      // with it the destructor, for ever.
      timeval tv{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(Ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) Answer(ssl);
      // Clears whatever errors this connection left in the thread's OpenSSL error queue before the
      // next connection.
      ERR_clear_error();
      SSL_free(ssl);
      close(fd);
    }
  }

  void Answer(SSL* ssl) {
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the headers, or until 64 KiB. Body bytes read along
    // with the headers are ignored, and a closed or failed read ends the connection without an
    // answer.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    Request req;
    std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    std::string method;
    first >> method >> req.Path;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Keys are lower-cased and a repeated header keeps its last value. Lines without a colon are
      // skipped.
      req.Headers[key] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    Response r;
    {
      std::lock_guard<std::mutex> g(Lock);
      // The request is recorded before the route lookup, so requests for unrouted paths are
      // recorded too.
      Seen.push_back(req);
      auto it = Routes.find(req.Path);
      if (it != Routes.end()) {
        r = it->second;
      } else {
        r.Status = 404;
        r.Body = "not here";
      }
    }
    // The reason phrase is " OK" below 300 and " Other" otherwise.
    std::string out = "HTTP/1.1 " + std::to_string(r.Status) + (r.Status < 300 ? " OK" : " Other") + "\r\n";
    for (auto& [k, v] : r.Headers) out += k + ": " + v + "\r\n";
    // Without Content-Length the client can find the body's end only when the connection closes,
    // which the Connection: close header announces.
    if (r.SendLength) out += "Content-Length: " + std::to_string(r.Body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (SSL_write(ssl, out.data(), static_cast<int>(out.size())) <= 0) return;
    const size_t chunk = 64 * 1024;
    // The body goes out in 64 KiB chunks with a pause after every chunk, the last included. For
    // example, a 150 KiB body is sent as 64, 64 and 22 KiB with three pauses.
    for (size_t at = 0; at < r.Body.size(); at += chunk) {
      const size_t n = std::min(chunk, r.Body.size() - at);
      if (SSL_write(ssl, r.Body.data() + at, static_cast<int>(n)) <= 0) return;
      if (r.PauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.PauseMs));
    }
    // Sends the TLS close notification before Serve closes the socket.
    SSL_shutdown(ssl);
  }

  EVP_PKEY* Key = nullptr;
  X509* Cert = nullptr;
  SSL_CTX* Ctx = nullptr;
  int Listen = -1;
  int StopPipe[2] = {-1, -1};
  std::atomic<int> Accepted{0};
  // Guards Routes and Seen, which both the test thread and the serving thread touch. Accepted is
  // atomic and is read without it.
  std::mutex Lock;
  std::map<std::string, Response> Routes;
  std::vector<Request> Seen;
  std::thread Thread;
};

}  // namespace lumora::testing
