// PostgreSQL through libpq: the engine for several servers on one database. Transactions
// are serializable, so a request sees the database as if it ran alone, and one that
// collided with another server's is run again (Db::transaction). A second connection
// listens for the announcements the servers make to each other (Store::announce).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace velt::server {

class PgDb;

class PgStmt final : public Stmt {
 public:
  PgStmt(PgDb& db, std::string text) : db_(db), text_(std::move(text)) {}
  ~PgStmt() override;

  bool step() override;
  void done() override;
  std::int64_t i64(int col) const override;
  bool is_null(int col) const override;
  Bytes blob(int col) const override;
  std::string text(int col) const override;

 protected:
  void reset(int params) override;
  void put_int(int i, std::int64_t v) override;
  void put_blob(int i, ByteView v) override;
  void put_text(int i, std::string_view v) override;
  void put_null(int i, ValueType t) override;

 private:
  void execute();
  PgDb& db_;
  std::string text_;  // with $1, $2, ... for ?1, ?2, ...
  std::string name_;  // of the prepared statement on the server
  std::uint64_t generation_ = 0;  // the connection it was prepared on
  std::vector<unsigned> prepared_types_;
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
  std::vector<unsigned> types_;
  PGresult* res_ = nullptr;
  int next_ = 0, row_ = -1;
  bool finished_ = false;
};

class PgDb final : public Db {
 public:
  // `url` is a postgresql:// URL; the connection is made at once.
  explicit PgDb(std::string url);
  ~PgDb() override;

  Engine engine() const override { return Engine::postgres; }
  Stmt& sql(const char* text) override;
  void exec(const char* text) override;
  std::int64_t changes() const override { return changes_; }

  // Announcements on `channel` from every connection to this database, including our own.
  void listen(const char* channel);
  // The listening connection's socket: readable when announcements may have arrived.
  int listen_fd() const;
  // The payloads that arrived. `lost` is set when the listening connection broke and was
  // made again: announcements made meanwhile are gone.
  std::vector<std::string> take_announcements(bool& lost);

 private:
  friend class PgStmt;
  PGconn* connect();
  // Before a statement that is not part of an open transaction: a connection the server
  // dropped is made again (prepared statements then count as gone).
  void ensure_connected();
  // Throws DbConflict or DbError for a failed result; clears it then.
  void check(PGresult* res, const char* what);

  void begin() override;
  void commit() override;
  void rollback() noexcept override;

  std::string url_;
  PGconn* conn_ = nullptr;
  PGconn* listen_ = nullptr;
  std::string channel_;
  std::uint64_t generation_ = 1;
  std::uint64_t names_ = 0;
  std::int64_t changes_ = 0;
  std::map<const char*, std::unique_ptr<PgStmt>> cache_;
};

// The URL without its password, for messages.
std::string redact_url(std::string_view url);

}  // namespace velt::server
