// The public feed's tables: posts (with their text in the engine's full-text index), the
// firehose of events, likes, profiles and reports.
#include "store.h"

namespace velt::server {
namespace {
std::int64_t one(Stmt& s) {
  std::int64_t v = s.step() ? s.i64(0) : 0;
  s.done();
  return v;
}

// The first 16 whitespace-separated terms of a search.
std::vector<std::string> search_terms(std::string_view q) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < q.size() && out.size() < 16) {
    while (i < q.size() && static_cast<unsigned char>(q[i]) <= ' ') ++i;
    std::size_t start = i;
    while (i < q.size() && static_cast<unsigned char>(q[i]) > ' ') ++i;
    if (i == start) break;
    out.emplace_back(q.substr(start, i - start));
  }
  return out;
}

// Terms as quoted FTS5 strings, so that no operator in a query reaches the index.
std::string fts5_query(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& term : terms) {
    if (!out.empty()) out.push_back(' ');
    out.push_back('"');
    for (char c : term) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

// The terms for plainto_tsquery, which reads its text as words only, never as operators.
std::string joined(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& term : terms) {
    if (!out.empty()) out.push_back(' ');
    out += term;
  }
  return out;
}
}  // namespace

bool Store::banned(std::int64_t account) {
  return one(db_->sql("SELECT banned FROM accounts WHERE id=?1").bind(account)) != 0;
}

void Store::ban(std::int64_t account) {
  db_->sql("UPDATE accounts SET banned=1 WHERE id=?1").bind(account).run();
}

std::optional<PostRow> Store::post(ByteView id) {
  Stmt& s = db_->sql("SELECT id, seq, author_id, kind, object, deleted, hidden FROM posts "
                    "WHERE id=?1")
                .bind(id);
  std::optional<PostRow> p;
  if (s.step())
    p = PostRow{s.blob(0), s.i64(1), s.i64(2), static_cast<int>(s.i64(3)), s.blob(4),
                s.i64(5) != 0, s.i64(6) != 0};
  s.done();
  return p;
}

void Store::add_post(const PostRow& p, std::string_view text, std::int64_t created) {
  db_->sql("INSERT INTO posts(id, seq, author_id, kind, object, created) "
           "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(p.id, p.seq, p.author, p.kind, p.object, created)
      .run();
  if (text.empty()) return;
  if (postgres())
    db_->sql("INSERT INTO posts_fts(post, words) VALUES(?1, to_tsvector('simple', ?2))")
        .bind(p.id, text)
        .run();
  else
    db_->sql("INSERT INTO posts_fts(rowid, text) VALUES((SELECT rowid FROM posts WHERE id=?1), ?2)")
        .bind(p.id, text)
        .run();
}

void Store::drop_post_text(ByteView id) {
  if (postgres())
    db_->sql("DELETE FROM posts_fts WHERE post=?1").bind(id).run();
  else
    db_->sql("DELETE FROM posts_fts WHERE rowid=(SELECT rowid FROM posts WHERE id=?1)")
        .bind(id)
        .run();
}

void Store::set_post_deleted(ByteView id) {
  drop_post_text(id);
  db_->sql("UPDATE posts SET deleted=1 WHERE id=?1").bind(id).run();
}

void Store::set_post_hidden(ByteView id) {
  drop_post_text(id);
  db_->sql("UPDATE posts SET hidden=1 WHERE id=?1").bind(id).run();
}

std::vector<Bytes> Store::visible_posts_of(std::int64_t author) {
  Stmt& s = db_->sql("SELECT id FROM posts WHERE author_id=?1 AND deleted=0 AND hidden=0 "
                    "ORDER BY seq")
                .bind(author);
  std::vector<Bytes> out;
  while (s.step()) out.push_back(s.blob(0));
  return out;
}

std::int64_t Store::add_event(int kind, ByteView post, std::string_view actor) {
  // Readers page the firehose by seq, so seqs must become visible in their order: on a
  // database that several servers write, one writer of events at a time (the lock ends
  // with the transaction).
  if (postgres()) db_->exec("LOCK TABLE events IN SHARE ROW EXCLUSIVE MODE");
  return one(db_->sql("INSERT INTO events(kind, post, actor) VALUES(?1, ?2, ?3) RETURNING seq")
                 .bind(kind, post, actor));
}

std::int64_t Store::feed_head() {
  return one(db_->sql("SELECT coalesce(max(seq), 0) FROM events").bind());
}

std::vector<EventRow> Store::events_after(std::int64_t cursor, int limit) {
  // Post and circle events carry their object only while the post is still visible; a
  // reader of the firehose learns of deletions and hiding from the later events.
  Stmt& s = db_->sql("SELECT e.seq, e.kind, e.post, e.actor, "
                    "CASE WHEN e.kind IN (0, 5) AND p.deleted=0 AND p.hidden=0 THEN p.object END "
                    "FROM events e LEFT JOIN posts p ON p.id=e.post "
                    "WHERE e.seq>?1 ORDER BY e.seq LIMIT ?2")
                .bind(cursor, limit);
  std::vector<EventRow> out;
  while (s.step()) {
    EventRow e{s.i64(0), static_cast<int>(s.i64(1)), s.blob(2), s.text(3), std::nullopt};
    if (!s.is_null(4)) e.object = s.blob(4);
    out.push_back(std::move(e));
  }
  return out;
}

bool Store::add_like(ByteView post, std::int64_t account, std::int64_t at) {
  db_->sql("INSERT INTO likes(post, account_id, at) VALUES(?1, ?2, ?3) ON CONFLICT DO NOTHING")
      .bind(post, account, at)
      .run();
  return db_->changes() == 1;
}

bool Store::drop_like(ByteView post, std::int64_t account) {
  db_->sql("DELETE FROM likes WHERE post=?1 AND account_id=?2").bind(post, account).run();
  return db_->changes() == 1;
}

std::vector<std::string> Store::likers(ByteView post, int limit) {
  Stmt& s = db_->sql("SELECT a.username FROM likes l JOIN accounts a ON a.id=l.account_id "
                    "WHERE l.post=?1 AND a.banned=0 ORDER BY l.at DESC LIMIT ?2")
                .bind(post, limit);
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

std::vector<std::pair<std::int64_t, Bytes>> Store::author_posts(std::int64_t author,
                                                                std::int64_t before, int limit) {
  Stmt& s = db_->sql("SELECT seq, object FROM posts WHERE author_id=?1 AND seq<?2 AND deleted=0 "
                    "AND hidden=0 ORDER BY seq DESC LIMIT ?3")
                .bind(author, before, limit);
  std::vector<std::pair<std::int64_t, Bytes>> out;
  while (s.step()) out.emplace_back(s.i64(0), s.blob(1));
  return out;
}

std::vector<std::pair<std::int64_t, Bytes>> Store::search_posts(std::string_view query,
                                                                std::int64_t before, int limit) {
  auto terms = search_terms(query);
  if (terms.empty()) return {};
  Stmt& s =
      postgres()
          ? db_->sql("SELECT p.seq, p.object FROM posts_fts f JOIN posts p ON p.id=f.post "
                     "WHERE f.words @@ plainto_tsquery('simple', ?1) AND p.seq<?2 AND "
                     "p.deleted=0 AND p.hidden=0 ORDER BY p.seq DESC LIMIT ?3")
                .bind(joined(terms), before, limit)
          : db_->sql("SELECT p.seq, p.object FROM posts_fts f JOIN posts p ON p.rowid=f.rowid "
                     "WHERE posts_fts MATCH ?1 AND p.seq<?2 AND p.deleted=0 AND p.hidden=0 "
                     "ORDER BY p.seq DESC LIMIT ?3")
                .bind(fts5_query(terms), before, limit);
  std::vector<std::pair<std::int64_t, Bytes>> out;
  while (s.step()) out.emplace_back(s.i64(0), s.blob(1));
  return out;
}

std::optional<std::pair<std::int64_t, Bytes>> Store::profile(std::int64_t account) {
  Stmt& s = db_->sql("SELECT updated, object FROM profiles WHERE account_id=?1").bind(account);
  std::optional<std::pair<std::int64_t, Bytes>> p;
  if (s.step()) p.emplace(s.i64(0), s.blob(1));
  s.done();
  return p;
}

void Store::put_profile(std::int64_t account, std::int64_t updated,
                        std::string_view display_name, ByteView object) {
  db_->sql("INSERT INTO profiles(account_id, updated, display_name, object) "
           "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(account_id) DO UPDATE SET "
           "updated=excluded.updated, display_name=excluded.display_name, object=excluded.object")
      .bind(account, updated, display_name, object)
      .run();
}

std::vector<std::pair<std::string, std::string>> Store::people(std::string_view query,
                                                               int limit) {
  // instr()/strpos() rather than LIKE: the query's % and _ are plain characters.
  Stmt& s =
      postgres()
          ? db_->sql("SELECT a.username, coalesce(p.display_name, '') FROM accounts a "
                     "LEFT JOIN profiles p ON p.account_id=a.id WHERE a.banned=0 AND "
                     "(strpos(a.username, lower(?1))=1 OR strpos(lower(p.display_name), "
                     "lower(?1))>0) ORDER BY strpos(a.username, lower(?1))<>1, a.username "
                     "COLLATE \"C\" LIMIT ?2")
                .bind(query, limit)
          : db_->sql("SELECT a.username, coalesce(p.display_name, '') FROM accounts a "
                     "LEFT JOIN profiles p ON p.account_id=a.id WHERE a.banned=0 AND "
                     "(instr(a.username, lower(?1))=1 OR instr(lower(p.display_name), "
                     "lower(?1))>0) ORDER BY instr(a.username, lower(?1))<>1, a.username "
                     "LIMIT ?2")
                .bind(query, limit);
  std::vector<std::pair<std::string, std::string>> out;
  while (s.step()) out.emplace_back(s.text(0), s.text(1));
  return out;
}

void Store::add_report(ByteView post, int reason, std::int64_t at) {
  db_->sql("INSERT INTO reports(post, reason, at) VALUES(?1, ?2, ?3)").bind(post, reason, at).run();
}

std::vector<ReportRow> Store::report_queue(int limit) {
  Stmt& s =
      postgres()
          ? db_->sql("SELECT r.post, a.username, count(*), string_agg(DISTINCT "
                     "r.reason::text, ','), max(r.at), p.object FROM reports r "
                     "JOIN posts p ON p.id=r.post JOIN accounts a ON a.id=p.author_id "
                     "WHERE p.hidden=0 AND p.deleted=0 GROUP BY r.post, a.username, p.object "
                     "ORDER BY max(r.at) DESC LIMIT ?1")
                .bind(limit)
          : db_->sql("SELECT r.post, a.username, count(*), group_concat(DISTINCT r.reason), "
                     "max(r.at), p.object FROM reports r JOIN posts p ON p.id=r.post "
                     "JOIN accounts a ON a.id=p.author_id WHERE p.hidden=0 AND p.deleted=0 "
                     "GROUP BY r.post ORDER BY max(r.at) DESC LIMIT ?1")
                .bind(limit);
  std::vector<ReportRow> out;
  while (s.step()) {
    ReportRow r{s.blob(0), s.text(1), s.i64(2), {}, s.i64(4), s.blob(5)};
    std::string reasons = s.text(3);
    for (char c : reasons)
      if (c >= '0' && c <= '4') r.reasons.push_back(c - '0');
    out.push_back(std::move(r));
  }
  return out;
}

void Store::drop_reports(ByteView post) {
  db_->sql("DELETE FROM reports WHERE post=?1").bind(post).run();
}

}  // namespace velt::server
