// The public side: publishing signed objects, reading the feed, profiles and search, and
// moderation. The server checks every object with the core's own reading code, the way
// clients will, and that it is the socket's account's, before it stores it.
#include <algorithm>

#include "bounded_list.h"
#include "codec/hex.h"
#include "crypto.h"
#include "frames/signed_object.h"
#include "service.h"
#include "social/signed.h"
#include "validate.h"

namespace velt::server {
namespace {

enum FeedEvent { ePost = 0, eLike = 1, eUnlike = 2, eDelete = 3, eHidden = 4, eCircle = 5 };
constexpr int kPageEvents = 200;
constexpr int kPagePosts = 50;
constexpr int kPageNames = 200;
constexpr int kPagePeople = 20;
constexpr int kQueueReports = 100;
// What the server needs from an object: who signed it, what it points at, what to index.
struct Body {
  std::string author;
  Bytes id;           // posts and circle posts
  Bytes target;       // like, unlike, delete
  std::string text;   // post text, or the profile's display name
  std::uint64_t time = 0;  // created or updated
};

// Reads and checks an object exactly as clients will read it (the core's social code):
// certificate for (root key, author, device key), device signature over the labelled body,
// and the content limits.
Body read_object(const frames::SignedObject& o, std::optional<Err>& fault) {
  auto outcome = [&](social::ReadOutcome r) {
    if (r == social::ReadOutcome::BadSignature) fault = Err::badSignature;
    else if (r == social::ReadOutcome::InvalidContent) fault = Err::tooLarge;
    else if (r != social::ReadOutcome::Ok) fault = Err::forbidden;
  };
  Body b;
  // Posts and circle posts share author, id and creation time.
  auto authored = [&](const auto& r) {
    outcome(r.outcome);
    b.author = r.record.author;
    b.id.assign(r.id.begin(), r.id.end());
    b.time = r.record.created;
  };
  switch (o.kind) {
    case frames::SignedKind::Post: {
      auto r = social::read_post(o);
      authored(r);
      b.text = r.record.text;
      break;
    }
    case frames::SignedKind::CirclePost:
      authored(social::read_sealed_circle_post(o));
      break;
    case frames::SignedKind::Profile: {
      auto r = social::read_profile(o);
      outcome(r.outcome);
      b.author = r.record.username;
      b.text = r.record.display_name;
      b.time = r.record.updated;
      break;
    }
    case frames::SignedKind::Like:
    case frames::SignedKind::Unlike:
    case frames::SignedKind::Delete: {
      // Action record: actor ‖ target post id ‖ at.
      try {
        codec::Reader r(o.body);
        b.author = r.text();
        ByteView t = r.raw(32);
        b.target.assign(t.begin(), t.end());
        b.time = r.u64();
      } catch (const codec::Error&) {
        fault = Err::forbidden;
        break;
      }
      if (!social::verify_signed_object(o, b.author)) fault = Err::badSignature;
      break;
    }
    default:
      fault = Err::forbidden;  // join requests travel as deliveries, never in the feed
  }
  return b;
}

std::int64_t before_or_max(codec::Reader& r) {
  if (!r.option()) return INT64_MAX;
  std::uint64_t v = r.u64();
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

Bytes posts_reply(std::uint32_t to, const std::vector<std::pair<std::int64_t, Bytes>>& posts) {
  BoundedList list;
  for (const auto& [seq, object] : posts) {
    codec::Writer w;
    w.varint(static_cast<std::uint64_t>(seq));
    w.raw(object);  // the signed object inline, exactly as published
    if (!list.add(w)) break;
  }
  Reply reply(to, ReplyKind::posts);
  list.write(reply.body());
  return reply.finish();
}

}  // namespace

Bytes Service::publish(Session& s, std::uint32_t to, codec::Reader& r) {
  frames::SignedObject o = frames::read_signed_object(r);
  std::optional<Err> fault;
  Body body = read_object(o, fault);
  if (fault) throw Fail{*fault};
  auto [me, account] = own_account(s);
  // Only the socket's own device publishes, and only for its own account.
  if (body.author != account.username || o.device_key != me.key ||
      o.root_key != account.root_key)
    throw Fail{Err::badSignature};
  if (store_.banned(account.id)) throw Fail{Err::banned};
  Bytes object = frames::encode_signed_object(o);
  if (object.size() > kMaxStoredObject) throw Fail{Err::tooLarge};

  store_.transaction([&] {
    switch (o.kind) {
      case frames::SignedKind::Post:
      case frames::SignedKind::CirclePost: {
        const Bytes& idb = body.id;
        if (store_.post(idb)) return;  // published before: nothing new
        bool circle = o.kind == frames::SignedKind::CirclePost;
        std::int64_t seq = store_.add_event(circle ? eCircle : ePost, idb, account.username);
        store_.add_post(PostRow{idb, seq, account.id, static_cast<int>(o.kind), object},
                        circle ? std::string_view() : std::string_view(body.text),
                        static_cast<std::int64_t>(std::min<std::uint64_t>(body.time, INT64_MAX)));
        return;
      }
      case frames::SignedKind::Like:
      case frames::SignedKind::Unlike: {
        auto p = store_.post(body.target);
        if (!p || p->deleted || p->hidden) throw Fail{Err::notFound};
        bool like = o.kind == frames::SignedKind::Like;
        // Only a change of state is an event, so that counting the firehose counts likes.
        bool changed = like ? store_.add_like(body.target, account.id, now())
                            : store_.drop_like(body.target, account.id);
        if (changed) store_.add_event(like ? eLike : eUnlike, body.target, account.username);
        return;
      }
      case frames::SignedKind::Delete: {
        auto p = store_.post(body.target);
        if (!p || p->deleted) throw Fail{Err::notFound};
        if (p->author != account.id) throw Fail{Err::forbidden};
        store_.set_post_deleted(body.target);
        store_.add_event(eDelete, body.target, account.username);
        return;
      }
      case frames::SignedKind::Profile: {
        auto current = store_.profile(account.id);
        auto updated = static_cast<std::int64_t>(std::min<std::uint64_t>(body.time, INT64_MAX));
        if (current && current->first >= updated) return;  // the newest wins
        store_.put_profile(account.id, updated, body.text, object);
        return;
      }
      default:
        throw Fail{Err::forbidden};
    }
  });
  return ok_reply(to);
}

Bytes Service::feed_head(std::uint32_t to) {
  Reply reply(to, ReplyKind::head);
  reply.body().varint(static_cast<std::uint64_t>(store_.feed_head()));
  return reply.finish();
}

Bytes Service::firehose(std::uint32_t to, codec::Reader& r) {
  std::uint64_t cursor = r.u64();
  auto c = cursor > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                          : static_cast<std::int64_t>(cursor);
  auto events = store_.events_after(c, kPageEvents);
  BoundedList list;
  for (const auto& e : events) {
    codec::Writer w;
    w.varint(static_cast<std::uint64_t>(e.seq));
    w.variant(static_cast<std::uint32_t>(e.kind));
    w.raw(e.post);
    w.text(e.actor);
    w.option(e.object.has_value());
    if (e.object) w.raw(*e.object);
    if (!list.add(w)) break;  // the reader goes on from the last event it got
  }
  Reply reply(to, ReplyKind::feed);
  list.write(reply.body());
  reply.body().varint(static_cast<std::uint64_t>(store_.feed_head()));
  return reply.finish();
}

Bytes Service::get_post(std::uint32_t to, codec::Reader& r) {
  auto id = r.fixed<32>();
  auto p = store_.post(id);
  if (!p || p->deleted || p->hidden) throw Fail{Err::notFound};
  return posts_reply(to, {{p->seq, p->object}});
}

Bytes Service::author_posts(std::uint32_t to, codec::Reader& r) {
  std::string author = r.text();
  std::int64_t before = before_or_max(r);
  if (!valid_username(author)) throw Fail{Err::notFound};
  auto a = store_.account_by_name(author);
  if (!a) throw Fail{Err::notFound};
  return posts_reply(to, store_.author_posts(a->id, before, kPagePosts));
}

Bytes Service::likers(std::uint32_t to, codec::Reader& r) {
  auto id = r.fixed<32>();
  auto names = store_.likers(id, kPageNames);
  Reply reply(to, ReplyKind::names);
  reply.body().count(names.size());
  for (const auto& n : names) reply.body().text(n);
  return reply.finish();
}

Bytes Service::get_profile(std::uint32_t to, codec::Reader& r) {
  std::string username = r.text();
  if (!valid_username(username)) throw Fail{Err::notFound};
  auto a = store_.account_by_name(username);
  if (!a) throw Fail{Err::notFound};
  auto p = store_.banned(a->id) ? std::nullopt : store_.profile(a->id);
  Reply reply(to, ReplyKind::profile);
  reply.body().option(p.has_value());
  if (p) reply.body().raw(p->second);
  return reply.finish();
}

Bytes Service::search_posts(std::uint32_t to, codec::Reader& r) {
  std::string query = r.text();
  std::int64_t before = before_or_max(r);
  return posts_reply(to, store_.search_posts(query.substr(0, 200), before, kPagePosts));
}

Bytes Service::search_people(std::uint32_t to, codec::Reader& r) {
  std::string query = r.text();
  std::string_view q = query;
  while (!q.empty() && (q.front() == ' ' || q.front() == '@')) q.remove_prefix(1);
  while (!q.empty() && q.back() == ' ') q.remove_suffix(1);
  std::vector<std::pair<std::string, std::string>> people;
  if (!q.empty() && q.size() <= 100) people = store_.people(q, kPagePeople);
  Reply reply(to, ReplyKind::people);
  reply.body().count(people.size());
  for (const auto& [name, display] : people) {
    reply.body().text(name);
    reply.body().text(display);
  }
  return reply.finish();
}

// Moderation

Bytes Service::report(std::uint32_t to, codec::Reader& r) {
  auto id = r.fixed<32>();
  std::uint32_t reason = r.variant(4, "report reason");
  store_.transaction([&] {
    auto p = store_.post(id);
    if (!p || p->deleted || p->hidden) throw Fail{Err::notFound};
    store_.add_report(id, static_cast<int>(reason), now());
  });
  return ok_reply(to);
}

Account Service::administrator(Session& s) {
  auto [me, account] = own_account(s);
  // Named by the account's root key: a username is only the first sign-up's to claim.
  if (std::find(config_.admins.begin(), config_.admins.end(), codec::to_hex(account.root_key)) ==
      config_.admins.end())
    throw Fail{Err::forbidden};
  return account;
}

Bytes Service::admin_queue(Session& s, std::uint32_t to) {
  administrator(s);
  auto queue = store_.report_queue(kQueueReports);
  BoundedList list;
  for (const auto& q : queue) {
    codec::Writer w;
    w.raw(q.post);
    w.text(q.author);
    w.varint(static_cast<std::uint64_t>(q.count));
    w.count(q.reasons.size());
    for (int reason : q.reasons) w.variant(static_cast<std::uint32_t>(reason));
    w.varint(static_cast<std::uint64_t>(q.last));
    w.option(q.object.has_value());
    if (q.object) w.raw(*q.object);
    if (!list.add(w)) break;
  }
  Reply reply(to, ReplyKind::reports);
  list.write(reply.body());
  return reply.finish();
}

Bytes Service::admin_post(Session& s, std::uint32_t to, codec::Reader& r, bool hide) {
  auto id = r.fixed<32>();
  store_.transaction([&] {
    administrator(s);
    auto p = store_.post(id);
    if (!p) throw Fail{Err::notFound};
    if (hide && !p->hidden) {
      store_.set_post_hidden(id);
      auto author = store_.account(p->author);
      store_.add_event(eHidden, id, author ? author->username : "");
    }
    store_.drop_reports(id);
  });
  return ok_reply(to);
}

Bytes Service::admin_ban(Session& s, std::uint32_t to, codec::Reader& r) {
  std::string username = r.text();
  store_.transaction([&] {
    administrator(s);
    auto a = store_.account_by_name(username);
    if (!a) throw Fail{Err::notFound};
    store_.ban(a->id);
    for (const auto& id : store_.visible_posts_of(a->id)) {
      store_.set_post_hidden(id);
      store_.add_event(eHidden, id, a->username);
      store_.drop_reports(id);
    }
  });
  return ok_reply(to);
}

}  // namespace velt::server
