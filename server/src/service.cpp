/*
 * Answers the requests that arrive on client sockets and sends stored deliveries, link notices and
 * revocations back out. handle opens a frame, takes rate-limit tokens, checks sign-in and passes
 * the request to dispatch; the chosen handler returns reply bytes or throws Fail, and leaves in
 * `after` whatever must follow the reply. Lasting state is changed in store_ transactions, while
 * sockets_ holds the signed-in sockets of each mailbox and home_ the one that gets its deliveries.
 * pump feeds a mailbox's queue to its home socket, and announce and announced pass the same events
 * between servers sharing a PostgreSQL database. open must run before auth, which verifies a
 * signature over the challenge that open drew.
 */
#include "service.h"

#include <openssl/evp.h>
#include <sys/statvfs.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bounded_list.h"
#include "codec/hex.h"
#include "crypto.h"
#include "validate.h"

namespace velt::server {
namespace {

constexpr std::int64_t kCodeLifetimeMs = 10 * 60 * 1000;
constexpr int kCodeAttempts = 5;
constexpr std::int64_t kEmailWindowMs = 10 * 60 * 1000;
constexpr std::int64_t kLinkRequestLifetimeMs = 7 * 24 * 3600 * 1000LL;
constexpr std::int64_t kClaimLifetimeMs = 30 * 24 * 3600 * 1000LL;
constexpr std::size_t kMaxLabel = 200;
constexpr std::size_t kMaxBundle = 4096;
constexpr std::size_t kPumpWindow = 64;  // deliveries queued on one socket at a time
// Media travel in encrypted chunks of at most 60000 bytes, 59984 of plaintext each; the
// largest file the app accepts is 52363264 bytes.
constexpr std::uint32_t kMaxBlobChunk = 60000;
constexpr std::uint32_t kMaxMediaPlaintext = 52363264;
// Rounds up so that a partly filled last chunk counts: 52363264 bytes make 872 full chunks of
// 59984 and one of 57216, so 873.
constexpr std::uint32_t kMaxBlobChunks = (kMaxMediaPlaintext + 59983) / 59984;
// Encryption makes each chunk 16 bytes longer (59984 becomes 60000), so 873 chunks add 13968 bytes
// and the limit is 52377232.
constexpr std::uint32_t kMaxBlobSize = kMaxMediaPlaintext + 16 * kMaxBlobChunks;
constexpr std::int64_t kDayMs = 24 * 3600 * 1000LL;
constexpr std::int64_t kPushIntervalMs = 60 * 1000;
constexpr std::uint64_t kMaxExactNumber = 1ULL << 53;
// A claim reply's entry besides the package itself: the device key and two lengths.
constexpr std::size_t kClaimEntryOverhead = 32 + 2 * 3;

std::int64_t system_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Requests that handle lets through before sign-in. The default is false, so a new request kind
// needs a signed-in socket until it is listed here. auth is absent because handle has a separate
// rule for it.
bool anonymous(Request k) {
  switch (k) {
    case Request::lookup: case Request::claim_key_packages: case Request::send:
    case Request::feed_head: case Request::firehose: case Request::get_profile:
    case Request::author_posts: case Request::get_post: case Request::likers:
    case Request::search_posts: case Request::search_people: case Request::blob_get:
    case Request::vapid_key: case Request::ping: case Request::claim_epoch:
    case Request::report:
      return true;
    default:
      return false;
  }
}

// The answer to a request whose fields do not decode: the error its handler gives for the
// nearest well-formed but wrong value.
Err undecodable(Request k) {
  switch (k) {
    case Request::auth: case Request::publish: case Request::recover:
      return Err::badSignature;
    case Request::start_email: case Request::verify_login: case Request::complete_signup:
      return Err::badEmail;
    case Request::lookup: case Request::claim_key_packages: case Request::send:
    case Request::get_profile: case Request::author_posts: case Request::get_post:
    case Request::likers: case Request::blob_get: case Request::blob_put:
    case Request::get_backup: case Request::deny_link: case Request::approve_link:
    case Request::revoke_device: case Request::report: case Request::admin_hide:
    case Request::admin_dismiss: case Request::admin_ban:
      return Err::notFound;
    case Request::set_push:
      return Err::pushUnavailable;
    default:
      return Err::forbidden;
  }
}

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Key32 read_key32(codec::Reader& r) { return r.fixed<32>(); }

// A limit given per hour as the token bucket's rate per second.
double per_hour(int n) { return n / 3600.0; }

// Items (ids, hashes, packages) a request carries for the price of one request.
constexpr double kItemsPerRequest = 16;

// Announcements: "<kind> <instance> <mailbox hex>[ <frame base64>]", well under the 8000
// bytes a PostgreSQL notification may carry (the largest frame, `linked`, is under 4.5 kB).
std::string base64(ByteView b) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes and then a terminating NUL,
  // which needs the extra place. 32 bytes take 45 places, and the resize below cuts them to the 44
  // characters returned.
  std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(),
                          static_cast<int>(b.size()));
  out.resize(n);
  return out;
}

std::optional<Bytes> unbase64(std::string_view s) {
  if (s.size() % 4 != 0) return std::nullopt;
  Bytes out(s.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is cut for each "=". A
  // 32-byte value arrives as 44 characters, decodes to 33 bytes and is trimmed to 32.
  std::size_t pad = s.ends_with("==") ? 2 : s.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace

// An empty clock falls back to system time. The instance name is drawn anew at each start, so that
// announced can tell this process's own messages from those of other servers.
Service::Service(Store& store, Mailer& mailer, const Config& config, Clock clock)
    : store_(store), mailer_(mailer), config_(config),
      clock_(clock ? std::move(clock) : Clock(system_ms)),
      instance_(codec::to_hex(random_array<8>())) {
  store_.transaction([&] {
    for (const auto& code : config_.invites) store_.add_invite(code);
  });
  if (store_.postgres()) {
    // Limits per remote address and per e-mail address hold across every server.
    auto lease = [this](const char* prefix) {
      // The prefix keeps the limiters' keys apart in the shared table: one remote address has
      // separate buckets under "address " and "upload ".
      return [this, prefix](const std::string& key, std::int64_t t, double rate, double burst,
                            int want) {
        // All five leases share this timestamp, so whichever runs first after an hour prunes for
        // the rest. It is set only after the transaction, so a prune that throws is tried again at
        // the next lease.
        if (t - last_bucket_prune_ > 3600 * 1000) {
          store_.transaction([&] { store_.prune_rate_buckets(t - kDayMs); });
          last_bucket_prune_ = t;
        }
        return store_.lease_tokens(prefix + key, t, rate, burst, want);
      };
    };
    address_limits_.share(lease("address "));
    email_limits_.share(lease("email "));
    intake_limits_.share(lease("intake "));
    upload_limits_.share(lease("upload "));
    claim_limits_.share(lease("claim "));
    store_.listen();
  }
}

// Tells the other servers about a mailbox: 'd' for new deliveries, 'f' for a frame to pass on, 'r'
// for a revoked device, 'h' for a sign-in that makes this server the mailbox's home. Without
// PostgreSQL there are no other servers to tell and it does nothing.
void Service::announce(char kind, const Key32& mailbox, ByteView frame) {
  if (!store_.postgres()) return;
  std::string m{kind, ' '};
  m += instance_;
  m += ' ';
  m += codec::to_hex(mailbox);
  if (!frame.empty()) {
    m += ' ';
    m += base64(frame);
  }
  if (store_.db().in_transaction()) {
    store_.announce(m);  // fails the transaction with it
    return;
  }
  // Outside a transaction the work being reported is already committed. A failure is logged and
  // not thrown, since a throw would also end handle's loop over the remaining `after` steps.
  try {
    store_.announce(m);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "announce: %s\n", e.what());
  }
}

// Applies what other servers announced to the sockets held here. An exception from one message is
// logged and the loop goes on, so a single failure does not cost the messages behind it.
void Service::announced() {
  bool lost = false;
  std::vector<std::string> messages;
  try {
    messages = store_.take_announcements(lost);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "announcements: %s\n", e.what());
    return;
  }
  if (lost) {
    // Anything may have been missed: every home socket looks at its mailbox again.
    std::vector<Session*> homes;
    // The sockets are gathered first so that the walk over home_ is finished before pump starts
    // sending.
    for (auto& [m, s] : home_) homes.push_back(s);
    for (Session* s : homes) pump(*s);
  }
  for (const auto& m : messages) {
    // kind, instance, mailbox, optional frame
    if (m.size() < 3 + instance_.size() + 64 || m[1] != ' ') continue;
    std::string_view rest(m);
    char kind = rest[0];
    rest.remove_prefix(2);
    // This server has already applied its own events directly. Acting on its own 'h' would even
    // remove the home entry that auth had just set.
    if (rest.substr(0, instance_.size()) == instance_) continue;  // our own
    auto sp = rest.find(' ');
    if (sp == std::string_view::npos) continue;
    rest.remove_prefix(sp + 1);
    auto mb = codec::from_hex(rest.substr(0, 64));
    if (!mb || mb->size() != 32) continue;
    Key32 mailbox;
    std::memcpy(mailbox.data(), mb->data(), 32);
    // Drops the 64 hex digits and the space before the frame. Messages without a frame end right
    // after the digits, hence the min.
    rest.remove_prefix(std::min<std::size_t>(rest.size(), 65));
    auto it = home_.find(mailbox);
    if (it == home_.end()) continue;
    Session& s = *it->second;
    try {
      switch (kind) {
        case 'd': pump(s); break;
        case 'f':
          // A frame that does not decode is dropped.
          if (auto frame = unbase64(rest)) s.link->send(std::move(*frame));
          break;
        case 'r': end_here(mailbox); break;
        // Only home_ loses its entry. The socket stays signed in and may go on making requests,
        // but pump returns early for it and forget hands nothing on when it closes.
        case 'h': home_.erase(it); break;  // the device signed in on another server
        default: break;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "announcement: %s\n", e.what());
    }
  }
}

// The challenge is drawn for each socket and is part of what auth expects to be signed, so a
// signature made for one socket does not verify on another.
void Service::open(Session& s) {
  s.challenge = random_array<32>();
  s.link->send(hello_frame(s.challenge));
}

void Service::close(Session& s) {
  // A socket closed by end_here has authed cleared and its entries removed already, so forget is
  // skipped for it.
  if (s.authed) forget(s);
  s.authed = false;
}

// The socket no longer speaks for its mailbox; another authenticated socket of the same
// device, if any, takes over the deliveries. Without one, what the socket was handed but
// never acknowledged still waits: a delivery that reached the socket just as it went away
// found the device connected and woke nobody, so the device is woken now.
void Service::forget(Session& s) {
  auto [b, e] = sockets_.equal_range(s.mailbox);
  // The range holds every signed-in socket of the mailbox; only the entry pointing at this session
  // may go.
  for (auto it = b; it != e; ++it)
    if (it->second == &s) {
      sockets_.erase(it);
      break;
    }
  auto home = home_.find(s.mailbox);
  // When another socket is the home, or another server took it over, deliveries do not depend on
  // this socket and nothing needs handing on.
  if (home == home_.end() || home->second != &s) return;
  home_.erase(home);
  auto next = sockets_.equal_range(s.mailbox);
  if (next.first != next.second) {
    // A multimap keeps equal keys in insertion order, so the last entry is the most recent sign-in
    // among those left.
    Session& other = *std::prev(next.second)->second;
    home_[s.mailbox] = &other;
    // Starts again from the oldest waiting delivery: what the old socket was sent but did not
    // acknowledge may never have arrived. The client can therefore see a delivery twice.
    other.delivered_upto = 0;
    pump(other);
  } else if (!store_.deliveries_after(s.mailbox, 0, 1).empty()) {
    maybe_push(s.mailbox);
  }
}

void Service::drained(Session& s) {
  // backlog is set when pump stopped at a full window. Otherwise the last pump reached the end of
  // the queue and there is nothing to fetch.
  if (s.backlog) pump(s);
}

// Takes one client frame from bytes to reply. A frame that does not open is dropped, because its
// request number, which every reply must carry, is still unknown. Later failures are answered with
// an error under that number.
void Service::handle(Session& s, ByteView message) {
  std::int64_t t = now();
  auto body = open_client_frame(message);
  if (!body) return;
  codec::Reader r(*body);
  std::uint32_t to;
  try {
    to = r.u32();
  } catch (const codec::Error&) {
    return;  // no request number: nothing to answer
  }
  Request kind;
  try {
    kind = static_cast<Request>(r.variant(kLastRequest, "request kind"));
  } catch (const codec::Error&) {
    s.link->send(error_reply(to, Err::forbidden));
    return;
  }
  const auto& l = config_.limits;
  // Media chunks draw on a bucket of their own, so a long upload or download does not use up the
  // socket's allowance for other requests.
  bool limited = kind == Request::blob_put || kind == Request::blob_get
                     ? !s.chunk_bucket.take(t, l.socket_chunk_rate, l.socket_chunk_burst)
                     : !s.bucket.take(t, l.socket_rate, l.socket_burst);
  // The |= always evaluates the right side, so the address pays for a request even when the
  // socket's own bucket has refused it.
  limited |= !address_limits_.take(s.address, t, config_.limits.address_rate,
                                    config_.limits.address_burst);
  if (limited) {
    s.link->send(error_reply(to, Err::rateLimited));
    return;
  }
  After after;
  Bytes reply;
  try {
    // auth is refused once the socket is signed in (forbidden), and the kinds not listed in
    // anonymous are refused until it is (unauthenticated). A socket therefore speaks for one
    // mailbox and cannot switch to another.
    if (kind == Request::auth ? s.authed : (!anonymous(kind) && !s.authed))
      throw Fail{s.authed ? Err::forbidden : Err::unauthenticated};
    reply = dispatch(s, to, kind, r, after);
  } catch (const codec::Error&) {
    // Steps a handler queued before failing must not run: they would tell other devices of
    // something that did not happen.
    after.clear();
    reply = error_reply(to, undecodable(kind));
  } catch (const Fail& f) {
    after.clear();
    reply = error_reply(to, f.err);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "request %u failed: %s\n", static_cast<unsigned>(kind), e.what());
    after.clear();
    reply = error_reply(to, Err::internal);
  }
  // An empty reply means that the handler has answered or will answer by itself, as start_email
  // does. The reply goes out before the `after` steps, so a client sees its answer ahead of the
  // deliveries and notices these send, and a device revoking itself is answered before its socket
  // closes.
  if (!reply.empty()) s.link->send(std::move(reply));
  for (auto& f : after) f();
}

// Handlers that take no Session serve requests that need no identity. Several pairs of requests
// share one handler and differ in a flag, such as add and revoke for send tokens.
Bytes Service::dispatch(Session& s, std::uint32_t to, Request kind, codec::Reader& r,
                        After& after) {
  switch (kind) {
    case Request::auth: return auth(s, to, r, after);
    case Request::me: return me(s, to);
    case Request::start_email: return start_email(s, to, r);
    case Request::complete_signup: return complete_signup(s, to, r);
    case Request::verify_login: return verify_login(s, to, r, after);
    case Request::approve_link: return approve_link(s, to, r, after);
    case Request::deny_link: return deny_link(s, to, r);
    case Request::recover: return recover(s, to, r, after);
    case Request::revoke_device: return revoke_device(s, to, r, after);
    case Request::lookup: return lookup(to, r);
    case Request::publish_key_packages: return publish_key_packages(s, to, r);
    case Request::claim_key_packages: return claim_key_packages(s, to, r);
    case Request::add_send_tokens: return send_tokens(s, to, r, true);
    case Request::revoke_send_tokens: return send_tokens(s, to, r, false);
    case Request::send: return send(s, to, r, after);
    case Request::ack: return ack(s, to, r);
    case Request::put_backup: return put_backup(s, to, r);
    case Request::get_backup: return get_backup(s, to, r);
    case Request::claim_epoch: return claim_epoch(to, r);
    case Request::blob_start: return blob_start(s, to, r, false);
    case Request::blob_start_for: return blob_start(s, to, r, true);
    case Request::blob_put: return blob_put(s, to, r);
    case Request::blob_get: return blob_get(to, r);
    case Request::ping:
      r.bytes_view();
      return ok_reply(to, ReplyKind::pong);
    case Request::publish: return publish(s, to, r);
    case Request::feed_head: return feed_head(to);
    case Request::firehose: return firehose(to, r);
    case Request::get_post: return get_post(to, r);
    case Request::author_posts: return author_posts(to, r);
    case Request::likers: return likers(to, r);
    case Request::get_profile: return get_profile(to, r);
    case Request::search_posts: return search_posts(to, r);
    case Request::search_people: return search_people(to, r);
    case Request::report: return report(to, r);
    case Request::admin_queue: return admin_queue(s, to);
    case Request::admin_hide: return admin_post(s, to, r, true);
    case Request::admin_dismiss: return admin_post(s, to, r, false);
    case Request::admin_ban: return admin_ban(s, to, r);
    case Request::vapid_key: return vapid_key(to);
    case Request::set_push: return set_push(s, to, r);
    default:
      throw Fail{Err::internal};
  }
}

// Sessions

Bytes Service::auth(Session& s, std::uint32_t to, codec::Reader& r, After& after) {
  Key32 mailbox = read_key32(r);
  Bytes key = r.bytes();
  Bytes sig = r.bytes();
  // The signed message joins a fixed label, this socket's challenge and the mailbox. The signature
  // thus proves possession of the device key for this connection and this mailbox alone.
  Bytes msg = concat({as_bytes("velt-auth-v1"), s.challenge, mailbox});
  if (key.size() != 32 || !ed25519_verify(key, msg, sig)) throw Fail{Err::badSignature};
  // Looking the device up and adding it share one transaction, so the mailbox is checked and
  // claimed in one step. An unknown key is registered on first sign-in and needs no account yet.
  Device d = store_.transaction([&] {
    auto d = store_.device(key);
    if (!d) {
      // A mailbox belongs to the first device that claims it; nobody may read another's.
      if (store_.device_by_mailbox(mailbox)) throw Fail{Err::forbidden};
      store_.add_device(key, mailbox, now());
      return *store_.device(key);
    }
    if (d->status == DeviceStatus::revoked) throw Fail{Err::revoked};
    // A device keeps the mailbox it first claimed; naming another one later is refused.
    if (d->mailbox != mailbox) throw Fail{Err::forbidden};
    return *d;
  });
  s.authed = true;
  s.device_key = key;
  s.mailbox = mailbox;
  // Everything not yet acknowledged is sent again on a new sign-in, beginning with the oldest.
  s.delivered_upto = 0;
  // The newest sign-in takes over as home. An earlier socket of the same device stays in sockets_,
  // from where forget can make it the home again.
  home_[mailbox] = &s;
  sockets_.emplace(mailbox, &s);
  s.link->authenticated();
  after.push_back([this, &s, d] {
    // Other servers give up the mailbox first; only then are the link notices and the queue sent
    // here.
    announce('h', s.mailbox);
    push_link_state(s, d);
    pump(s);
  });
  return ok_reply(to);
}

// What a device missed while away: link requests waiting for its account's approval, and
// the approval of its own link.
void Service::push_link_state(Session& s, const Device& d) {
  if (d.status == DeviceStatus::active && d.account) {
    for (const auto& p : store_.devices_of(*d.account, DeviceStatus::pending))
      if (now() - p.pending_since < kLinkRequestLifetimeMs)
        s.link->send(link_request_frame(p.key, p.link_key, p.label));
  }
  // The bundle stays stored until the device publishes key packages, so this notice may be sent at
  // several sign-ins.
  if (d.status == DeviceStatus::active && d.linked_bundle)
    s.link->send(linked_frame(d.certificate, *d.linked_bundle));
}

// Reads the device from the store on each call and does not rely on the session, so a revocation
// made through another server counts even before this socket has been closed.
Device Service::own_device(Session& s) {
  auto d = store_.device(s.device_key);
  if (!d) throw Fail{Err::unauthenticated};
  if (d->status == DeviceStatus::revoked) throw Fail{Err::revoked};
  return *d;
}

// Stricter than own_device: the device must be active in an account. Pending and fresh devices get
// notActive.
std::pair<Device, Account> Service::own_account(Session& s) {
  Device d = own_device(s);
  if (d.status != DeviceStatus::active || !d.account) throw Fail{Err::notActive};
  auto a = store_.account(*d.account);
  if (!a) throw Fail{Err::notActive};
  return {d, *a};
}

// Pending and revoked devices are left out, so what others see of an account is its approved
// devices only.
std::vector<DeviceEntry> Service::active_entries(std::int64_t account) {
  std::vector<DeviceEntry> out;
  for (const auto& d : store_.devices_of(account, DeviceStatus::active))
    out.push_back(DeviceEntry{d.key, d.mailbox, d.certificate, d.label});
  return out;
}

Bytes Service::me(Session& s, std::uint32_t to) {
  // Uses the store directly because own_device would throw for a revoked device, which should be
  // able to learn its status here. A pending device already has an account and is shown the one it
  // asked to join.
  auto d = store_.device(s.device_key);
  if (!d) throw Fail{Err::unauthenticated};
  std::optional<Account> a;
  if (d->account) a = store_.account(*d->account);
  Status st = d->status == DeviceStatus::revoked  ? Status::revoked
              : d->status == DeviceStatus::active ? Status::active
              : d->status == DeviceStatus::pending ? Status::pending
                                                   : Status::fresh;
  Reply reply(to, ReplyKind::me);
  auto& w = reply.body();
  w.variant(static_cast<std::uint32_t>(st));
  // The account and the e-mail address are two separate options on the wire, both present or both
  // absent.
  w.option(a.has_value());
  if (a) write_account(w, a->username, a->root_key, active_entries(a->id));
  w.option(a.has_value());
  if (a) w.text(a->email);
  return reply.finish();
}

// Sign-up and sign-in

Bytes Service::start_email(Session& s, std::uint32_t to, codec::Reader& r) {
  std::string raw = r.text();
  bool login = r.boolean();
  auto email = normalize_email(raw);
  if (!email) throw Fail{Err::badEmail};
  // Comes before the e-mail limit so that a revoked device cannot use up the allowance of
  // somebody's address.
  own_device(s);
  // The allowance refills evenly over the ten-minute window: a limit of 3 gives 3 * 1000 / 600000
  // = 0.005 tokens a second, one mail every 200 seconds after a burst of 3.
  if (!email_limits_.take(*email, now(),
                           config_.limits.emails_per_window * 1000.0 / kEmailWindowMs,
                           config_.limits.emails_per_window))
    throw Fail{Err::rateLimited};
  char code[8];
  // Six digits and the terminator fit in the 8 bytes. The zero padding keeps the length fixed: 42
  // is sent as 000042.
  std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(random_below(1000000)));
  EmailCode c;
  c.login = login;
  // Only a salted hash of the code is stored; the digits themselves exist in this function and in
  // the mail job until both wipe them.
  c.salt.resize(16);
  random_bytes(c.salt.data(), c.salt.size());
  auto h = sha256({c.salt, as_bytes(code)});
  c.hash.assign(h.begin(), h.end());
  // Counted from now and not from the moment the mail leaves, so time spent waiting for the worker
  // shortens the ten minutes.
  c.expires = now() + kCodeLifetimeMs;
  // The relay may take its time: the mail goes out on a worker, and the code is kept only
  // once it has left (a code that never left must not replace one that did).
  auto job = [this, link = s.link->keep(), to, address = *email, c,
              code = std::string(code)]() mutable {
    // May run on a worker after the socket has closed. The job therefore holds the kept link and
    // copies of its values, never the Session.
    bool sent = mailer_.send_code(address, code);
    crypto::wipe(code.data(), code.size());
    // The store and the link are used back on the service's side, not on the mail worker. The
    // reply stays mailFailed unless the code was both sent and stored.
    run_on_service([this, link, to, address, c, sent] {
      Bytes reply = error_reply(to, Err::mailFailed);
      if (sent) {
        try {
          store_.transaction([&] { store_.put_email_code(address, c); });
          reply = ok_reply(to);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "request %u failed: %s\n",
                       static_cast<unsigned>(Request::start_email), e.what());
          reply = error_reply(to, Err::internal);
        }
      }
      link->send(std::move(reply));
    });
  };
  crypto::wipe(code, sizeof code);
  // Without a mail worker the job runs right here, and the reply has been sent by the time this
  // function returns.
  if (workers_.mail) workers_.mail(std::move(job)); else job();
  return {};  // answered by the job
}

void Service::run_on_service(std::function<void()> f) {
  if (workers_.service) workers_.service(std::move(f)); else f();
}

// Storing `bytes` more for this socket's peer: within its address's daily upload budget,
// and only while the disk keeps its reserve. Nothing here limits acknowledgements or
// deletions, so that mailboxes can drain when the disk is full.
void Service::room_for(Session& s, std::size_t bytes) {
  const auto& l = config_.limits;
  if (bytes > 0) {
    // Counted in started KiB, so even one byte costs a whole token and a full 60000-byte chunk
    // costs 59.
    double kib = std::ceil(static_cast<double>(bytes) / 1024);
    double budget = static_cast<double>(l.upload_bytes_per_address) / 1024;
    // The bucket holds one day's budget and refills it over 86400 seconds, so a peer may use the
    // whole day at once and then waits for the refill.
    if (!upload_limits_.take(s.address, now(), budget / 86400, budget, kib))
      throw Fail{Err::rateLimited};
  }
  // The reserve concerns the disk under a local database file, so it is not checked with
  // PostgreSQL; a reserve of 0 turns it off.
  if (l.free_space_reserve > 0 && !store_.postgres()) {
    // The free space is measured at most about once a second and reused in between, which spares a
    // system call for each stored chunk.
    if (now() - free_checked_ > 1000) {
      struct statvfs st {};
      // A database path without a directory has an empty parent, which stands for the current one.
      // If statvfs fails, the space counts as unlimited and uploads go on.
      std::string dir = std::filesystem::path(config_.db).parent_path().string();
      free_bytes_ = statvfs(dir.empty() ? "." : dir.c_str(), &st) == 0
                        ? static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize)
                        : LLONG_MAX;
      free_checked_ = now();
    }
    if (free_bytes_ < l.free_space_reserve) throw Fail{Err::rateLimited};
  }
}

// Charges for long lists on top of the single token handle has taken. Fewer than 16 items cost
// nothing more; 40 items cost 2.5 further tokens from both the socket and the address.
void Service::charge(Session& s, std::size_t items) {
  const auto& l = config_.limits;
  double extra = static_cast<double>(items) / kItemsPerRequest;
  if (extra < 1) return;
  bool ok = s.bucket.take(now(), l.socket_rate, l.socket_burst, extra);
  // take stands before && so that the address is charged even when the socket's bucket has already
  // refused.
  ok = address_limits_.take(s.address, now(), l.address_rate, l.address_burst, extra) && ok;
  if (!ok) throw Fail{Err::rateLimited};
}

void Service::check_code(const std::string& email, const std::string& code, bool login) {
  // A wrong code makes the body return false and not throw, because a throw would undo the attempt
  // just counted. The error is raised once the transaction has ended.
  bool ok = store_.transaction([&] {
    auto c = store_.email_code(email);
    // A missing, expired or worn-out code and one issued for the other purpose give the same
    // answer. After five wrong tries even the right code is refused.
    if (!c || c->login != login || c->expires <= now() || c->attempts >= kCodeAttempts)
      return false;
    auto h = sha256({c->salt, as_bytes(code)});
    if (crypto::ct_equal(h, c->hash)) return true;
    store_.count_email_attempt(email);
    return false;
  });
  if (!ok) throw Fail{Err::badCode};
}

Bytes Service::complete_signup(Session& s, std::uint32_t to, codec::Reader& r) {
  std::string raw_email = r.text();
  std::string code = r.text();
  std::string username = r.text();
  std::optional<std::string> invite;
  if (r.option()) invite = r.text();
  Bytes root_key = r.bytes();
  Bytes certificate = r.bytes();
  std::string label = r.text();

  auto email = normalize_email(raw_email);
  if (!email) throw Fail{Err::badEmail};
  if (!valid_username(username)) throw Fail{Err::badName};
  if (label.size() > kMaxLabel) throw Fail{Err::tooLarge};
  if (!certificate_ok(root_key, username, s.device_key, certificate))
    throw Fail{Err::badSignature};
  // A device waiting to join an account may still create one of its own instead.
  Device d = own_device(s);
  // Only a fresh or pending device may found an account; an active one already belongs to one.
  if (d.status == DeviceStatus::active) throw Fail{Err::forbidden};
  // Checked after the form itself, so a bad name or certificate does not cost one of the five
  // attempts.
  check_code(*email, code, false);
  store_.transaction([&] {
    if (config_.invite_only && !invite) throw Fail{Err::inviteRequired};
    // Name and address are checked in the transaction that adds the account, so the answer still
    // holds when the row is written.
    if (store_.account_by_name(username)) throw Fail{Err::nameTaken};
    if (store_.account_by_email(*email)) throw Fail{Err::emailTaken};
    std::int64_t id = store_.add_account(username, *email, root_key, now());
    // An invite is used up in the name of the new account, so the account must exist first. A
    // refused invite throws, which takes the account back with the transaction.
    if (config_.invite_only && !store_.use_invite(*invite, id)) throw Fail{Err::inviteRequired};
    store_.set_device_active(s.device_key, id, certificate, label);
    // Dropped only on success: if the name was taken, the user can try another with the same code.
    store_.drop_email_code(*email);
  });
  return ok_reply(to);
}

Bytes Service::verify_login(Session& s, std::uint32_t to, codec::Reader& r, After& after) {
  std::string raw_email = r.text();
  std::string code = r.text();
  Bytes link_key = r.bytes();
  std::string label = r.text();

  auto email = normalize_email(raw_email);
  if (!email) throw Fail{Err::badEmail};
  if (link_key.size() != 32) throw Fail{Err::forbidden};
  if (label.size() > kMaxLabel) throw Fail{Err::tooLarge};
  Device d = own_device(s);
  if (d.status == DeviceStatus::active) throw Fail{Err::forbidden};
  check_code(*email, code, true);
  auto a = store_.account_by_email(*email);
  // Comes after the code check, so whether an address has an account is told only to someone who
  // can read its mail.
  if (!a) throw Fail{Err::noAccount};
  std::vector<DeviceEntry> devices;
  store_.transaction([&] {
    // The mailed code alone makes the device pending, not active. It joins through approve_link
    // from an active device or through recover with a certificate.
    store_.set_device_pending(s.device_key, a->id, link_key, label, now());
    store_.drop_email_code(*email);
    devices = active_entries(a->id);
  });
  Bytes frame = link_request_frame(s.device_key, link_key, label);
  // Every active device of the account is asked. Those not connected see the request at their next
  // sign-in through push_link_state.
  for (const auto& dev : devices)
    after.push_back([this, m = dev.mailbox, frame] { push(m, frame); });
  Reply reply(to, ReplyKind::account);
  write_account(reply.body(), a->username, a->root_key, devices);
  return reply.finish();
}

Bytes Service::approve_link(Session& s, std::uint32_t to, codec::Reader& r, After& after) {
  Bytes key = r.bytes();
  Bytes certificate = r.bytes();
  Bytes bundle = r.bytes();
  if (bundle.size() > kMaxBundle) throw Fail{Err::tooLarge};
  Key32 mailbox{};
  store_.transaction([&] {
    auto [me, account] = own_account(s);
    auto target = store_.device(key);
    // A device pending for another account is answered like an unknown key, so nothing is revealed
    // about it.
    if (!target || target->status != DeviceStatus::pending || target->account != account.id)
      throw Fail{Err::notFound};
    if (!certificate_ok(account.root_key, account.username, key, certificate))
      throw Fail{Err::badSignature};
    store_.set_device_active(key, account.id, certificate, target->label);
    // Kept until the device shows it has adopted the account (it then publishes key
    // packages), so that a notice lost with a dropped socket is sent again.
    store_.set_linked_bundle(key, bundle);
    mailbox = target->mailbox;
  });
  // Sent after the commit, so the new device does not hear of a link that then fails to be stored.
  after.push_back([this, mailbox, f = linked_frame(certificate, bundle)] { push(mailbox, f); });
  return ok_reply(to);
}

Bytes Service::deny_link(Session& s, std::uint32_t to, codec::Reader& r) {
  Bytes key = r.bytes();
  store_.transaction([&] {
    auto [me, account] = own_account(s);
    auto target = store_.device(key);
    if (!target || target->status != DeviceStatus::pending || target->account != account.id)
      throw Fail{Err::notFound};
    // The device is fresh again and may ask anew or create its own account. No notice is sent from
    // here; it sees the change through me.
    store_.set_device_fresh(key);
  });
  return ok_reply(to);
}

// Every socket the device has open hears of its revocation and is closed, here and on
// the other servers sharing the database.
void Service::end_device(const Device& d) {
  announce('r', d.mailbox);
  // Called directly because announced skips messages that carry this server's own instance name.
  end_here(d.mailbox);
}

void Service::end_here(const Key32& mailbox) {
  auto [b, e] = sockets_.equal_range(mailbox);
  // The sockets are collected and both maps cleared before anything is sent. With authed also
  // false, a close that follows does not run forget, which would otherwise pass the mailbox to
  // another socket of the revoked device.
  std::vector<Session*> open;
  for (auto it = b; it != e; ++it) open.push_back(it->second);
  sockets_.erase(b, e);
  home_.erase(mailbox);
  for (Session* s : open) {
    s->authed = false;
    s->link->send(revoked_frame());
    s->link->close();
  }
}

// Lets a pending device take the account over without approval from an active one. It must present
// a certificate valid under the account's root key, and the account's other active and pending
// devices are revoked in the same transaction.
Bytes Service::recover(Session& s, std::uint32_t to, codec::Reader& r, After& after) {
  Bytes certificate = r.bytes();
  std::vector<Device> ended;
  store_.transaction([&] {
    // Begins empty on each run of the body, so that a repeated transaction would not list a device
    // twice.
    ended.clear();
    Device d = own_device(s);
    if (d.status != DeviceStatus::pending || !d.account) throw Fail{Err::forbidden};
    auto a = store_.account(*d.account);
    if (!a) throw Fail{Err::forbidden};
    if (!certificate_ok(a->root_key, a->username, s.device_key, certificate))
      throw Fail{Err::badSignature};
    for (auto st : {DeviceStatus::active, DeviceStatus::pending})
      for (auto& other : store_.devices_of(a->id, st))
        if (other.key != s.device_key) {
          store_.set_device_revoked(other.key);
          ended.push_back(std::move(other));
        }
    store_.set_device_active(s.device_key, a->id, certificate, d.label);
  });
  for (const auto& d : ended) after.push_back([this, d] { end_device(d); });
  return ok_reply(to);
}

Bytes Service::revoke_device(Session& s, std::uint32_t to, codec::Reader& r, After& after) {
  Bytes key = r.bytes();
  Bytes sig = r.bytes();
  Device target;
  store_.transaction([&] {
    auto [me, account] = own_account(s);
    auto t = store_.device(key);
    // A pending device can be revoked as well. Fresh and already revoked ones, and those of other
    // accounts, look like unknown keys.
    if (!t || t->account != account.id || t->status == DeviceStatus::revoked ||
        t->status == DeviceStatus::fresh)
      throw Fail{Err::notFound};
    // Being signed in on an active device is not enough: the root key must have signed this device
    // key together with the account's name.
    if (!ed25519_verify(account.root_key,
                        name_bound_message("velt-revoke-v1", account.username, key), sig))
      throw Fail{Err::badSignature};
    store_.set_device_revoked(key);
    target = *t;
  });
  after.push_back([this, target] { end_device(target); });
  return ok_reply(to);
}

// Directory and key packages

Bytes Service::lookup(std::uint32_t to, codec::Reader& r) {
  std::string username = r.text();
  // A malformed name is answered like one that nobody holds.
  if (!valid_username(username)) throw Fail{Err::notFound};
  auto a = store_.account_by_name(username);
  if (!a) throw Fail{Err::notFound};
  Reply reply(to, ReplyKind::account);
  write_account(reply.body(), a->username, a->root_key, active_entries(a->id));
  return reply.finish();
}

Bytes Service::publish_key_packages(Session& s, std::uint32_t to, codec::Reader& r) {
  auto packages = r.list<Bytes>([](codec::Reader& x) { return x.bytes(); });
  charge(s, packages.size());
  for (const auto& p : packages)
    if (p.empty() || p.size() > config_.limits.max_key_package_size) throw Fail{Err::tooLarge};
  store_.transaction([&] {
    auto [me, account] = own_account(s);
    // The whole batch is refused when it would pass the limit. With a limit of 100 and 95 stored,
    // 6 more are turned down and none of them is kept.
    if (store_.key_package_count(me.key) + static_cast<std::int64_t>(packages.size()) >
        config_.limits.max_key_packages)
      throw Fail{Err::tooLarge};
    for (const auto& p : packages) store_.add_key_package(me.key, p);
    // Publishing shows that the device has adopted the account, so push_link_state stops repeating
    // the linked notice.
    if (me.linked_bundle) store_.set_linked_bundle(me.key, std::nullopt);
  });
  return ok_reply(to);
}

Bytes Service::claim_key_packages(Session& s, std::uint32_t to, codec::Reader& r) {
  std::string username = r.text();
  std::optional<Bytes> only = r.optional_bytes();
  if (!valid_username(username)) throw Fail{Err::notFound};
  // Each claim uses up packages: limited per claimer and per account claimed, so that
  // nobody drains another's packages faster than the owner publishes them.
  const auto& l = config_.limits;
  // The words "from " and "of " keep claimers and claimed accounts apart within one limiter.
  if (!claim_limits_.take("from " + s.address, now(), per_hour(l.claims_per_address),
                           l.claims_per_address))
    throw Fail{Err::rateLimited};
  // An unknown name has no account to charge; the transaction below answers it with notFound.
  if (auto target = store_.account_by_name(username);
      target && !claim_limits_.take("of " + std::to_string(target->id), now(),
                                    per_hour(l.claims_per_account), l.claims_per_account))
    throw Fail{Err::rateLimited};
  std::vector<std::pair<Bytes, Bytes>> out;
  store_.transaction([&] {
    out.clear();
    auto a = store_.account_by_name(username);
    if (!a) throw Fail{Err::notFound};
    auto devices = store_.devices_of(a->id, DeviceStatus::active);
    // Tells a requested device that is not active in the account (notFound) from one that has
    // merely run out of packages (noKeyPackages).
    bool named = false;
    // The reply must fit one frame: a package that would not fit stays for the next claim
    // instead of being used up unseen.
    std::size_t used = 0;
    for (const auto& d : devices) {
      if (only && d.key != *only) continue;
      named = true;
      // Also protects the subtraction in the next call, which is unsigned and would wrap round
      // once the budget is used up.
      if (used + kClaimEntryOverhead >= kListBudget) continue;
      auto kp = store_.take_key_package(d.key, kListBudget - used - kClaimEntryOverhead);
      // A device without a fitting package is left out and the rest are still returned. The
      // request fails only if no package at all was found.
      if (!kp) continue;
      used += kClaimEntryOverhead + kp->size();
      out.emplace_back(d.key, std::move(*kp));
    }
    if (only && !named) throw Fail{Err::notFound};
    if (out.empty()) throw Fail{Err::noKeyPackages};
  });
  Reply reply(to, ReplyKind::keyPackages);
  auto& w = reply.body();
  w.count(out.size());
  for (const auto& [key, kp] : out) {
    w.bytes(key);
    w.bytes(kp);
  }
  return reply.finish();
}

// Send tokens and deliveries

Bytes Service::send_tokens(Session& s, std::uint32_t to, codec::Reader& r, bool add) {
  // Clients send hashes, not tokens, so the store never holds a token that could be used to send.
  // send hashes the token it is shown and looks for a match.
  auto hashes = r.list<Key32>(read_key32);
  if (hashes.size() > config_.limits.max_list_items) throw Fail{Err::tooLarge};
  charge(s, hashes.size());
  store_.transaction([&] {
    own_device(s);
    if (add) {
      if (store_.send_token_count(s.mailbox) + static_cast<std::int64_t>(hashes.size()) >
          config_.limits.max_send_tokens)
        throw Fail{Err::tooLarge};
      for (const auto& h : hashes) store_.add_send_token(s.mailbox, h);
    } else {
      // Removal has no count to check, so a mailbox at its token limit can still make room.
      for (const auto& h : hashes) store_.drop_send_token(s.mailbox, h);
    }
  });
  return ok_reply(to);
}

Bytes Service::send(Session& s, std::uint32_t to, codec::Reader& r, After& after) {
  Key32 mailbox = read_key32(r);
  std::optional<Key32> token;
  if (r.option()) token = read_key32(r);
  ByteView payload = r.bytes_view();
  if (payload.size() > config_.limits.max_payload) throw Fail{Err::tooLarge};
  // Anyone may send without a token (a chat request): such deliveries have a small budget
  // of their own per sender and per mailbox, so that a flood of them never reaches the
  // deliveries of the mailbox's contacts.
  const auto& l = config_.limits;
  // Charged before the mailbox is looked at, so deliveries refused below count against the
  // sender's daily budget too.
  room_for(s, payload.size());
  if (!token && !intake_limits_.take(s.address, now(), per_hour(l.intake_per_address),
                                      l.intake_per_address))
    throw Fail{Err::rateLimited};
  store_.transaction([&] {
    auto d = store_.device_by_mailbox(mailbox);
    if (!d || d->status == DeviceStatus::revoked) throw Fail{Err::notFound};
    if (token && !store_.has_send_token(mailbox,
                                        sha256({as_bytes("velt-send-token-v1"), *token})))
      throw Fail{Err::badToken};
    // A mailbox nobody reads any more must not fill the disk; senders retry later.
    if (store_.delivery_count(mailbox, !token) >=
            (token ? l.max_pending_deliveries : l.max_intake_per_mailbox) ||
        store_.delivery_bytes(mailbox) + static_cast<std::int64_t>(payload.size()) >
            l.mailbox_bytes)
      throw Fail{Err::rateLimited};
    store_.add_delivery(mailbox, !token, payload, now());
    announce('d', mailbox);  // delivered with the commit
  });
  after.push_back([this, mailbox] {
    // Runs after the commit, when the delivery can be read back: pump fetches it from the store
    // and does not take it from this request.
    auto it = home_.find(mailbox);
    if (it != home_.end())
      pump(*it->second);
    else
      maybe_push(mailbox);
  });
  return ok_reply(to);
}

void Service::pump(Session& s) {
  auto it = home_.find(s.mailbox);
  // Only the home socket is fed. Were two sockets of one device pumped, both would receive the
  // whole queue.
  if (!s.authed || it == home_.end() || it->second != &s) return;
  // Stays true unless a short batch shows that the queue is empty, so drained knows whether to
  // continue.
  s.backlog = true;
  // A window at a time, so that a long queue never sits in memory all at once; the rest
  // follows as the socket drains.
  while (s.link->queued() < kPumpWindow) {
    auto batch = store_.deliveries_after(s.mailbox, s.delivered_upto,
                                         static_cast<int>(kPumpWindow));
    for (const auto& d : batch) {
      s.link->send(deliver_frame(static_cast<std::uint64_t>(d.id), d.intake, d.payload));
      // Marks what this socket was sent, not what was received; it lives in the session only, and
      // the store keeps the delivery until it is acknowledged.
      s.delivered_upto = d.id;
    }
    // Fewer than asked for means the end of the queue. After exactly 64 the loop reads once more
    // if the socket has room.
    if (batch.size() < kPumpWindow) {
      s.backlog = false;
      return;
    }
  }
}

// Sends a frame to the mailbox's home wherever it is. Nothing is stored, so without a home the
// frame is lost; link notices are made up for by push_link_state at the next sign-in.
void Service::push(const Key32& mailbox, Bytes frame) {
  announce('f', mailbox, frame);
  push_here(mailbox, std::move(frame));
}

void Service::push_here(const Key32& mailbox, Bytes frame) {
  auto it = home_.find(mailbox);
  if (it != home_.end()) it->second->link->send(std::move(frame));
}

Bytes Service::ack(Session& s, std::uint32_t to, codec::Reader& r) {
  auto ids = r.list<std::uint64_t>([](codec::Reader& x) { return x.u64(); });
  if (ids.size() > config_.limits.max_list_items) throw Fail{Err::tooLarge};
  charge(s, ids.size());
  store_.transaction([&] {
    for (auto id : ids)
      if (id <= static_cast<std::uint64_t>(INT64_MAX))
        store_.ack_delivery(s.mailbox, static_cast<std::int64_t>(id));
  });
  return ok_reply(to);
}

// Backups

Bytes Service::put_backup(Session& s, std::uint32_t to, codec::Reader& r) {
  std::uint64_t version = r.u64();
  std::uint32_t index = r.u32();
  std::uint32_t total = r.u32();
  ByteView data = r.bytes_view();
  // Pieces are numbered from 0 to total - 1; a backup of zero pieces is refused.
  if (total == 0 || index >= total) throw Fail{Err::forbidden};
  // Clients read versions as numbers, exact only below 2^53: a larger one could never be
  // read back.
  if (total > config_.limits.max_backup_pieces || data.size() > config_.limits.max_backup_piece ||
      version >= kMaxExactNumber)
    throw Fail{Err::tooLarge};
  room_for(s, data.size());
  store_.transaction([&] {
    auto [me, account] = own_account(s);
    store_.put_backup_piece(account.id, version, index, total, data);
  });
  return ok_reply(to);
}

Bytes Service::get_backup(Session& s, std::uint32_t to, codec::Reader& r) {
  std::uint32_t index = r.u32();
  auto [me, account] = own_account(s);
  auto piece = store_.backup_piece(account.id, index);
  if (!piece) throw Fail{Err::notFound};
  Reply reply(to, ReplyKind::backup);
  // Version and total accompany each piece, so a client learns from any one of them how many to
  // fetch and which version it belongs to.
  reply.body().varint(piece->version);
  reply.body().varint(piece->total);
  reply.body().bytes(piece->data);
  return reply.finish();
}

// Epoch claims

Bytes Service::claim_epoch(std::uint32_t to, codec::Reader& r) {
  Key32 group = read_key32(r);
  std::uint64_t epoch = r.u64();
  Key32 holder = read_key32(r);
  ClaimResult result = store_.transaction([&] {
    // Claims older than 30 days are cleared at most once an hour, as part of an ordinary claim, so
    // no timer is needed.
    if (now() - last_prune_ > 3600 * 1000) {
      store_.prune_claims(now() - kClaimLifetimeMs);
      last_prune_ = now();
    }
    return store_.claim_epoch(group, epoch, holder, now());
  });
  if (result == ClaimResult::taken) throw Fail{Err::taken};
  return ok_reply(to);
}

// Blobs

Bytes Service::blob_start(Session& s, std::uint32_t to, codec::Reader& r, bool with_keep) {
  std::uint32_t size = r.u32();
  std::uint32_t chunks = r.u32();
  std::optional<int> keep;
  if (with_keep) {
    std::uint16_t k = r.u16();
    if (k > 0) keep = k;  // zero days would mean gone on arrival; it is taken as no limit
  }
  // The chunks must be able to hold the declared size: 120001 bytes need at least 3, since 2 *
  // 60000 is one short. An empty blob has zero bytes and zero chunks; one zero without the other
  // is refused.
  if (size > kMaxBlobSize || chunks > kMaxBlobChunks ||
      static_cast<std::uint64_t>(chunks) * kMaxBlobChunk < size || (chunks == 0) != (size == 0))
    throw Fail{Err::tooLarge};
  auto id = random_array<16>();
  // Zero bytes cost no upload budget but still check the disk reserve; blob_put charges for each
  // chunk as it comes.
  room_for(s, 0);
  store_.transaction([&] {
    auto [me, account] = own_account(s);
    if (now() - last_blob_prune_ > 3600 * 1000) {
      store_.prune_blobs(now(), now() - kDayMs);
      last_blob_prune_ = now();
    }
    // The declared size is weighed against the account's quota before any chunk arrives, so an
    // upload too large for it is refused at the start.
    if (store_.account_blob_bytes(account.id, now()) + size > config_.limits.blob_bytes_per_account)
      throw Fail{Err::tooLarge};
    store_.add_blob(id, s.device_key, size, chunks, keep, now());
  });
  Reply reply(to, ReplyKind::blob);
  reply.body().raw(id);
  return reply.finish();
}

Bytes Service::blob_put(Session& s, std::uint32_t to, codec::Reader& r) {
  auto id = r.fixed<16>();
  std::uint32_t index = r.u32();
  ByteView chunk = r.bytes_view();
  if (chunk.size() > kMaxBlobChunk) throw Fail{Err::tooLarge};
  room_for(s, chunk.size());
  store_.transaction([&] {
    own_device(s);
    auto b = store_.blob(id, now());
    if (!b) throw Fail{Err::notFound};
    // Only the device that started the blob may fill it, not the account's other devices.
    if (b->device_key != s.device_key) throw Fail{Err::forbidden};
    if (index >= b->chunks) throw Fail{Err::notFound};
    auto old = store_.blob_chunk_size(id, index);
    // A chunk sent again replaces the old one, whose size is taken off first. With 100000 of
    // 100000 bytes stored, repeating a 40000-byte chunk gives 100000 again and passes.
    std::uint64_t bytes = b->stored_bytes - old.value_or(0) + chunk.size();
    if (bytes > b->size) throw Fail{Err::tooLarge};
    store_.put_blob_chunk(id, index, chunk, now());
  });
  return ok_reply(to);
}

Bytes Service::blob_get(std::uint32_t to, codec::Reader& r) {
  auto id = r.fixed<16>();
  std::uint32_t index = r.u32();
  auto b = store_.blob(id, now());
  // Needs no sign-in: whoever knows the 16-byte id can read. A chunk not uploaded yet is answered
  // like an unknown blob.
  if (!b || index >= b->chunks) throw Fail{Err::notFound};
  auto data = store_.blob_chunk_data(id, index);
  if (!data) throw Fail{Err::notFound};
  Reply reply(to, ReplyKind::blobChunk);
  reply.body().varint(b->chunks);
  reply.body().bytes(*data);
  return reply.finish();
}

// Push

Bytes Service::vapid_key(std::uint32_t to) {
  if (!vapid_) throw Fail{Err::pushUnavailable};
  Reply reply(to, ReplyKind::vapidKey);
  reply.body().bytes(vapid_->public_key());
  return reply.finish();
}

Bytes Service::set_push(Session& s, std::uint32_t to, codec::Reader& r) {
  std::optional<std::string> endpoint;
  if (r.option()) endpoint = r.text();
  // Without an endpoint the request clears the stored one, which works even when push is not set
  // up.
  if (endpoint) {
    if (!vapid_ || !pusher_) throw Fail{Err::pushUnavailable};
    auto url = parse_push_url(*endpoint);
    // The server makes requests to this address: only https push services on the public
    // network, and this machine only when the operator allowed it for tests.
    if (!url || !push_target_allowed(*url, config_.push_allow_http_loopback))
      throw Fail{Err::pushUnavailable};
  }
  store_.transaction([&] {
    // Only devices of accounts: a fresh device key costs nothing to make.
    own_account(s);
    store_.set_push_endpoint(s.device_key, endpoint);
  });
  return ok_reply(to);
}

// Something arrived for a device that is not connected: wake it through its push service,
// at most once a minute.
void Service::maybe_push(const Key32& mailbox) {
  if (!vapid_ || !pusher_) return;
  auto d = store_.device_by_mailbox(mailbox);
  if (!d || !d->push_endpoint || d->status == DeviceStatus::revoked) return;
  // A push_last of 0 means that none was sent yet. After a push, deliveries in the next 60 seconds
  // cause no other.
  if (d->push_last != 0 && now() - d->push_last < kPushIntervalMs) return;
  auto url = parse_push_url(*d->push_endpoint);
  // The address is judged again at each use, not only when it was set, so a change of the loopback
  // setting also applies to endpoints already stored.
  if (!url || !push_target_allowed(*url, config_.push_allow_http_loopback)) return;
  // Recorded before the request goes out, so a push service that fails or is slow is not tried
  // again within the minute.
  store_.transaction([&] { store_.set_push_last(d->key, now()); });
  // Only the address and the authorization are passed, nothing about the delivery; the device
  // fetches it after signing in. The time is given in seconds, not milliseconds.
  pusher_->post(*url, vapid_->authorization(url->origin, config_.vapid_subject, now() / 1000));
}

}  // namespace velt::server
