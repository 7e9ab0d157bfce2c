// The embedded engine: one SQLite file in WAL mode, for a server that runs as one process.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>

#include "db.h"

namespace velt::server {

class SqliteStmt final : public Stmt {
 public:
  SqliteStmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  ~SqliteStmt() override { sqlite3_finalize(s_); }

  bool step() override;
  void done() override { sqlite3_reset(s_); }
  std::int64_t i64(int col) const override { return sqlite3_column_int64(s_, col); }
  bool is_null(int col) const override { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  Bytes blob(int col) const override;
  std::string text(int col) const override;

 protected:
  void reset(int params) override;
  void put_int(int i, std::int64_t v) override { check(sqlite3_bind_int64(s_, i, v)); }
  void put_blob(int i, ByteView v) override;
  void put_text(int i, std::string_view v) override {
    check(sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void put_null(int i, ValueType) override { check(sqlite3_bind_null(s_, i)); }

 private:
  void check(int rc);
  sqlite3* db_;
  sqlite3_stmt* s_;
};

class SqliteDb final : public Db {
 public:
  // Opens (creating when missing) the database file in WAL mode. `full_sync` makes every
  // commit reach the disk before it returns, surviving power loss and not only a crash.
  SqliteDb(const std::string& path, bool full_sync);
  ~SqliteDb() override;

  Engine engine() const override { return Engine::sqlite; }
  Stmt& sql(const char* text) override;
  void exec(const char* text) override;
  std::int64_t changes() const override { return sqlite3_changes64(db_); }

 protected:
  // BEGIN IMMEDIATE: the write lock from the start, so that transactions never conflict.
  void begin() override { exec("BEGIN IMMEDIATE"); }
  void commit() override { exec("COMMIT"); }
  void rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, std::unique_ptr<SqliteStmt>> cache_;
};

}  // namespace velt::server
