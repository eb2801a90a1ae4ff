#include "connector/media_file_requests.h"

#include <cstdint>

#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "connector/device_file_transfer.h"

namespace connector {

namespace {

std::string ForwardSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Past the end of any file: a range request whose numbers are not numbers is a range outside the file.
constexpr std::uint64_t kNoSuchOffset = UINT64_MAX;

}  // namespace

std::vector<TCopyAttempt> FallbackChain(const std::string& d, const std::string& l) {
  const std::size_t dot = d.rfind('.');
  const std::string base = dot == std::string::npos ? d : d.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : d.substr(dot);
  const bool shared = d.find("PhotoCloudSharingData") != std::string::npos;

  std::vector<TCopyAttempt> chain;
  chain.push_back({d, l});
  if (shared) {
    chain.push_back({base + ".poster" + ext, l + ".poster" + ext});
    chain.push_back({base + ".medium" + ext, l + ".medium" + ext});
  }
  chain.push_back({"PhotoData/Metadata/" + base + ".JPG", l + ".JPG"});
  chain.push_back({"PhotoData/Metadata/" + base + ".jpg", l + ".jpg"});
  if (shared) {
    chain.push_back({base + ".poster" + ".JPG", l + ".poster" + ".JPG"});
    chain.push_back({base + ".medium" + ".JPG", l + ".medium" + ".JPG"});
  }
  chain.push_back({"PhotoData/Thumbnails/V2/" + d + "/5005.JPG", l + ".JPG"});
  for (const char* suffix : {".JPG", ".jpg", ".PNG", ".png", ".MOV", ".mov", ".MP4", ".mp4"})
    chain.push_back({d + suffix, l + suffix});
  return chain;
}

std::optional<std::string> CopyMediaFile(const md::AFCConnectionRef& connection, const std::string& payload) {
  const std::size_t bar = payload.find('|');
  if (bar == std::string::npos) return std::nullopt;
  const std::string d = payload.substr(0, bar);
  const std::string l = ForwardSlashes(payload.substr(bar + 1));
  for (const auto& attempt : FallbackChain(d, l))
    if (CopyDeviceFile(connection, attempt.devicePath, attempt.localPath)) return attempt.localPath;
  return std::nullopt;
}

void HandleMediaFileRequest(const md::AFCConnectionRef& connection, unsigned code,
                            const std::optional<std::string>& payload) {
  const std::optional<std::string> written = payload ? CopyMediaFile(connection, *payload) : std::nullopt;
  if (code != OSTLINK_COPY_MEDIA_FILE) return;
  if (written)
    SendReport(OSTLINK_MEDIA_COPIED, *written);
  else
    SendEmptyReport(OSTLINK_MEDIA_COPIED);
}

void HandleByteRangeRequest(const md::AFCConnectionRef& connection,
                            const std::optional<std::string>& payload) {
  const std::size_t bar = payload ? payload->find('|') : std::string::npos;
  if (bar != std::string::npos) {
    const std::string& p = *payload;
    const std::string head = p.substr(0, bar);
    const std::string beforeGt = head.substr(0, head.find('>'));
    const std::string d = beforeGt.substr(0, beforeGt.find('<'));
    const std::size_t lt = beforeGt.rfind('<');
    const std::size_t gt = head.rfind('>');
    std::uint64_t offset = kNoSuchOffset;
    std::uint64_t length = 0;
    if (lt == std::string::npos || gt == std::string::npos ||
        !ParseDecimalText(beforeGt.substr(lt + 1), &offset) ||
        !ParseDecimalText(head.substr(gt + 1), &length))
      offset = kNoSuchOffset;
    const std::string l = ForwardSlashes(p.substr(p.rfind('|') + 1));
    CopyFileRange(connection, d, l, offset, length);
  }
  SendEmptyReport(OSTLINK_RANGE_COPIED);
}

}  // namespace connector
