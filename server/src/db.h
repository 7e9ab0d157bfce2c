// The connection to the database, whichever engine holds it: prepared statements only
// (cached by their constant text), values always bound, never spliced into SQL, and
// transactions that roll back on any exception so that a failed request leaves nothing
// half-written. SQL is written once, with ?1, ?2, ... parameters; the engines differ only
// where Store asks for the dialect.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "crypto/bytes.h"

namespace velt::server {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another transaction got in the way (a serialization failure or a deadlock): the whole
// transaction may run again and will then see the other's result.
class DbConflict : public DbError {
 public:
  using DbError::DbError;
};

struct Null {};

// The type of a bound value, for engines that want it with the statement.
enum class ValueType : std::uint8_t { unknown, integer, blob, text };

class Stmt {
 public:
  virtual ~Stmt() = default;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Resets the statement and binds the arguments to ?1, ?2, ...
  template <class... A>
  Stmt& bind(const A&... args) {
    reset(sizeof...(A));
    int i = 1;
    (bind_one(i++, args), ...);
    return *this;
  }
  // Steps once: true while a row is available.
  virtual bool step() = 0;
  // Runs a statement that returns no rows.
  void run() {
    while (step()) {}
  }
  // Ends a read early; a statement left mid-way would pin an old snapshot.
  virtual void done() = 0;

  virtual std::int64_t i64(int col) const = 0;
  virtual bool is_null(int col) const = 0;
  virtual Bytes blob(int col) const = 0;
  virtual std::string text(int col) const = 0;

 protected:
  virtual void reset(int params) = 0;
  virtual void put_int(int i, std::int64_t v) = 0;
  virtual void put_blob(int i, ByteView v) = 0;
  virtual void put_text(int i, std::string_view v) = 0;
  virtual void put_null(int i, ValueType t) = 0;

 private:
  void bind_one(int i, std::int64_t v) { put_int(i, v); }
  void bind_one(int i, int v) { put_int(i, v); }
  void bind_one(int i, std::uint32_t v) { put_int(i, v); }
  void bind_one(int i, bool v) { put_int(i, v ? 1 : 0); }
  void bind_one(int i, Null) { put_null(i, ValueType::unknown); }
  void bind_one(int i, ByteView v) { put_blob(i, v); }
  void bind_one(int i, const Bytes& v) { put_blob(i, ByteView(v)); }
  template <std::size_t N>
  void bind_one(int i, const std::array<std::uint8_t, N>& v) { put_blob(i, ByteView(v)); }
  void bind_one(int i, std::string_view v) { put_text(i, v); }
  void bind_one(int i, const std::string& v) { put_text(i, std::string_view(v)); }
  void bind_one(int i, const char* v) { put_text(i, std::string_view(v)); }
  template <class T>
  void bind_one(int i, const std::optional<T>& v) {
    if (v) bind_one(i, *v); else put_null(i, type_of<T>());
  }
  template <class T>
  static constexpr ValueType type_of() {
    if constexpr (std::is_integral_v<T>) return ValueType::integer;
    else if constexpr (std::is_same_v<T, Bytes>) return ValueType::blob;
    else if constexpr (std::is_convertible_v<T, std::string_view>) return ValueType::text;
    else return ValueType::unknown;
  }
};

class Db {
 public:
  enum class Engine { sqlite, postgres };
  virtual ~Db() = default;
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  virtual Engine engine() const = 0;
  // The cached statement for this constant SQL text.
  virtual Stmt& sql(const char* text) = 0;
  // Fixed statements without parameters (schema, settings); several may be given at once.
  virtual void exec(const char* text) = 0;
  // Rows changed by the last statement that changed rows.
  virtual std::int64_t changes() const = 0;

  // Runs f in one transaction: commit when it returns, roll back when it throws. Nested
  // calls join the outer transaction. When the engine reports a conflict with a concurrent
  // transaction, f runs again from the start (a few times), so f must leave no effect
  // outside the database except through what it returns.
  template <class F>
  auto transaction(F&& f) -> decltype(f()) {
    if (depth_ > 0) return f();
    for (int attempt = 1;; ++attempt) {
      begin();
      depth_ = 1;
      try {
        if constexpr (std::is_void_v<decltype(f())>) {
          f();
          depth_ = 0;
          commit();
          return;
        } else {
          auto r = f();
          depth_ = 0;
          commit();
          return r;
        }
      } catch (const DbConflict&) {
        depth_ = 0;
        rollback();
        if (attempt >= kAttempts) throw;
        wait_before_retry(attempt);
      } catch (...) {
        depth_ = 0;
        rollback();
        throw;
      }
    }
  }
  bool in_transaction() const { return depth_ > 0; }

 protected:
  static constexpr int kAttempts = 12;
  virtual void begin() = 0;
  virtual void commit() = 0;
  // Never throws: a failed rollback leaves the connection for the next begin to repair.
  virtual void rollback() noexcept = 0;
  void wait_before_retry(int attempt);

 private:
  int depth_ = 0;
};

// A database file path, or a postgresql:// (postgres://) URL.
bool is_postgres_url(std::string_view spec);

}  // namespace velt::server
