#include "db_pg.h"

#include <libpq-fe.h>

#include <cstring>

namespace velt::server {
namespace {

// Type OIDs of the PostgreSQL catalogue (pg_type.dat); stable across versions.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kVarchar = 1043;

Oid oid_of(ValueType t) {
  switch (t) {
    case ValueType::integer: return kInt8;
    case ValueType::blob: return kBytea;
    case ValueType::text: return kText;
    default: return 0;  // the server infers it
  }
}

// ?1, ?2, ... as PostgreSQL's $1, $2, ...; the texts are our own constants, with no '?'
// in any literal.
std::string dollar_params(const char* text) {
  std::string out(text);
  for (std::size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == '?' && out[i + 1] >= '1' && out[i + 1] <= '9') out[i] = '$';
  return out;
}

// The primary message only: the detail lines may quote the values of the row.
std::string message_of(const PGresult* res, PGconn* conn) {
  const char* m = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string msg = m ? m : PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

bool retryable(const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  // serialization_failure, deadlock_detected
  return state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
}

std::uint64_t be(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}

}  // namespace

std::string redact_url(std::string_view url) {
  // scheme://user:password@host... -> scheme://user:***@host...
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto at = url.find('@', scheme + 3);
  auto slash = url.find('/', scheme + 3);
  if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at))
    return std::string(url.substr(0, url.find('?')));
  auto colon = url.find(':', scheme + 3);
  std::string out(url.substr(0, colon != std::string_view::npos && colon < at ? colon : at));
  if (colon != std::string_view::npos && colon < at) out += ":***";
  std::string_view rest = url.substr(at);
  // Query parameters may carry a password too.
  out += rest.substr(0, rest.find('?'));
  return out;
}

// Statements

PgStmt::~PgStmt() {
  if (res_) PQclear(res_);
}

void PgStmt::reset(int params) {
  done();
  finished_ = false;
  values_.assign(params, std::string());
  nulls_.assign(params, false);
  types_.assign(params, 0);
}

void PgStmt::put_int(int i, std::int64_t v) {
  std::string b(8, '\0');
  auto u = static_cast<std::uint64_t>(v);
  for (int k = 0; k < 8; ++k) b[k] = static_cast<char>(u >> (56 - 8 * k));
  values_[i - 1] = std::move(b);
  types_[i - 1] = kInt8;
}

void PgStmt::put_blob(int i, ByteView v) {
  values_[i - 1].assign(reinterpret_cast<const char*>(v.data()), v.size());
  types_[i - 1] = kBytea;
}

void PgStmt::put_text(int i, std::string_view v) {
  values_[i - 1].assign(v);
  types_[i - 1] = kText;
}

void PgStmt::put_null(int i, ValueType t) {
  nulls_[i - 1] = true;
  types_[i - 1] = oid_of(t);
}

void PgStmt::execute() {
  if (!db_.in_transaction()) db_.ensure_connected();
  if (generation_ != db_.generation_ || prepared_types_ != types_) {
    name_ = "velt" + std::to_string(++db_.names_);
    std::vector<Oid> oids(types_.begin(), types_.end());
    PGresult* r = PQprepare(db_.conn_, name_.c_str(), text_.c_str(), static_cast<int>(oids.size()),
                            oids.data());
    db_.check(r, "prepare");
    PQclear(r);
    generation_ = db_.generation_;
    prepared_types_ = types_;
  }
  const int n = static_cast<int>(values_.size());
  std::vector<const char*> values(n);
  std::vector<int> lengths(n), formats(n, 1);
  for (int i = 0; i < n; ++i) {
    values[i] = nulls_[i] ? nullptr : values_[i].data();
    lengths[i] = static_cast<int>(values_[i].size());
  }
  res_ = PQexecPrepared(db_.conn_, name_.c_str(), n, values.data(), lengths.data(),
                        formats.data(), 1);
  db_.check(res_, "query");
  if (PQresultStatus(res_) == PGRES_COMMAND_OK) {
    const char* t = PQcmdTuples(res_);
    if (t && *t) db_.changes_ = std::atoll(t);
  } else {
    db_.changes_ = PQntuples(res_);
  }
  next_ = 0;
}

bool PgStmt::step() {
  if (finished_) return false;
  if (!res_) {
    try {
      execute();
    } catch (...) {
      res_ = nullptr;  // check() cleared it
      finished_ = true;
      throw;
    }
  }
  if (next_ < PQntuples(res_)) {
    row_ = next_++;
    return true;
  }
  done();
  finished_ = true;
  return false;
}

void PgStmt::done() {
  if (res_) PQclear(res_);
  res_ = nullptr;
  row_ = -1;
  finished_ = true;
}

bool PgStmt::is_null(int col) const { return PQgetisnull(res_, row_, col); }

std::int64_t PgStmt::i64(int col) const {
  if (PQgetisnull(res_, row_, col)) return 0;
  const char* p = PQgetvalue(res_, row_, col);
  switch (PQftype(res_, col)) {
    case kInt8: return static_cast<std::int64_t>(be(p, 8));
    case kInt4: return static_cast<std::int32_t>(be(p, 4));
    case kInt2: return static_cast<std::int16_t>(be(p, 2));
    case kBool: return p[0] != 0;
    default:
      throw DbError("database: column " + std::to_string(col) + " is not an integer");
  }
}

Bytes PgStmt::blob(int col) const {
  const auto* p = reinterpret_cast<const std::uint8_t*>(PQgetvalue(res_, row_, col));
  return Bytes(p, p + PQgetlength(res_, row_, col));
}

std::string PgStmt::text(int col) const {
  Oid t = PQftype(res_, col);
  if (t != kText && t != kVarchar && t != kBytea)
    throw DbError("database: column " + std::to_string(col) + " is not text");
  return std::string(PQgetvalue(res_, row_, col), PQgetlength(res_, row_, col));
}

// Connections

PgDb::PgDb(std::string url) : url_(std::move(url)) { conn_ = connect(); }

PgDb::~PgDb() {
  cache_.clear();
  if (conn_) PQfinish(conn_);
  if (listen_) PQfinish(listen_);
}

PGconn* PgDb::connect() {
  // The URL's own settings win over these defaults.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"10", "velt-server", url_.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 1);
  if (!c || PQstatus(c) != CONNECTION_OK) {
    std::string msg = c ? PQerrorMessage(c) : "out of memory";
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    if (c) PQfinish(c);
    throw DbError("cannot connect to " + redact_url(url_) + ": " + msg);
  }
  // Our statements give their own types; nothing else is read from the session.
  PGresult* r = PQexec(c, "SET client_min_messages=warning");
  PQclear(r);
  return c;
}

void PgDb::ensure_connected() {
  if (PQstatus(conn_) == CONNECTION_OK) return;
  PQreset(conn_);
  ++generation_;
  if (PQstatus(conn_) != CONNECTION_OK)
    throw DbError("database: connection lost: " + message_of(nullptr, conn_));
}

void PgDb::check(PGresult* res, const char* what) {
  auto st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
  bool again = retryable(res);
  std::string msg = std::string("database: ") + what + ": " + message_of(res, conn_);
  if (res) PQclear(res);
  if (again) throw DbConflict(msg);
  throw DbError(msg);
}

Stmt& PgDb::sql(const char* text) {
  auto it = cache_.find(text);
  if (it != cache_.end()) return *it->second;
  auto& slot = cache_[text];
  slot = std::make_unique<PgStmt>(*this, dollar_params(text));
  return *slot;
}

void PgDb::exec(const char* text) {
  if (!in_transaction()) ensure_connected();
  PGresult* r = PQexec(conn_, text);
  check(r, "statement");
  PQclear(r);
}

void PgDb::begin() {
  ensure_connected();
  exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
}

void PgDb::commit() {
  PGresult* r = PQexec(conn_, "COMMIT");
  check(r, "commit");
  PQclear(r);
}

void PgDb::rollback() noexcept {
  // A COMMIT that failed has ended the transaction already.
  if (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  PGresult* r = PQexec(conn_, "ROLLBACK");
  if (r) PQclear(r);
}

// Announcements

void PgDb::listen(const char* channel) {
  channel_ = channel;
  if (!listen_) listen_ = connect();
  std::string q = std::string("LISTEN ") + channel;  // our constant, not input
  PGresult* r = PQexec(listen_, q.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string msg = message_of(r, listen_);
  PQclear(r);
  if (!ok) throw DbError("database: listen: " + msg);
  PQsetnonblocking(listen_, 1);
}

int PgDb::listen_fd() const { return listen_ ? PQsocket(listen_) : -1; }

std::vector<std::string> PgDb::take_announcements(bool& lost) {
  std::vector<std::string> out;
  lost = false;
  if (!listen_) {
    if (channel_.empty()) return out;
    try {
      listen(channel_.c_str());
      lost = true;
    } catch (const DbError&) {
    }
    return out;
  }
  if (!PQconsumeInput(listen_) || PQstatus(listen_) != CONNECTION_OK) {
    lost = true;
    PQfinish(listen_);
    listen_ = nullptr;
    try {
      listen(channel_.c_str());
    } catch (const DbError&) {
      // Tried again on the next wake-up of the caller.
    }
    return out;
  }
  while (PGnotify* n = PQnotifies(listen_)) {
    out.emplace_back(n->extra ? n->extra : "");
    PQfreemem(n);
  }
  return out;
}

}  // namespace velt::server
