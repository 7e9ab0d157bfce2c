// A test peer for the server: starts the real binary on 127.0.0.1, talks to it over real
// WebSockets with frames built by the core's codec, and signs like a device would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

#include "crypto/bytes.h"
#include "frames/server_frame.h"
#include "test_db.h"

namespace velt::test {

using namespace std::chrono_literals;
using Key32 = std::array<std::uint8_t, 32>;

// The server binary on a free port with its own database, stopped when this goes away.
class ServerProcess {
 public:
  ServerProcess(std::string db, std::vector<std::string> extra = {});
  ~ServerProcess();
  void start();
  // SIGKILL: no chance to flush anything, as in a crash.
  void kill();
  void stop();
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& db() const { return db_; }

 private:
  std::string db_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A fresh temporary folder, removed afterwards.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
};


// A device's Ed25519 key pair.
struct SigningKey {
  SigningKey();                         // random
  explicit SigningKey(const Key32& seed);
  Bytes sign(ByteView message) const;
  Key32 seed;
  Bytes public_key;
};

// Builds one client frame for the request number it is given.
using Build = std::function<Bytes(std::uint32_t)>;

class WsClient {
 public:
  explicit WsClient(std::uint16_t port);
  ~WsClient();
  // The next frame that is not a reply to a request of ours, within the timeout, as the
  // core's decoder reads it.
  std::optional<frames::ServerFrame> next_push(std::chrono::milliseconds timeout = 5s);
  // Sends a request with the next request number and waits for its reply; throws when
  // none comes within 10 s.
  frames::Reply call(const Build& build);
  // Sends a request and returns the next message undecoded; for a socket that gets nothing
  // but replies (benchmarks that measure the server, not the decoder).
  Bytes call_raw(const Build& build);
  // Sends raw bytes as one binary message (for malformed input).
  void send_raw(const Bytes& message);
  // True once the server has closed the socket, within the timeout (frames that came
  // before the close are kept for next_push).
  bool wait_closed(std::chrono::milliseconds timeout = 5s);
  std::uint32_t next_request_number() const { return next_; }
  const Key32& challenge() const { return challenge_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<frames::ServerFrame> next_frame(std::chrono::milliseconds timeout);
  std::deque<frames::ServerFrame> pushes_;
  std::uint32_t next_ = 1;
  Key32 challenge_{};
};

// The server binary run to its exit (for start-up failures): the exit status and what it
// wrote to stderr. With `as_nobody` (when run as root) it runs as the user nobody.
std::pair<int, std::string> run_server_to_exit(const std::vector<std::string>& args,
                                               bool as_nobody = false);

// GET on the server; returns the status and the body.
std::pair<int, std::string> http_get(std::uint16_t port, const std::string& target,
                                     std::string* content_type = nullptr);

Key32 random_key32();
Bytes concat(std::initializer_list<ByteView> parts);
// "velt-device-v1" / "velt-revoke-v1" ‖ u8 length ‖ username ‖ key
Bytes name_bound(std::string_view label, std::string_view username, ByteView key);
Key32 sha256(ByteView data);

// The decoded frame as T, or a test failure naming what came instead.
template <class T>
const T& as(const std::optional<frames::ServerFrame>& f) {
  if (!f) throw std::runtime_error("no frame arrived");
  if (!std::holds_alternative<T>(*f))
    throw std::runtime_error("another kind of frame arrived: index " + std::to_string(f->index()));
  return std::get<T>(*f);
}

}  // namespace velt::test
