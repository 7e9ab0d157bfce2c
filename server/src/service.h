// The protocol's behaviour: one call per received message, independent of the network
// library. Every request gets exactly one reply; state changes of a request are one
// transaction; frames for other sockets go out only once that transaction has committed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/reader.h"
#include "config.h"
#include "mail.h"
#include "protocol.h"
#include "push.h"
#include "rate_limit.h"
#include "store.h"

namespace velt::server {

// One WebSocket as the service sees it.
class Link {
 public:
  virtual ~Link() = default;
  virtual void send(Bytes frame) = 0;
  // Frames handed to send() that have not been written yet.
  virtual std::size_t queued() const = 0;
  // Closes the socket once the frames already handed to send() are written.
  virtual void close() = 0;
  // The socket has authenticated as a device (it leaves the unauthenticated share).
  virtual void authenticated() {}
  // Keeps the socket's object alive for a reply that comes later (after e-mail went out).
  virtual std::shared_ptr<Link> keep() = 0;
};

struct Session {
  Link* link = nullptr;
  std::string address;  // the peer's address key (addresses.h), for the per-address limits
  Key32 challenge{};
  bool authed = false;
  Bytes device_key;
  Key32 mailbox{};
  std::int64_t delivered_upto = 0;  // deliveries up to this id went out on this socket
  bool backlog = false;             // more deliveries may be waiting beyond delivered_upto
  TokenBucket bucket;
  TokenBucket chunk_bucket;  // blob chunks put and fetched
};

// Where slow work runs. The service itself runs on one thread, one request at a time;
// e-mail (an SMTP relay may take seconds) goes to `mail` and comes back through `service`.
// Unset, both run the job at once, on the calling thread.
struct Workers {
  std::function<void(std::function<void()>)> mail;
  std::function<void(std::function<void()>)> service;
};

class Service {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since 1970
  Service(Store& store, Mailer& mailer, const Config& config, Clock clock = {});

  // A new socket: greets it with a fresh challenge.
  void open(Session& s);
  // The socket has gone.
  void close(Session& s);
  // One binary message from the socket. A frame without a request number is dropped; every
  // other gets exactly one reply, an error kind when its fields do not decode.
  void handle(Session& s, ByteView message);
  // The socket's send queue has room again: continue with waiting deliveries.
  void drained(Session& s);

  // Servers sharing one PostgreSQL database tell each other what their sockets must hear:
  // deliveries waiting, frames for a device, a revoked device, a device's home socket
  // moving to another server. announcement_fd() is readable (-1 with SQLite) when
  // announced() has messages to act on.
  int announcement_fd() const { return store_.announcement_fd(); }
  void announced();

  std::int64_t now() const { return clock_(); }
  void set_workers(Workers w) { workers_ = std::move(w); }
  // Push needs both; without them frameVapidKey and frameSetPush answer pushUnavailable.
  void enable_push(const VapidKey* key, Pusher* pusher) {
    vapid_ = key;
    pusher_ = pusher;
  }

 private:
  struct Fail {
    Err err;
  };
  using After = std::vector<std::function<void()>>;
  Bytes dispatch(Session& s, std::uint32_t to, Request kind, codec::Reader& r, After& after);

  Bytes auth(Session& s, std::uint32_t to, codec::Reader& r, After& after);
  Bytes me(Session& s, std::uint32_t to);
  Bytes start_email(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes complete_signup(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes verify_login(Session& s, std::uint32_t to, codec::Reader& r, After& after);
  Bytes approve_link(Session& s, std::uint32_t to, codec::Reader& r, After& after);
  Bytes deny_link(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes recover(Session& s, std::uint32_t to, codec::Reader& r, After& after);
  Bytes revoke_device(Session& s, std::uint32_t to, codec::Reader& r, After& after);
  Bytes lookup(std::uint32_t to, codec::Reader& r);
  Bytes publish_key_packages(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes claim_key_packages(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes send_tokens(Session& s, std::uint32_t to, codec::Reader& r, bool add);
  Bytes send(Session& s, std::uint32_t to, codec::Reader& r, After& after);
  Bytes ack(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes put_backup(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes get_backup(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes claim_epoch(std::uint32_t to, codec::Reader& r);
  Bytes blob_start(Session& s, std::uint32_t to, codec::Reader& r, bool with_keep);
  Bytes blob_put(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes blob_get(std::uint32_t to, codec::Reader& r);
  // The public feed (feed.cpp)
  Bytes publish(Session& s, std::uint32_t to, codec::Reader& r);
  Bytes feed_head(std::uint32_t to);
  Bytes firehose(std::uint32_t to, codec::Reader& r);
  Bytes get_post(std::uint32_t to, codec::Reader& r);
  Bytes author_posts(std::uint32_t to, codec::Reader& r);
  Bytes likers(std::uint32_t to, codec::Reader& r);
  Bytes get_profile(std::uint32_t to, codec::Reader& r);
  Bytes search_posts(std::uint32_t to, codec::Reader& r);
  Bytes search_people(std::uint32_t to, codec::Reader& r);
  Bytes report(std::uint32_t to, codec::Reader& r);
  Bytes admin_queue(Session& s, std::uint32_t to);
  Bytes admin_post(Session& s, std::uint32_t to, codec::Reader& r, bool hide);
  Bytes admin_ban(Session& s, std::uint32_t to, codec::Reader& r);
  Account administrator(Session& s);

  Bytes vapid_key(std::uint32_t to);
  Bytes set_push(Session& s, std::uint32_t to, codec::Reader& r);
  void maybe_push(const Key32& mailbox);

  // The socket's device, refreshed from the store; a revoked one fails with `revoked`.
  Device own_device(Session& s);
  // The socket's device as an active member of its account.
  std::pair<Device, Account> own_account(Session& s);
  // Checks a one-time code in a transaction of its own, so that a wrong guess counts
  // even though the request then fails.
  void check_code(const std::string& email, const std::string& code, bool login);
  std::vector<DeviceEntry> active_entries(std::int64_t account);
  // To the mailbox's home socket, whichever server holds it.
  void push(const Key32& mailbox, Bytes frame);
  void push_here(const Key32& mailbox, Bytes frame);
  void announce(char kind, const Key32& mailbox, ByteView frame = {});
  void end_device(const Device& d);
  void end_here(const Key32& mailbox);
  void pump(Session& s);
  void forget(Session& s);
  void push_link_state(Session& s, const Device& d);

  Store& store_;
  Mailer& mailer_;
  const Config& config_;
  Clock clock_;
  std::map<Key32, Session*> home_;  // each mailbox's current authenticated socket
  std::multimap<Key32, Session*> sockets_;  // every authenticated socket, by mailbox
  Limiter address_limits_;
  Limiter email_limits_;
  Limiter intake_limits_;  // deliveries without a token, by sending address
  Limiter claim_limits_;   // "from <address>" and "of <account id>"
  Limiter upload_limits_;  // KiB sent and uploaded, by address
  std::int64_t free_checked_ = 0;
  long long free_bytes_ = 0;
  std::int64_t last_bucket_prune_ = 0;
  std::string instance_;  // this process among the servers sharing the database
  std::int64_t last_prune_ = 0;
  std::int64_t last_blob_prune_ = 0;
  // Takes `extra` more tokens of the socket's and the address's budgets: a request that
  // carries many items costs as many requests.
  void charge(Session& s, std::size_t items);
  void room_for(Session& s, std::size_t bytes);
  void run_on_service(std::function<void()> f);

  Workers workers_;
  const VapidKey* vapid_ = nullptr;
  Pusher* pusher_ = nullptr;
};

}  // namespace velt::server
