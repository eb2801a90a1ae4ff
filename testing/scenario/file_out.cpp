/*
 * Writes generated files to disk, creating missing parent folders first. WriteWholeFile writes a
 * whole file in one go. TBufferedFile gathers small writes in a 1 MiB buffer and sends large ones
 * straight to the file. Every failure throws with the path and the errno text.
 */
#include "testing/scenario/file_out.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace lumora::scenario {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(errno));
}

rtl::TFileHandle Create(const std::string& path) {
  std::error_code ec;
  // Errors are ignored here. If the folder is still missing, the open below fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  rtl::TFileHandle f = rtl::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!f) Fail("create", path);
  return f;
}

}  // namespace

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  rtl::TFileHandle f = Create(path);
  // A failed Close counts as a write failure as well.
  if (!rtl::WriteFull(f.Get(), bytes.data(), bytes.size()) || !f.Close()) Fail("write", path);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  WriteWholeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TBufferedFile::TBufferedFile(std::string path) : FPath(std::move(path)), FFile(Create(FPath)) {
  FBuffer.reserve(1 << 20);
}

TBufferedFile::~TBufferedFile() = default;

void TBufferedFile::Write(const uint8_t* data, size_t size) {
  // Buffered bytes go out before anything else, so the file keeps the order of the Write calls.
  if (FBuffer.size() + size > FBuffer.capacity()) Flush();
  // A block at least as large as the buffer bypasses it. For example, a 2 MiB write goes straight
  // to the file after the flush.
  if (size >= FBuffer.capacity()) {
    if (!rtl::WriteFull(FFile.Get(), data, size)) Fail("write", FPath);
    return;
  }
  FBuffer.insert(FBuffer.end(), data, data + size);
}

void TBufferedFile::Flush() {
  // Clearing keeps the capacity, so the reserved 1 MiB stays in place for later writes.
  if (!FBuffer.empty() && !rtl::WriteFull(FFile.Get(), FBuffer.data(), FBuffer.size())) Fail("write", FPath);
  FBuffer.clear();
}

void TBufferedFile::Close() {
  Flush();
  // Flushing before closing means the last buffered bytes are written before the handle goes.
  if (!FFile.Close()) Fail("write", FPath);
}

}  // namespace lumora::scenario
