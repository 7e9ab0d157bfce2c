// One running host per user on Linux: the first process holds a lock file and listens on
// a Unix socket beside it; a later launch connects, hands over its arguments and working
// directory, and ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velt::host::linux_shell {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // A hand-over is at most this long, and the running copy waits at most `read_deadline`
  // for all of it; a later launch gives up after `hand_over_deadline` in all.
  static constexpr std::size_t max_message = 16 * 1024;
  static constexpr std::chrono::milliseconds read_deadline{1000};
  static constexpr std::chrono::milliseconds hand_over_deadline{4000};

  // Becomes the running instance for `name` in `dir`, or hands `handover` to the one
  // already running and returns nullptr. Throws when neither works within
  // `hand_over_deadline` ("another instance holds the lock but does not answer").
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& dir, const std::string& name,
                                                 const Handover& handover,
                                                 std::chrono::milliseconds deadline = hand_over_deadline);

  // The listening socket, to watch for readability in the event loop.
  int listen_fd() const { return listen_fd_; }

  // Takes one waiting connection without blocking: its descriptor (the caller owns it), or
  // -1 when none is waiting or it comes from another user.
  int accept_peer();

  // Reads one hand-over from an accepted connection, answers it and closes it. Gives up
  // (false) when the whole message has not arrived by `deadline`, is longer than
  // `max_message` or is malformed. It blocks up to `deadline`: the event loop runs it on
  // another thread.
  static bool read_handover(int fd, Handover& out, std::chrono::milliseconds deadline = read_deadline);

  // accept_peer and read_handover on the calling thread.
  bool accept_one(Handover& out);

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
};

// $XDG_RUNTIME_DIR, or without one (root, some minimal sessions) the folder "velt-run" in
// this user's cache folder ($XDG_CACHE_HOME or ~/.cache), which no other user can create
// first. Throws when the folder is not a private folder of this user.
std::filesystem::path runtime_dir();

}  // namespace velt::host::linux_shell
