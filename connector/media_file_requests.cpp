#include "connector/media_file_requests.h"

#include <cstdint>
#include <cstdio>

#include "connector/connector_protocol.h"
#include "connector/connector_reports.h"
#include "connector/device_file_transfer.h"
#include "platform/rtl/decimal.h"
#include "platform/rtl/file_io.h"

namespace ostlink {

namespace {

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

PCopyFolder TakeCopyFolder(const std::optional<std::string>& payload, win::LRESULT* result) {
  *result = kCopyFolderRefused;
  if (payload && payload->empty()) {
    *result = kCopyFolderReleased;
    return nullptr;
  }
  std::string path, refusal;
  rtl::TFolderIdentity identity;
  if (!payload || !SplitCopyFolder(*payload, &path, &identity) || path.front() != '/') {
    refusal = "not written, as the copy's folder was named without its identity or not by a whole path";
    *result = kCopyFolderUnidentified;
  } else {
    // Opened by its path once, here: the path may pass through links (the user chose it), but only the folder
    // Lumora holds is taken, whatever the path leads to now.
    auto held = std::make_shared<TCopyFolder>();
    rtl::TFolderRefusal why;
    held->folder = rtl::OpenIdentifiedFolder(path, identity, &refusal, &why);
    if (held->folder) {
      held->path = std::move(path);
      *result = kCopyFolderHeld;
      return held;
    }
    // Lumora words each kind of refusal for its log.
    if (why.kind == rtl::TFolderRefusal::frNotOpened) *result = win::ResultWithErrno(kCopyFolderNotOpened, why.error);
  }
  std::fprintf(stderr, "Ostlink: the copy's folder is refused: %s\n", refusal.c_str());
  return nullptr;
}

std::optional<TCopyAttempt> ParseMediaRequest(const std::string& payload, const TCopyFolder* copyFolder,
                                              rtl::TFileHandle* folder) {
  TCopyAttempt request;
  if (!copyFolder || !SplitMediaRequest(payload, &request.devicePath, &request.localPath)) return std::nullopt;
  // The fallbacks add fixed suffixes to the last name, so they stay in the same folder as L.
  rtl::TFileHandle entered = rtl::OpenTargetFolder(copyFolder->folder, copyFolder->path, request.localPath);
  if (!entered) return std::nullopt;
  if (folder) *folder = std::move(entered);
  return request;
}

std::optional<TRangeRequest> ParseByteRangeRequest(const std::string& payload,
                                                   const std::optional<std::string>& dataFolder) {
  TRangeRequest request;
  std::string head;
  if (!dataFolder || !SplitMediaRequest(payload, &head, &request.localPath)) return std::nullopt;
  if (!rtl::IsPathInsideFolder(*dataFolder, request.localPath)) return std::nullopt;
  const std::string beforeGt = head.substr(0, head.find('>'));
  request.devicePath = beforeGt.substr(0, beforeGt.find('<'));
  const std::size_t lt = beforeGt.rfind('<');
  const std::size_t gt = head.rfind('>');
  if (lt == std::string::npos || gt == std::string::npos ||
      !rtl::ParseDecimal(beforeGt.substr(lt + 1), &request.offset) ||
      !rtl::ParseDecimal(head.substr(gt + 1), &request.length) || request.length > kMaxRangeBytes) {
    request.offset = kNoSuchOffset;
    request.length = 0;
  }
  return request;
}

std::optional<std::string> CopyMediaFile(const md::AFCConnectionRef& connection, const std::string& payload,
                                         const TCopyFolder* copyFolder) {
  // The file's folder is entered now from the copy's folder as the connector holds it, name by name with no
  // link followed, and every attempt writes relative to it: what the paths lead to later (the copy's folder or
  // one below it swapped for a link) changes nothing.
  rtl::TFileHandle folder;
  const std::optional<TCopyAttempt> parsed = ParseMediaRequest(payload, copyFolder, &folder);
  if (!parsed) return std::nullopt;
  const TCopyAttempt& request = *parsed;
  const std::string inFolder = request.localPath.substr(0, request.localPath.rfind('/') + 1);
  for (const auto& attempt : FallbackChain(request.devicePath, request.localPath)) {
    // A fallback's suffix comes from the device's name: one that would reach another folder is no attempt.
    if (attempt.localPath.rfind('/') + 1 != inFolder.size()) continue;
    std::string written;
    if (CopyDeviceFileToNew(connection, attempt.devicePath, folder, attempt.localPath, &written)) return written;
  }
  return std::nullopt;
}

void HandleMediaFileRequest(const md::AFCConnectionRef& connection, unsigned code,
                            const std::optional<std::string>& payload, const TCopyFolder* copyFolder) {
  const std::optional<std::string> written = payload ? CopyMediaFile(connection, *payload, copyFolder) : std::nullopt;
  if (code != OSTLINK_COPY_MEDIA_FILE) return;
  if (written)
    SendReport(OSTLINK_MEDIA_COPIED, *written);
  else
    SendEmptyReport(OSTLINK_MEDIA_COPIED);
}

void HandleByteRangeRequest(const md::AFCConnectionRef& connection, const std::optional<std::string>& payload,
                            const std::optional<std::string>& dataFolder) {
  const std::optional<TRangeRequest> request = payload ? ParseByteRangeRequest(*payload, dataFolder) : std::nullopt;
  if (request) CopyFileRange(connection, request->devicePath, request->localPath, request->offset, request->length);
  SendEmptyReport(OSTLINK_RANGE_COPIED);
}

}  // namespace ostlink
