/*
 * Builds every HTTPS handle the same way and uses it for one in-memory GET.
 * SetHttpsTransportOptions holds the protocol, TLS and time-out settings; HttpsGet adds the URL, a
 * size-capped write sink and an optional cancel check, performs the transfer, then folds the
 * outcome into one reply whose Body is kept only on success.
 */
#include "foundation/https_transport.h"

namespace lumora {

void SetHttpsTransportOptions(const TCurlLibrary& c, CURL* curl, const std::string& CAFile) {
  // The first URL and every redirect target must both be https, so a redirect to plain http fails
  // the transfer.
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  c.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  c.easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);
  c.easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // TLS 1.2 is the lowest version accepted.
  c.easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name.
  c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CAFile.empty()) c.easy_setopt(curl, CURLOPT_CAINFO, CAFile.c_str());
  c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  // A read time-out of 60 s: the transfer fails when nothing arrives for that long.
  c.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  c.easy_setopt(curl, CURLOPT_USERAGENT, "Lumora Client");
  // libcurl then uses no signals for its time-outs.
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

namespace {

struct TSink {
  std::string* Body;
  std::size_t Limit;
  bool TooLarge = false;

  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TSink*>(user);
    const size_t n = size * count;
    // Checked before appending, so Body never exceeds Limit: holding 90 bytes with Limit 100, a
    // 20-byte chunk is refused.
    if (s->Body->size() + n > s->Limit) {
      s->TooLarge = true;
      // Taking fewer bytes than offered makes libcurl abort the transfer with a write error.
      return 0;
    }
    s->Body->append(data, n);
    return n;
  }

  static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    // A nonzero return makes libcurl abort the transfer.
    return cancel->load() ? 1 : 0;
  }
};

}  // namespace

THttpsReply HttpsGet(const std::string& url, const std::string& CAFile, std::size_t maxBytes,
                     const std::atomic<bool>* cancel) {
  THttpsReply reply;
  const TCurlLibrary* library = CurlLibrary(&reply.Error);
  if (library == nullptr) return reply;
  const TCurlLibrary& c = *library;
  CURL* curl = c.easy_init();
  if (curl == nullptr) {
    reply.Error = "no transfer handle";
    return reply;
  }
  TSink sink{&reply.Body, maxBytes};
  c.easy_setopt(curl, CURLOPT_URL, url.c_str());
  SetHttpsTransportOptions(c, curl, CAFile);
  // An empty encoding offers every encoding libcurl can decode; the sink receives decoded bytes,
  // so maxBytes caps the decoded size.
  c.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TSink::Write);
  c.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (cancel != nullptr) {
    // The progress callback is only called once NOPROGRESS is 0.
    c.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    c.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TSink::Progress);
    // The cast only fits the option's pointer type; Progress reads the flag through a const
    // pointer.
    c.easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  }
  const CURLcode rc = c.easy_perform(curl);
  // Read before cleanup frees the handle; without any response Status stays 0.
  c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
  c.easy_cleanup(curl);
  // The size check comes first because its refused write also yields a curl error, whose text
  // would hide the reason.
  if (sink.TooLarge) {
    reply.Error = "answer too large";
  } else if (rc != CURLE_OK) {
    reply.Error = c.easy_strerror(rc);
  } else if (reply.Status != 200) {
    reply.Error = "status " + std::to_string(reply.Status);
  } else {
    reply.Ok = true;
  }
  // Callers never see a partial body or the body of an error status.
  if (!reply.Ok) reply.Body.clear();
  return reply;
}

}  // namespace lumora
