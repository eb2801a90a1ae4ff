#include "foundation/https_transport.h"

#include <mutex>

namespace lumora {

void HttpsTransportInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetHttpsTransportOptions(CURL* curl, const std::string& CAFile) {
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, CAFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  // A read time-out of 60 s: the transfer fails when nothing arrives for that long.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Lumora Client");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

namespace {

struct TSink {
  std::string* Body;
  std::size_t Limit;
  bool TooLarge = false;

  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TSink*>(user);
    const size_t n = size * count;
    if (s->Body->size() + n > s->Limit) {
      s->TooLarge = true;
      return 0;
    }
    s->Body->append(data, n);
    return n;
  }

  static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
  }
};

}  // namespace

THttpsReply HttpsGet(const std::string& url, const std::string& CAFile, std::size_t maxBytes,
                     const std::atomic<bool>* cancel) {
  HttpsTransportInit();
  THttpsReply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.Error = "no transfer handle";
    return reply;
  }
  TSink sink{&reply.Body, maxBytes};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  SetHttpsTransportOptions(curl, CAFile);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TSink::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (cancel != nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TSink::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  }
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
  curl_easy_cleanup(curl);
  if (sink.TooLarge) {
    reply.Error = "answer too large";
  } else if (rc != CURLE_OK) {
    reply.Error = curl_easy_strerror(rc);
  } else if (reply.Status != 200) {
    reply.Error = "status " + std::to_string(reply.Status);
  } else {
    reply.Ok = true;
  }
  if (!reply.Ok) reply.Body.clear();
  return reply;
}

}  // namespace lumora
