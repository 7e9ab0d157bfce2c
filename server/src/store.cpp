#include "store.h"

#include <cstring>

namespace velt::server {
namespace {

// Each entry moves the schema one version up; the database's user_version says how many
// have run. Entries are never edited once released, only appended.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE,
  root_key BLOB NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE devices(
  device_key BLOB PRIMARY KEY,
  mailbox BLOB NOT NULL UNIQUE,
  account_id INTEGER REFERENCES accounts(id),
  status INTEGER NOT NULL,
  certificate BLOB,
  label TEXT NOT NULL DEFAULT '',
  link_key BLOB,
  linked_bundle BLOB,
  pending_since INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL);
CREATE INDEX devices_account ON devices(account_id, status);
CREATE TABLE email_codes(
  email TEXT PRIMARY KEY,
  login INTEGER NOT NULL,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  expires INTEGER NOT NULL,
  attempts INTEGER NOT NULL);
CREATE TABLE invites(
  code TEXT PRIMARY KEY,
  used_by INTEGER REFERENCES accounts(id));
CREATE TABLE key_packages(
  id INTEGER PRIMARY KEY,
  device_key BLOB NOT NULL,
  data BLOB NOT NULL);
CREATE INDEX key_packages_device ON key_packages(device_key, id);
CREATE TABLE send_tokens(
  mailbox BLOB NOT NULL,
  hash BLOB NOT NULL,
  PRIMARY KEY(mailbox, hash)) WITHOUT ROWID;
CREATE TABLE deliveries(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  mailbox BLOB NOT NULL,
  intake INTEGER NOT NULL,
  payload BLOB NOT NULL,
  created INTEGER NOT NULL);
CREATE INDEX deliveries_mailbox ON deliveries(mailbox, id);
CREATE TABLE epoch_claims(
  grp BLOB NOT NULL,
  epoch INTEGER NOT NULL,
  holder BLOB NOT NULL,
  created INTEGER NOT NULL,
  PRIMARY KEY(grp, epoch)) WITHOUT ROWID;
CREATE INDEX epoch_claims_created ON epoch_claims(created);
CREATE TABLE backup_pieces(
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  version INTEGER NOT NULL,
  idx INTEGER NOT NULL,
  total INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(account_id, version, idx)) WITHOUT ROWID;
)sql",
    R"sql(
CREATE TABLE blobs(
  id BLOB PRIMARY KEY,
  device_key BLOB NOT NULL,
  size INTEGER NOT NULL,
  chunks INTEGER NOT NULL,
  keep_days INTEGER,
  created INTEGER NOT NULL,
  expires INTEGER);
CREATE INDEX blobs_expires ON blobs(expires);
CREATE TABLE blob_chunks(
  blob BLOB NOT NULL REFERENCES blobs(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(blob, idx)) WITHOUT ROWID;
)sql",
    R"sql(
ALTER TABLE devices ADD COLUMN push_endpoint TEXT;
ALTER TABLE devices ADD COLUMN push_last INTEGER NOT NULL DEFAULT 0;
)sql",
    R"sql(
ALTER TABLE accounts ADD COLUMN banned INTEGER NOT NULL DEFAULT 0;
CREATE TABLE posts(
  id BLOB PRIMARY KEY,
  seq INTEGER NOT NULL,
  author_id INTEGER NOT NULL REFERENCES accounts(id),
  kind INTEGER NOT NULL,
  object BLOB NOT NULL,
  created INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0);
CREATE INDEX posts_author ON posts(author_id, seq);
CREATE INDEX posts_seq ON posts(seq);
CREATE VIRTUAL TABLE posts_fts USING fts5(text);
CREATE TABLE events(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  kind INTEGER NOT NULL,
  post BLOB NOT NULL,
  actor TEXT NOT NULL);
CREATE TABLE likes(
  post BLOB NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  at INTEGER NOT NULL,
  PRIMARY KEY(post, account_id)) WITHOUT ROWID;
CREATE TABLE profiles(
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id),
  updated INTEGER NOT NULL,
  display_name TEXT NOT NULL,
  object BLOB NOT NULL);
CREATE TABLE reports(
  post BLOB NOT NULL,
  reason INTEGER NOT NULL,
  at INTEGER NOT NULL);
CREATE INDEX reports_post ON reports(post);
)sql",
};

Key32 to_key32(const Bytes& b) {
  Key32 k{};
  if (b.size() == 32) std::memcpy(k.data(), b.data(), 32);
  return k;
}

constexpr const char* kDeviceColumns =
    "device_key, mailbox, account_id, status, certificate, label, link_key, linked_bundle, "
    "pending_since, push_endpoint, push_last";

Device read_device(Stmt& s) {
  Device d;
  d.key = s.blob(0);
  d.mailbox = to_key32(s.blob(1));
  if (!s.is_null(2)) d.account = s.i64(2);
  d.status = static_cast<DeviceStatus>(s.i64(3));
  d.certificate = s.blob(4);
  d.label = s.text(5);
  d.link_key = s.blob(6);
  if (!s.is_null(7)) d.linked_bundle = s.blob(7);
  d.pending_since = s.i64(8);
  if (!s.is_null(9)) d.push_endpoint = s.text(9);
  d.push_last = s.i64(10);
  return d;
}

std::optional<Device> one_device(Stmt& s) {
  std::optional<Device> d;
  if (s.step()) d = read_device(s);
  s.done();
  return d;
}

std::optional<Account> one_account(Stmt& s) {
  std::optional<Account> a;
  if (s.step()) a = Account{s.i64(0), s.text(1), s.text(2), s.blob(3)};
  s.done();
  return a;
}

std::int64_t one_int(Stmt& s) {
  std::int64_t v = s.step() ? s.i64(0) : 0;
  s.done();
  return v;
}

}  // namespace

Store::Store(const std::string& path, bool full_sync) : db_(path, full_sync) { migrate(); }

void Store::migrate() {
  const int latest = static_cast<int>(std::size(kMigrations));
  int version = db_.user_version();
  if (version > latest)
    throw DbError("the database was written by a newer server (schema " +
                  std::to_string(version) + ")");
  for (; version < latest; ++version) {
    db_.transaction([&] {
      db_.exec(kMigrations[version]);
      // PRAGMA takes no parameters; the value is our own loop counter, not input.
      db_.exec(("PRAGMA user_version=" + std::to_string(version + 1)).c_str());
    });
  }
}

// Devices

std::optional<Device> Store::device(ByteView key) {
  static const std::string q =
      std::string("SELECT ") + kDeviceColumns + " FROM devices WHERE device_key=?1";
  return one_device(db_.sql(q.c_str()).bind(key));
}

std::optional<Device> Store::device_by_mailbox(ByteView mailbox) {
  static const std::string q =
      std::string("SELECT ") + kDeviceColumns + " FROM devices WHERE mailbox=?1";
  return one_device(db_.sql(q.c_str()).bind(mailbox));
}

void Store::add_device(ByteView key, ByteView mailbox, std::int64_t now) {
  db_.sql("INSERT INTO devices(device_key, mailbox, status, created) VALUES(?1, ?2, 0, ?3)")
      .bind(key, mailbox, now)
      .run();
}

void Store::set_device_active(ByteView key, std::int64_t account, ByteView certificate,
                              std::string_view label) {
  db_.sql("UPDATE devices SET account_id=?2, status=2, certificate=?3, label=?4, link_key=NULL "
          "WHERE device_key=?1")
      .bind(key, account, certificate, label)
      .run();
}

void Store::set_device_pending(ByteView key, std::int64_t account, ByteView link_key,
                               std::string_view label, std::int64_t now) {
  db_.sql("UPDATE devices SET account_id=?2, status=1, link_key=?3, label=?4, "
          "pending_since=?5, linked_bundle=NULL WHERE device_key=?1")
      .bind(key, account, link_key, label, now)
      .run();
}

void Store::set_device_fresh(ByteView key) {
  db_.sql("UPDATE devices SET account_id=NULL, status=0, link_key=NULL, linked_bundle=NULL, "
          "certificate=NULL WHERE device_key=?1")
      .bind(key)
      .run();
}

void Store::set_device_revoked(ByteView key) {
  db_.sql("UPDATE devices SET status=3, link_key=NULL, linked_bundle=NULL WHERE device_key=?1")
      .bind(key)
      .run();
  drop_key_packages(key);
}

void Store::set_linked_bundle(ByteView key, const std::optional<Bytes>& bundle) {
  db_.sql("UPDATE devices SET linked_bundle=?2 WHERE device_key=?1").bind(key, bundle).run();
}

void Store::set_push_endpoint(ByteView key, const std::optional<std::string>& endpoint) {
  db_.sql("UPDATE devices SET push_endpoint=?2, push_last=0 WHERE device_key=?1")
      .bind(key, endpoint)
      .run();
}

void Store::set_push_last(ByteView key, std::int64_t when) {
  db_.sql("UPDATE devices SET push_last=?2 WHERE device_key=?1").bind(key, when).run();
}

std::vector<Device> Store::devices_of(std::int64_t account, DeviceStatus status) {
  static const std::string q = std::string("SELECT ") + kDeviceColumns +
                               " FROM devices WHERE account_id=?1 AND status=?2 ORDER BY created";
  Stmt& s = db_.sql(q.c_str()).bind(account, static_cast<int>(status));
  std::vector<Device> out;
  while (s.step()) out.push_back(read_device(s));
  return out;
}

// Accounts

std::optional<Account> Store::account(std::int64_t id) {
  return one_account(
      db_.sql("SELECT id, username, email, root_key FROM accounts WHERE id=?1").bind(id));
}

std::optional<Account> Store::account_by_name(std::string_view username) {
  return one_account(
      db_.sql("SELECT id, username, email, root_key FROM accounts WHERE username=?1")
          .bind(username));
}

std::optional<Account> Store::account_by_email(std::string_view email) {
  return one_account(
      db_.sql("SELECT id, username, email, root_key FROM accounts WHERE email=?1").bind(email));
}

std::int64_t Store::add_account(std::string_view username, std::string_view email,
                                ByteView root_key, std::int64_t now) {
  db_.sql("INSERT INTO accounts(username, email, root_key, created) VALUES(?1, ?2, ?3, ?4)")
      .bind(username, email, root_key, now)
      .run();
  return db_.last_id();
}

// E-mail codes

void Store::put_email_code(std::string_view email, const EmailCode& c) {
  db_.sql("INSERT OR REPLACE INTO email_codes(email, login, salt, hash, expires, attempts) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(email, c.login, c.salt, c.hash, c.expires, c.attempts)
      .run();
}

std::optional<EmailCode> Store::email_code(std::string_view email) {
  Stmt& s = db_.sql("SELECT login, salt, hash, expires, attempts FROM email_codes WHERE email=?1")
                .bind(email);
  std::optional<EmailCode> c;
  if (s.step())
    c = EmailCode{s.i64(0) != 0, s.blob(1), s.blob(2), s.i64(3), static_cast<int>(s.i64(4))};
  s.done();
  return c;
}

void Store::count_email_attempt(std::string_view email) {
  db_.sql("UPDATE email_codes SET attempts=attempts+1 WHERE email=?1").bind(email).run();
}

void Store::drop_email_code(std::string_view email) {
  db_.sql("DELETE FROM email_codes WHERE email=?1").bind(email).run();
}

// Invites

void Store::add_invite(std::string_view code) {
  db_.sql("INSERT OR IGNORE INTO invites(code) VALUES(?1)").bind(code).run();
}

bool Store::use_invite(std::string_view code, std::int64_t account) {
  db_.sql("UPDATE invites SET used_by=?2 WHERE code=?1 AND used_by IS NULL")
      .bind(code, account)
      .run();
  return db_.changes() == 1;
}

// Key packages

std::int64_t Store::key_package_count(ByteView device) {
  return one_int(db_.sql("SELECT count(*) FROM key_packages WHERE device_key=?1").bind(device));
}

void Store::add_key_package(ByteView device, ByteView data) {
  db_.sql("INSERT INTO key_packages(device_key, data) VALUES(?1, ?2)").bind(device, data).run();
}

std::optional<Bytes> Store::take_key_package(ByteView device, std::size_t room) {
  Stmt& s = db_.sql("SELECT id, data FROM key_packages WHERE device_key=?1 ORDER BY id LIMIT 1")
                .bind(device);
  if (!s.step()) {
    s.done();
    return std::nullopt;
  }
  std::int64_t id = s.i64(0);
  Bytes data = s.blob(1);
  s.done();
  if (data.size() > room) return std::nullopt;
  db_.sql("DELETE FROM key_packages WHERE id=?1").bind(id).run();
  return data;
}

void Store::drop_key_packages(ByteView device) {
  db_.sql("DELETE FROM key_packages WHERE device_key=?1").bind(device).run();
}

// Send tokens

std::int64_t Store::send_token_count(ByteView mailbox) {
  return one_int(db_.sql("SELECT count(*) FROM send_tokens WHERE mailbox=?1").bind(mailbox));
}

void Store::add_send_token(ByteView mailbox, ByteView hash) {
  db_.sql("INSERT OR IGNORE INTO send_tokens(mailbox, hash) VALUES(?1, ?2)")
      .bind(mailbox, hash)
      .run();
}

void Store::drop_send_token(ByteView mailbox, ByteView hash) {
  db_.sql("DELETE FROM send_tokens WHERE mailbox=?1 AND hash=?2").bind(mailbox, hash).run();
}

bool Store::has_send_token(ByteView mailbox, ByteView hash) {
  return one_int(db_.sql("SELECT count(*) FROM send_tokens WHERE mailbox=?1 AND hash=?2")
                     .bind(mailbox, hash)) > 0;
}

// Deliveries

std::int64_t Store::add_delivery(ByteView mailbox, bool intake, ByteView payload,
                                 std::int64_t now) {
  db_.sql("INSERT INTO deliveries(mailbox, intake, payload, created) VALUES(?1, ?2, ?3, ?4)")
      .bind(mailbox, intake, payload, now)
      .run();
  return db_.last_id();
}

std::int64_t Store::delivery_count(ByteView mailbox, bool intake) {
  return one_int(db_.sql("SELECT count(*) FROM deliveries WHERE mailbox=?1 AND intake=?2")
                     .bind(mailbox, intake));
}

std::vector<Delivery> Store::deliveries_after(ByteView mailbox, std::int64_t after, int limit) {
  Stmt& s = db_.sql("SELECT id, intake, payload FROM deliveries WHERE mailbox=?1 AND id>?2 "
                    "ORDER BY id LIMIT ?3")
                .bind(mailbox, after, limit);
  std::vector<Delivery> out;
  while (s.step()) out.push_back(Delivery{s.i64(0), s.i64(1) != 0, s.blob(2)});
  return out;
}

void Store::ack_delivery(ByteView mailbox, std::int64_t id) {
  db_.sql("DELETE FROM deliveries WHERE id=?1 AND mailbox=?2").bind(id, mailbox).run();
}

// Epoch claims

ClaimResult Store::claim_epoch(ByteView group, std::uint64_t epoch, ByteView holder,
                               std::int64_t now) {
  // Epochs are stored by their bit pattern: only equality matters for a claim.
  auto e = static_cast<std::int64_t>(epoch);
  db_.sql("INSERT OR IGNORE INTO epoch_claims(grp, epoch, holder, created) VALUES(?1, ?2, ?3, ?4)")
      .bind(group, e, holder, now)
      .run();
  if (db_.changes() == 1) return ClaimResult::granted;
  Stmt& s = db_.sql("SELECT holder FROM epoch_claims WHERE grp=?1 AND epoch=?2").bind(group, e);
  Bytes current = s.step() ? s.blob(0) : Bytes{};
  s.done();
  return current == Bytes(holder.begin(), holder.end()) ? ClaimResult::held : ClaimResult::taken;
}

void Store::prune_claims(std::int64_t older_than) {
  db_.sql("DELETE FROM epoch_claims WHERE created<?1").bind(older_than).run();
}

// Backups

void Store::put_backup_piece(std::int64_t account, std::uint64_t version, std::uint32_t index,
                             std::uint32_t total, ByteView data) {
  auto v = static_cast<std::int64_t>(version);
  // A piece that disagrees on the piece count starts that version over.
  db_.sql("DELETE FROM backup_pieces WHERE account_id=?1 AND version=?2 AND total<>?3")
      .bind(account, v, total)
      .run();
  // At most one upload in progress besides the complete backup: a new version drops the
  // unfinished ones.
  db_.sql("DELETE FROM backup_pieces WHERE account_id=?1 AND version<>?2 AND version NOT IN "
          "(SELECT version FROM backup_pieces WHERE account_id=?1 GROUP BY version "
          "HAVING count(*)=max(total))")
      .bind(account, v)
      .run();
  db_.sql("INSERT OR REPLACE INTO backup_pieces(account_id, version, idx, total, data) "
          "VALUES(?1, ?2, ?3, ?4, ?5)")
      .bind(account, v, index, total, data)
      .run();
  std::int64_t have = one_int(
      db_.sql("SELECT count(*) FROM backup_pieces WHERE account_id=?1 AND version=?2")
          .bind(account, v));
  // Complete: the last upload to complete is the backup, whatever its version number (a
  // device whose clock runs ahead must not freeze the backup of every other device).
  if (have == static_cast<std::int64_t>(total))
    db_.sql("DELETE FROM backup_pieces WHERE account_id=?1 AND version<>?2").bind(account, v).run();
}

std::optional<BackupPiece> Store::backup_piece(std::int64_t account, std::uint32_t index) {
  Stmt& s = db_.sql("SELECT version, max(total) FROM backup_pieces WHERE account_id=?1 "
                    "GROUP BY version HAVING count(*)=max(total) ORDER BY version DESC LIMIT 1")
                .bind(account);
  if (!s.step()) {
    s.done();
    return std::nullopt;
  }
  std::int64_t version = s.i64(0);
  auto total = static_cast<std::uint32_t>(s.i64(1));
  s.done();
  if (index >= total) return std::nullopt;
  Stmt& p = db_.sql("SELECT data FROM backup_pieces WHERE account_id=?1 AND version=?2 AND idx=?3")
                .bind(account, version, index);
  std::optional<BackupPiece> out;
  if (p.step()) out = BackupPiece{static_cast<std::uint64_t>(version), total, p.blob(0)};
  p.done();
  return out;
}

// Blobs

void Store::add_blob(ByteView id, ByteView device, std::uint32_t size, std::uint32_t chunks,
                     std::optional<int> keep_days, std::int64_t now) {
  db_.sql("INSERT INTO blobs(id, device_key, size, chunks, keep_days, created) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(id, device, size, chunks, keep_days, now)
      .run();
}

std::optional<Blob> Store::blob(ByteView id, std::int64_t now) {
  Stmt& s = db_.sql("SELECT device_key, size, chunks, keep_days, expires, "
                    "(SELECT count(*) FROM blob_chunks WHERE blob=?1), "
                    "(SELECT coalesce(sum(length(data)), 0) FROM blob_chunks WHERE blob=?1) "
                    "FROM blobs WHERE id=?1 AND (expires IS NULL OR expires>?2)")
                .bind(id, now);
  std::optional<Blob> b;
  if (s.step()) {
    b = Blob{};
    b->device_key = s.blob(0);
    b->size = static_cast<std::uint32_t>(s.i64(1));
    b->chunks = static_cast<std::uint32_t>(s.i64(2));
    if (!s.is_null(3)) b->keep_days = static_cast<int>(s.i64(3));
    b->stored_chunks = static_cast<std::uint32_t>(s.i64(5));
    b->stored_bytes = static_cast<std::uint64_t>(s.i64(6));
  }
  s.done();
  return b;
}

std::optional<Bytes> Store::blob_chunk_data(ByteView id, std::uint32_t index) {
  Stmt& s = db_.sql("SELECT data FROM blob_chunks WHERE blob=?1 AND idx=?2").bind(id, index);
  std::optional<Bytes> d;
  if (s.step()) d = s.blob(0);
  s.done();
  return d;
}

void Store::put_blob_chunk(ByteView id, std::uint32_t index, ByteView data, std::int64_t now) {
  db_.sql("INSERT OR REPLACE INTO blob_chunks(blob, idx, data) VALUES(?1, ?2, ?3)")
      .bind(id, index, data)
      .run();
  // The upload is complete with its last chunk: a kept blob's days count from then.
  db_.sql("UPDATE blobs SET expires=?2 + keep_days * 86400000 WHERE id=?1 AND keep_days IS NOT "
          "NULL AND chunks=(SELECT count(*) FROM blob_chunks WHERE blob=?1)")
      .bind(id, now)
      .run();
}

void Store::prune_blobs(std::int64_t now, std::int64_t unfinished_before) {
  db_.sql("DELETE FROM blobs WHERE expires IS NOT NULL AND expires<=?1").bind(now).run();
  db_.sql("DELETE FROM blobs WHERE created<?1 AND chunks>(SELECT count(*) FROM blob_chunks "
          "WHERE blob=blobs.id)")
      .bind(unfinished_before)
      .run();
}

}  // namespace velt::server
