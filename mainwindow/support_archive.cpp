/*
 * Packs listed files into a zip archive built wholly in memory with libzip, then writes it once
 * through a replacing file writer. ReadRegularFile admits only regular files, opened without
 * following links. EntryName picks each entry's name. BuildArchive adds the files, skips
 * unreadable ones and repeated names, and reads the finished archive back from its buffer source.
 * ZipFiles writes those bytes with private access and commits them.
 */
#include "mainwindow/support_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <deque>
#include <filesystem>
#include <set>

#include "foundation/debug_log.h"
#include "platform/rtl/file_io.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;

// The name a file is stored under: its path below the root, or its bare name.
std::string EntryName(const std::string& file, const std::string& root) {
  const fs::path path = fs::path(file).lexically_normal();
  if (!root.empty()) {
    const fs::path rel = path.lexically_relative(fs::path(root).lexically_normal());
    // The relative path is used only when it stays below the root. A leading ".." means the file
    // lies outside, and "." means it is the root itself. Otherwise the bare name is used, so a
    // file beside the data folder is stored by its name.
    if (!rel.empty() && *rel.begin() != ".." && rel != ".") return rel.generic_string();
  }
  return path.filename().string();
}

// The file's bytes and time when it is a regular file, read without following a symbolic link.
bool ReadRegularFile(const std::string& path, std::string& bytes, time_t& mtime) {
  // O_NOFOLLOW makes opening a symbolic link fail. O_NONBLOCK keeps opening a FIFO from waiting
  // for a writer. fstat on the open handle then rejects anything not regular.
  rtl::TFileHandle f = rtl::OpenFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  if (!f || ::fstat(f.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bytes.resize(static_cast<size_t>(st.st_size));
  const ssize_t n = rtl::ReadFull(f.Get(), bytes.data(), bytes.size());
  if (n < 0) return false;
  // The buffer is shrunk to the bytes actually read, which can be fewer than the size fstat gave.
  bytes.resize(static_cast<size_t>(n));
  mtime = st.st_mtime;
  return true;
}

// The archive's bytes, built in memory so that the file is written once, through the replacing writer.
bool BuildArchive(const std::vector<std::string>& files, const std::string& root, std::string& archive, int& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return false;
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (za == nullptr) {
    zip_source_free(buffer);
    zip_error_fini(&error);
    return false;
  }
  // zip_close would otherwise free the source. The extra reference keeps it readable afterwards,
  // and the zip_source_free below drops it.
  zip_source_keep(buffer);           // read back after zip_close
  // A deque never moves its elements on push_back, so the pointers handed to zip_source_buffer
  // stay valid until zip_close reads them.
  std::deque<std::string> contents;  // libzip reads them at zip_close
  std::set<std::string> names;
  entries = 0;
  for (const std::string& file : files) {
    std::string bytes;
    time_t mtime = 0;
    if (!ReadRegularFile(file, bytes, mtime)) continue;
    const std::string name = EntryName(file, root);
    // A second file with the same name is skipped. "Data/./apcesp.cnt" normalizes to the same
    // entry as "Data/apcesp.cnt".
    if (name.empty() || !names.insert(name).second) continue;
    contents.push_back(std::move(bytes));
    zip_source_t* data = zip_source_buffer(za, contents.back().data(), contents.back().size(), 0);
    if (data == nullptr) continue;
    const zip_int64_t index = zip_file_add(za, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      continue;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), mtime, 0);
    ++entries;
  }
  bool ok = false;
  // With no entries the archive is discarded and false is returned, so no file is written.
  if (entries > 0 && zip_close(za) == 0) {
    ok = zip_source_open(buffer) == 0;
    if (ok) {
      // The size is found by seeking to the end and calling tell; the source is then rewound so
      // that every byte can be read.
      ok = zip_source_seek(buffer, 0, SEEK_END) == 0;
      const zip_int64_t size = ok ? zip_source_tell(buffer) : -1;
      ok = size >= 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0;
      if (ok) {
        archive.resize(static_cast<size_t>(size));
        ok = zip_source_read(buffer, archive.data(), static_cast<zip_uint64_t>(size)) == size;
      }
      zip_source_close(buffer);
    }
  } else {
    zip_discard(za);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return ok;
}

}  // namespace

bool ZipFiles(const std::string& ZipName, const std::vector<std::string>& Files, const std::string& RootFolder) {
  if (Files.empty() || ZipName.empty()) return false;
  std::string archive;
  int entries = 0;
  if (!BuildArchive(Files, RootFolder, archive, entries)) return false;
  rtl::TReplacingFile out;
  // The archive is committed only after opening and writing have both succeeded.
  if (!out.Open(ZipName, rtl::TFileAccess::faPrivate) || !out.Write(archive) || !out.Commit()) {
    DebugLog("ZipFiles cannot write " + ZipName, dlError);
    return false;
  }
  return true;
}

}  // namespace lumora
