#pragma once
// The one transport of the program's HTTPS requests (the download service and the update check): https only,
// redirects too, TLS 1.2 or newer with the peer's certificate and host name verified, connect and read
// time-outs of 60 s, the program's user agent.
#include "foundation/curl_library.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace lumora {

// Applies the transport's options to a handle of the library. CAFile, when not empty, is the file of trusted
// certificates used instead of the system's (tests with their own server).
void SetHttpsTransportOptions(const TCurlLibrary& c, CURL* curl, const std::string& CAFile);

struct THttpsReply {
  bool Ok = false;    // the request completed with status 200
  long Status = 0;    // the HTTP status, 0 when none came
  std::string Body;   // the answer's bytes (decoded when sent compressed)
  std::string Error;  // why it failed
};

// Fetches a small answer into memory. An answer larger than maxBytes fails; so does the request, within about a
// second, once *cancel (when given) becomes true.
THttpsReply HttpsGet(const std::string& url, const std::string& CAFile, std::size_t maxBytes,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace lumora
