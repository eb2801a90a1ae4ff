// A Unix socket's address at paths of every length: a socket bound by it lies at the path and takes connections
// made by it, on either side of the kernel's 107 bytes; what cannot be reached says why.
#include "platform/win/socket_address.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "testing/support/temp_dir.h"

namespace win {
namespace {

namespace fs = std::filesystem;

// A path of exactly `length` bytes to a file "s.sock" below root, through folders made for it.
std::string SocketPathOfLength(const std::string& root, std::size_t length) {
  std::string folder = root;
  const std::size_t name = std::string("/s.sock").size();
  while (folder.size() + name < length)
    folder += "/" + std::string(std::min<std::size_t>(100, length - name - folder.size() - 1), 'f');
  fs::create_directories(folder);
  return folder + "/s.sock";
}

TEST(SocketAddress, BindsAndConnectsAtThePathWhateverItsLength) {
  const testsupport::TempDir root("lumora-sockaddr");
  for (const std::size_t length : {60u, 107u, 108u, 400u}) {
    if (length < root.Path().size() + 16) continue;  // a long $TMPDIR leaves only the longer paths to try
    SCOPED_TRACE(length);
    const std::string path = SocketPathOfLength(root / std::to_string(length), length);
    ASSERT_EQ(path.size(), length);
    const TSocketAddress address(path);
    ASSERT_TRUE(address.Valid());
    rtl::TFileHandle listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(bind(listener.Get(), address.Get(), address.Size()), 0) << std::strerror(errno);
    ASSERT_EQ(listen(listener.Get(), 1), 0);
    struct stat file {};
    ASSERT_EQ(lstat(path.c_str(), &file), 0);
    EXPECT_TRUE(S_ISSOCK(file.st_mode));
    const TSocketAddress caller(path);
    ASSERT_TRUE(caller.Valid());
    rtl::TFileHandle connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(connect(connection.Get(), caller.Get(), caller.Size()), 0) << std::strerror(errno);
  }
}

TEST(SocketAddress, ALongPathThatCannotBeReachedSaysWhy) {
  const testsupport::TempDir root("lumora-sockaddr");
  const std::string deep = SocketPathOfLength(root.Path(), 200);
  const std::string folder = deep.substr(0, deep.rfind('/'));
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"a folder that is not there", folder + "/missing/s.sock", ENOENT},
      {"a file in the folder's place", deep + "/s.sock", ENOTDIR},
      {"a name too long on its own", folder + "/" + std::string(120, 'n'), ENAMETOOLONG},
      {"no folder at all", std::string(120, 'n'), ENAMETOOLONG},
  };
  testsupport::WriteFile(deep, "not a folder");
  for (const auto& c : cases) {
    errno = 0;
    const TSocketAddress address(c.path);
    EXPECT_FALSE(address.Valid()) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
}

}  // namespace
}  // namespace win
