// The real Lumora on an X server, as a person's desktop runs it (Xvfb, Qt's xcb platform): its frameless
// window maps at the size rule's size, paints its frame, answers a second Lumora, and closes cleanly on
// request with no helper program left behind. Skips when Xvfb is not installed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "mainwindow/instance_test_support.h"
#include "mainwindow/product.h"

extern char** environ;

namespace lumora {
namespace {

using testing::TProgramEnvironment;

// An Xvfb server on a free display, ended with the test.
class TXServer {
 public:
  TXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    close(fds[1]);
    char buf[32] = {};
    std::string number;
    ssize_t n;
    while (pid_ > 0 && (n = read(fds[0], buf, sizeof buf - 1)) > 0) {
      number.append(buf, n);
      if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (!number.empty()) display_ = ":" + number;
  }
  ~TXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct TXWindow {
  xcb_window_t id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (!reply) return "";
  std::string value(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  free(reply);
  return value;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return atom;
}

// The top-level window whose title is the product's display name.
TXWindow FindLumoraWindow(xcb_connection_t* c, xcb_window_t root) {
  TXWindow found;
  const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    const std::string title = Property(c, children[i], netName);
    if (title != kProductDisplayName && Property(c, children[i], XCB_ATOM_WM_NAME) != kProductDisplayName) continue;
    found.id = children[i];
    auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, found.id), nullptr);
    found.viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attrs);
    auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, found.id), nullptr);
    if (geo) {
      found.x = geo->x, found.y = geo->y, found.width = geo->width, found.height = geo->height;
      free(geo);
    }
    if (found.viewable) break;
  }
  free(tree);
  return found;
}

// The pixel as (r, g, b) from a 24-bit image of the window.
uint32_t Pixel(xcb_connection_t* c, xcb_window_t w, int x, int y) {
  auto* img = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, x, y, 1, 1, ~0u), nullptr);
  if (!img) return 0;
  uint32_t px = 0;
  memcpy(&px, xcb_get_image_data(img), std::min<int>(4, xcb_get_image_data_length(img)));
  free(img);
  return px & 0xFFFFFF;
}

int Brightness(uint32_t px) { return ((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF); }

// Helper programs started from this run (their environment carries the run's mark).
int HelpersOfRun(const std::string& mark) {
  int count = 0;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    char exe[4096] = {};
    const std::string base = std::string("/proc/") + e->d_name;
    if (readlink((base + "/exe").c_str(), exe, sizeof exe - 1) <= 0) continue;
    const std::string name = std::strrchr(exe, '/') ? std::strrchr(exe, '/') + 1 : exe;
    if (name != "Ostlink" && name != "Zentrix" && name != "Kelvex") continue;
    std::ifstream env(base + "/environ", std::ios::binary);
    std::stringstream text;
    text << env.rdbuf();
    if (text.str().find(mark) != std::string::npos) ++count;
  }
  if (proc) closedir(proc);
  return count;
}

TEST(XvfbSmoke, LumoraMapsPaintsAnswersAndCloses) {
  if (system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
  TProgramEnvironment env;
  TXServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("LUMORA_SCREEN_DPI", "96", 1);
  const std::string mark = "LUMORA_SMOKE_RUN=" + std::to_string(getpid());
  setenv("LUMORA_SMOKE_RUN", std::to_string(getpid()).c_str(), 1);

  const pid_t lumora = testing::StartLumora();
  ASSERT_GT(lumora, 0);
  const win::HWND window = testing::WaitForWindow(kMainWindowClass, kMainWindowCaption, 20000);
  ASSERT_NE(window, 0u) << "Lumora's window did not appear";

  xcb_connection_t* c = xcb_connect(server.Display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  TXWindow w;
  for (int i = 0; i < 200 && !w.viewable; ++i) {
    w = FindLumoraWindow(c, root);
    if (!w.viewable) testing::AnswerFor(50);
  }
  ASSERT_TRUE(w.viewable) << "no mapped window titled " << kProductDisplayName;
  // The size rule on a 1920 x 1080 screen at 96 DPI, centred.
  EXPECT_EQ(w.width, 1024);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.x, (1920 - 1024) / 2);
  EXPECT_EQ(w.y, (1080 - 800) / 2);
  // Frameless: the window asks for no decorations.
  const std::string motif = Property(c, w.id, Atom(c, "_MOTIF_WM_HINTS"));
  ASSERT_GE(motif.size(), 12u);
  uint32_t decorations = 1;
  memcpy(&decorations, motif.data() + 8, 4);
  EXPECT_EQ(decorations, 0u);
  // It painted: the status display (left of its text) is dark, the notice in the middle is light.
  int darkStatus = 0;
  for (int i = 0; i < 100 && darkStatus == 0; ++i) {
    testing::AnswerFor(50);
    if (Brightness(Pixel(c, w.id, 300, 14)) < 200 && Brightness(Pixel(c, w.id, 1024 / 2, 800 / 2)) > 600)
      darkStatus = 1;
  }
  EXPECT_EQ(darkStatus, 1) << "the window did not paint its frame and notice: status " << std::hex
                           << Pixel(c, w.id, 300, 14) << ", middle " << Pixel(c, w.id, 512, 400) << ", corner "
                           << Pixel(c, w.id, 5, 5) << ", tree " << Pixel(c, w.id, 50, 150);

  // A second Lumora hands over and ends; the first stays.
  const pid_t second = testing::StartLumora();
  int code = -1;
  ASSERT_TRUE(testing::WaitAnswering(second, 15000, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(win::FindWindow(kMainWindowClass, kMainWindowCaption), window);
  EXPECT_TRUE(FindLumoraWindow(c, root).viewable);

  win::SendMessage(window, win::WM_CLOSE, 0, 0);
  ASSERT_TRUE(testing::WaitAnswering(lumora, 15000, &code)) << "Lumora did not end after closing";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(HelpersOfRun(mark), 0);
  xcb_disconnect(c);
}

}  // namespace
}  // namespace lumora
