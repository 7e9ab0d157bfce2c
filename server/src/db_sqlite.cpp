#include "db_sqlite.h"

namespace velt::server {

bool SqliteStmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(s_);
  throw DbError("database: " + msg);
}

void SqliteStmt::reset(int) {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

void SqliteStmt::put_blob(int i, ByteView v) {
  // A zero-length blob must still be a blob, not NULL.
  static const std::uint8_t empty = 0;
  check(sqlite3_bind_blob64(s_, i, v.empty() ? &empty : v.data(), v.size(), SQLITE_TRANSIENT));
}

Bytes SqliteStmt::blob(int col) const {
  auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  return p ? Bytes(p, p + n) : Bytes{};
}

std::string SqliteStmt::text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  return p ? std::string(p, n) : std::string{};
}

void SqliteStmt::check(int rc) {
  if (rc != SQLITE_OK) throw DbError(std::string("database: ") + sqlite3_errmsg(db_));
}

SqliteDb::SqliteDb(const std::string& path, bool full_sync) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    exec("PRAGMA journal_mode=WAL");
    exec(full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    // A server that can read but not write would start and then fail every request that
    // stores something: find out now. SQLite falls back to reading silently, so ask it, and
    // take the write lock once (that also needs the folder, for the journal files).
    if (sqlite3_db_readonly(db_, "main") == 1)
      throw DbError("this user may read it but not write it");
    exec("BEGIN IMMEDIATE");
    exec("ROLLBACK");
  } catch (const DbError& e) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot write the database " + path + ": " + e.what());
  }
}

SqliteDb::~SqliteDb() {
  cache_.clear();
  if (db_) sqlite3_close(db_);
}

Stmt& SqliteDb::sql(const char* text) {
  auto it = cache_.find(text);
  if (it != cache_.end()) return *it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, text, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
    throw DbError(std::string("database: ") + sqlite3_errmsg(db_));
  auto& slot = cache_[text];
  slot = std::make_unique<SqliteStmt>(db_, s);
  return *slot;
}

void SqliteDb::exec(const char* text) {
  char* err = nullptr;
  if (sqlite3_exec(db_, text, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError("database: " + msg);
  }
}

}  // namespace velt::server
