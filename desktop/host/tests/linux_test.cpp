#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <thread>

#include "platform/linux/download_name.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/xdg_autostart.h"

namespace velt::host::linux_shell {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("velt-host-linux-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  fs::permissions(d, fs::perms::owner_all);
  return d;
}

TEST(XdgAutostart, ExecQuoting) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"--hidden", "--hidden"},
      {"/opt/Velt App/velt-host", "\"/opt/Velt App/velt-host\""},
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$HOME`x`", "\"/a\\\\$HOME\\\\`x\\\\`\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"100%", "\"100%%\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.in), c.out) << c.in;
  EXPECT_THROW(quote_exec_argument("/a\nb"), std::invalid_argument);
}

TEST(XdgAutostart, EntryText) {
  const std::string e = autostart_entry("Velt", "/usr/bin/velt-host", {"--hidden"});
  EXPECT_NE(e.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(e.find("\nExec=\"/usr/bin/velt-host\" --hidden\n"), std::string::npos);
  EXPECT_NE(e.find("\nName=Velt\n"), std::string::npos);
  EXPECT_TRUE(autostart_entry_enabled(e));
}

TEST(XdgAutostart, UserSwitchesInTheEntry) {
  const struct {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\n# Hidden=true\n", true},
      {"[Desktop Action x]\nHidden=true\n", true},  // only the main group counts
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=true\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled) << c.text;
}

TEST(XdgAutostart, EnableQueryDisableOnDisk) {
  const fs::path dir = fresh_dir("autostart") / "autostart";  // created on enable
  XdgAutostart a(dir, "app.velt.test", "Velt", "/opt/velt/velt-host", {"--hidden"});
  EXPECT_FALSE(a.is_enabled());
  a.enable();
  EXPECT_TRUE(a.is_enabled());
  EXPECT_EQ(a.entry_path(), dir / "app.velt.test.desktop");

  // The user switches it off in the session's start-up settings; enabling again clears that.
  std::ofstream(a.entry_path(), std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(a.is_enabled());
  a.enable();
  EXPECT_TRUE(a.is_enabled());

  a.disable();
  EXPECT_FALSE(a.is_enabled());
  EXPECT_NO_THROW(a.disable());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);  // no stray temp file
  fs::remove_all(dir.parent_path());
}

TEST(XdgAutostart, UnwritableFolderFails) {
  const fs::path base = fresh_dir("autostart-ro");
  std::ofstream(base / "autostart") << "a file, not a folder";
  XdgAutostart a(base / "autostart", "app.velt.test", "Velt", "/opt/velt/velt-host", {"--hidden"});
  EXPECT_THROW(a.enable(), std::exception);
  EXPECT_THROW(a.is_enabled(), std::exception);
  fs::remove_all(base);
}

TEST(Downloads, SuggestedNamesStayInTheDownloadFolder) {
  const struct {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"velt-recovery-key.txt", "velt-recovery-key.txt"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"photos/", "download"},
      {"..", "download"},
      {"", "download"},
      {"a\nb\\c.txt", "a_b_c.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
}

TEST(SingleInstance, SecondLaunchHandsOverArgumentsAndEnds) {
  const fs::path dir = fresh_dir("single");
  auto first = SingleInstance::acquire(dir, "app.velt.test", {{}, "/"});
  ASSERT_TRUE(first);

  const Handover sent{{"--hidden", "with space", std::string("nul\0inside", 10), ""}, "/home/someone"};
  auto second = std::async(std::launch::async, [&] { return SingleInstance::acquire(dir, "app.velt.test", sent); });
  // The running copy is idle in its event loop; here it waits for the socket by hand.
  Handover got;
  bool accepted = false;
  for (int i = 0; i < 200 && !accepted; ++i) {
    accepted = first->accept_one(got);
    if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(accepted);
  EXPECT_EQ(second.get(), nullptr);
  EXPECT_EQ(got.args, sent.args);
  EXPECT_EQ(got.cwd, sent.cwd);

  // Once the first copy is gone, the next launch becomes the running one.
  first.reset();
  auto next = SingleInstance::acquire(dir, "app.velt.test", {{}, "/"});
  EXPECT_TRUE(next);
  next.reset();
  fs::remove_all(dir);
}

TEST(SingleInstance, MalformedHandOverIsDropped) {
  const fs::path dir = fresh_dir("single-bad");
  auto first = SingleInstance::acquire(dir, "app.velt.test", {{}, "/"});
  ASSERT_TRUE(first);
  const std::string messages[] = {
      std::string("\xff\xff\xff\xff", 4),              // absurd argument count
      std::string("\x01\0\0\0\x10\0\0\0ab", 10),       // length past the end
      std::string("\0\0\0\0\0\0\0\0trailing", 16),     // bytes after the message
  };
  for (const auto& m : messages) {
    auto sender = std::thread([&] {
      int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, (dir / "app.velt.test.sock").c_str());
      if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        (void)::send(s, m.data(), m.size(), 0);
        ::shutdown(s, SHUT_WR);
      }
      ::close(s);
    });
    sender.join();
    Handover got{{"untouched"}, "untouched"};
    EXPECT_FALSE(first->accept_one(got));
    EXPECT_EQ(got.cwd, "untouched");
  }
  first.reset();
  fs::remove_all(dir);
}

int connect_to(const fs::path& socket) {
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// A peer that never finishes its hand-over, one byte at a time, or sends too much: the
// reader gives up at its overall deadline or at the size cap, not byte by byte.
TEST(SingleInstance, HandOverReadHasADeadlineAndASizeCap) {
  const fs::path dir = fresh_dir("single-slow");
  auto first = SingleInstance::acquire(dir, "app.velt.test", {{}, "/"});
  ASSERT_TRUE(first);
  const fs::path sock = dir / "app.velt.test.sock";
  auto accept_waiting = [&] {
    for (int i = 0; i < 200; ++i) {
      const int fd = first->accept_peer();
      if (fd >= 0) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  };

  std::atomic<bool> stop{false};
  std::thread dripper([&] {
    const int s = connect_to(sock);
    while (s >= 0 && !stop && ::send(s, "x", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (s >= 0) ::close(s);
  });
  int fd = accept_waiting();
  ASSERT_GE(fd, 0);
  const auto started = std::chrono::steady_clock::now();
  Handover got;
  EXPECT_FALSE(SingleInstance::read_handover(fd, got, std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  stop = true;
  dripper.join();

  std::thread flood([&] {
    const int s = connect_to(sock);
    const std::string big(SingleInstance::max_message + 1, '\0');
    if (s >= 0) (void)::send(s, big.data(), big.size(), MSG_NOSIGNAL);
    if (s >= 0) ::close(s);
  });
  fd = accept_waiting();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(SingleInstance::read_handover(fd, got, std::chrono::seconds(5)));
  flood.join();
  first.reset();
  fs::remove_all(dir);
}

// The lock is held by a copy that never answers (stopped, or hung): a new start gives up
// within its deadline with the usual message instead of retrying for minutes.
TEST(SingleInstance, LockHeldByACopyThatNeverAnswers) {
  const fs::path dir = fresh_dir("single-hung");
  const int lock = ::open((dir / "app.velt.test.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  // It listens, but never accepts or answers.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir / "app.velt.test.sock").c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 16), 0);

  const auto started = std::chrono::steady_clock::now();
  try {
    SingleInstance::acquire(dir, "app.velt.test", {{"--hidden"}, "/"});
    ADD_FAILURE() << "acquired a lock that is held";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "another instance holds the lock but does not answer");
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, SingleInstance::hand_over_deadline);
  EXPECT_LT(took, SingleInstance::hand_over_deadline + std::chrono::seconds(3));
  ::close(listener);
  ::close(lock);
  fs::remove_all(dir);
}

// Without XDG_RUNTIME_DIR the folder lies in this user's cache folder, so another user who
// takes /tmp/velt-<uid> first (here: a file in its place) changes nothing.
TEST(SingleInstance, FallbackFolderIsInTheUsersOwnCache) {
  const fs::path cache = fresh_dir("cache");
  const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* old_cache = std::getenv("XDG_CACHE_HOME");
  const std::string saved_runtime = old_runtime ? old_runtime : "", saved_cache = old_cache ? old_cache : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const fs::path squatted = "/tmp/velt-" + std::to_string(::getuid());
  const bool placed = !fs::exists(squatted) && std::ofstream(squatted).good();

  const fs::path dir = runtime_dir();
  EXPECT_EQ(dir, cache / "velt-run");
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(runtime_dir(), dir);  // found again by the next launch
  auto first = SingleInstance::acquire(dir, "app.velt.test", {{}, "/"});
  EXPECT_TRUE(first);
  first.reset();
  // A folder there that others may write to is refused, not used.
  ::chmod(dir.c_str(), 0755);
  EXPECT_THROW(runtime_dir(), std::runtime_error);

  if (placed) fs::remove(squatted);
  if (old_runtime) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  if (old_cache) {
    ::setenv("XDG_CACHE_HOME", saved_cache.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
  fs::remove_all(cache);
}

TEST(SingleInstance, RuntimeFolderMustBePrivate) {
  const fs::path dir = fresh_dir("runtime");
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  EXPECT_EQ(runtime_dir(), dir);
  ::chmod(dir.c_str(), 0777);
  EXPECT_THROW(runtime_dir(), std::runtime_error);
  if (old) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velt::host::linux_shell
