// Everything the server keeps, in one SQLite file or in one PostgreSQL database that several
// servers may share. Each method is one consistent step; the service wraps the steps of one
// request in a single transaction (Store::transaction), which PostgreSQL runs serializable
// and may run more than once (see Db::transaction).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "db.h"

namespace velt::server {

using Key32 = std::array<std::uint8_t, 32>;

enum class DeviceStatus : int { fresh = 0, pending = 1, active = 2, revoked = 3 };

struct Device {
  Bytes key;
  Key32 mailbox{};
  std::optional<std::int64_t> account;
  DeviceStatus status = DeviceStatus::fresh;
  Bytes certificate;
  std::string label;
  Bytes link_key;
  std::optional<Bytes> linked_bundle;  // waiting to reach the device after an approval
  std::int64_t pending_since = 0;
  std::optional<std::string> push_endpoint;
  std::int64_t push_last = 0;  // when the last push went to the endpoint
};

struct Account {
  std::int64_t id = 0;
  std::string username;
  std::string email;
  Bytes root_key;
};

struct EmailCode {
  bool login = false;
  Bytes salt;
  Bytes hash;
  std::int64_t expires = 0;
  int attempts = 0;
};

struct Delivery {
  std::int64_t id = 0;
  bool intake = false;
  Bytes payload;
};

struct BackupPiece {
  std::uint64_t version = 0;
  std::uint32_t total = 0;
  Bytes data;
};

struct Blob {
  Bytes device_key;  // the uploading device
  std::uint32_t size = 0;
  std::uint32_t chunks = 0;
  std::optional<int> keep_days;
  std::uint32_t stored_chunks = 0;
  std::uint64_t stored_bytes = 0;
};

struct PostRow {
  Bytes id;
  std::int64_t seq = 0;
  std::int64_t author = 0;
  int kind = 0;  // signed object kind: post or circle post
  Bytes object;  // the signed object in its wire encoding
  bool deleted = false;
  bool hidden = false;
};

struct EventRow {
  std::int64_t seq = 0;
  int kind = 0;  // feed event kind
  Bytes post;
  std::string actor;
  std::optional<Bytes> object;  // posts and circle posts still visible
};

struct ReportRow {
  Bytes post;
  std::string author;
  std::int64_t count = 0;
  std::vector<int> reasons;
  std::int64_t last = 0;
  std::optional<Bytes> object;
};

enum class ClaimResult { granted, held, taken };

class Store {
 public:
  // `spec` is a database file path or a postgresql:// URL.
  explicit Store(const std::string& spec, bool full_sync = false);
  ~Store();

  Db& db() { return *db_; }
  bool postgres() const { return db_->engine() == Db::Engine::postgres; }
  template <class F>
  auto transaction(F&& f) { return db_->transaction(std::forward<F>(f)); }

  // Devices
  std::optional<Device> device(ByteView key);
  std::optional<Device> device_by_mailbox(ByteView mailbox);
  // Records a device the first time it authenticates; its mailbox is bound to it for good.
  void add_device(ByteView key, ByteView mailbox, std::int64_t now);
  void set_device_active(ByteView key, std::int64_t account, ByteView certificate,
                         std::string_view label);
  void set_device_pending(ByteView key, std::int64_t account, ByteView link_key,
                          std::string_view label, std::int64_t now);
  void set_device_fresh(ByteView key);
  void set_device_revoked(ByteView key);
  void set_linked_bundle(ByteView key, const std::optional<Bytes>& bundle);
  std::vector<Device> devices_of(std::int64_t account, DeviceStatus status);
  void set_push_endpoint(ByteView key, const std::optional<std::string>& endpoint);
  void set_push_last(ByteView key, std::int64_t when);

  // Accounts
  std::optional<Account> account(std::int64_t id);
  std::optional<Account> account_by_name(std::string_view username);
  std::optional<Account> account_by_email(std::string_view email);
  std::int64_t add_account(std::string_view username, std::string_view email, ByteView root_key,
                           std::int64_t now);

  // E-mail codes, one live code per address
  void put_email_code(std::string_view email, const EmailCode& code);
  std::optional<EmailCode> email_code(std::string_view email);
  void count_email_attempt(std::string_view email);
  void drop_email_code(std::string_view email);

  // Invite codes: each admits one sign-up.
  void add_invite(std::string_view code);
  bool use_invite(std::string_view code, std::int64_t account);

  // Key packages, handed out oldest first and each only once
  std::int64_t key_package_count(ByteView device);
  void add_key_package(ByteView device, ByteView data);
  // The oldest package, unless it is longer than `room` bytes (then it stays).
  std::optional<Bytes> take_key_package(ByteView device, std::size_t room = SIZE_MAX);
  void drop_key_packages(ByteView device);

  // Send tokens (hashes only)
  std::int64_t send_token_count(ByteView mailbox);
  void add_send_token(ByteView mailbox, ByteView hash);
  void drop_send_token(ByteView mailbox, ByteView hash);
  bool has_send_token(ByteView mailbox, ByteView hash);

  // Deliveries, kept until acknowledged
  std::int64_t add_delivery(ByteView mailbox, bool intake, ByteView payload, std::int64_t now);
  std::int64_t delivery_count(ByteView mailbox, bool intake);
  std::int64_t delivery_bytes(ByteView mailbox);
  std::vector<Delivery> deliveries_after(ByteView mailbox, std::int64_t after, int limit);
  void ack_delivery(ByteView mailbox, std::int64_t id);

  // Epoch claims: the first holder of (group, epoch) keeps it
  ClaimResult claim_epoch(ByteView group, std::uint64_t epoch, ByteView holder, std::int64_t now);
  void prune_claims(std::int64_t older_than);

  // Backups: pieces under a version; the last version to complete is the backup
  void put_backup_piece(std::int64_t account, std::uint64_t version, std::uint32_t index,
                        std::uint32_t total, ByteView data);
  std::optional<BackupPiece> backup_piece(std::int64_t account, std::uint32_t index);

  // Blobs: chunks stored as they are put; an expired blob is gone for every read.
  void add_blob(ByteView id, ByteView device, std::uint32_t size, std::uint32_t chunks,
                std::optional<int> keep_days, std::int64_t now);
  std::optional<Blob> blob(ByteView id, std::int64_t now);
  std::optional<Bytes> blob_chunk_data(ByteView id, std::uint32_t index);
  // The stored length of one chunk, without reading it.
  std::optional<std::uint64_t> blob_chunk_size(ByteView id, std::uint32_t index);
  void put_blob_chunk(ByteView id, std::uint32_t index, ByteView data, std::int64_t now);
  // The public feed (feed_store.cpp)
  bool banned(std::int64_t account);
  void ban(std::int64_t account);
  std::optional<PostRow> post(ByteView id);
  void add_post(const PostRow& p, std::string_view text, std::int64_t created);
  void set_post_deleted(ByteView id);
  void set_post_hidden(ByteView id);
  std::vector<Bytes> visible_posts_of(std::int64_t author);
  std::int64_t add_event(int kind, ByteView post, std::string_view actor);
  std::int64_t feed_head();
  std::vector<EventRow> events_after(std::int64_t cursor, int limit);
  bool add_like(ByteView post, std::int64_t account, std::int64_t at);
  bool drop_like(ByteView post, std::int64_t account);
  std::vector<std::string> likers(ByteView post, int limit);
  std::vector<std::pair<std::int64_t, Bytes>> author_posts(std::int64_t author,
                                                           std::int64_t before, int limit);
  // Posts holding every word of `query` (its first 16 words; no operators).
  std::vector<std::pair<std::int64_t, Bytes>> search_posts(std::string_view query,
                                                           std::int64_t before, int limit);
  std::optional<std::pair<std::int64_t, Bytes>> profile(std::int64_t account);
  void put_profile(std::int64_t account, std::int64_t updated, std::string_view display_name,
                   ByteView object);
  std::vector<std::pair<std::string, std::string>> people(std::string_view query, int limit);
  void add_report(ByteView post, int reason, std::int64_t at);
  std::vector<ReportRow> report_queue(int limit);
  void drop_reports(ByteView post);

  // Drops expired blobs and uploads started before `unfinished_before` that never completed.
  void prune_blobs(std::int64_t now, std::int64_t unfinished_before);
  // The declared sizes of the account's blobs that have not expired.
  std::int64_t account_blob_bytes(std::int64_t account, std::int64_t now);

  // Rate limits kept in the database, for servers sharing it: takes up to `want` tokens
  // from the bucket (`rate` per second, holding at most `burst`), in a transaction of its
  // own, and returns how many it got.
  int lease_tokens(std::string_view bucket, std::int64_t now, double rate, double burst,
                   int want);
  void prune_rate_buckets(std::int64_t older_than);

  // Messages between the servers on one PostgreSQL database (nothing with SQLite, whose
  // server is alone). Made inside a transaction, a message goes out when it commits.
  void announce(std::string_view message);
  // Starts listening; announcement_fd() is then readable whenever messages may be waiting.
  void listen();
  int announcement_fd() const;
  // Every message since the last call, our own included. `lost` is set when the listening
  // connection broke: messages may have been missed.
  std::vector<std::string> take_announcements(bool& lost);

 private:
  void migrate();
  void drop_post_text(ByteView id);
  std::unique_ptr<Db> db_;
};

}  // namespace velt::server
