// Exports of the wire protocol: every free client frame builder, decodeServerFrame and
// linkCode. Arguments arrive as the web application holds them; the builders do the checks.
#include <optional>
#include <string>
#include <type_traits>

#include "account/keys.h"
#include "boundary/export.h"
#include "exports/records.h"
#include "codec/numbers.h"
#include "frames/client_frames.h"
#include "frames/server_frame.h"
#include "social/signed.h"

namespace {

using velt::Bytes;
using velt::wasm::Args;
using velt::wasm::List;
using velt::wasm::Record;
using velt::wasm::Value;
namespace fr = velt::frames;

std::uint32_t req(const Args& a) { return velt::codec::u32_from_number(a.number(0, "request")); }
double num(const Args& a, std::size_t i, const char* name) { return a.number(i, name); }
const std::string& text(const Args& a, std::size_t i, const char* name) { return a.text(i, name); }
const Bytes& bytes(const Args& a, std::size_t i, const char* name) { return a.bytes(i, name); }

// A JavaScript null or undefined argument means "absent".
std::optional<std::string_view> opt_text(const Args& a, std::size_t i, const char* name) {
  if (a.at(i).is_null()) return std::nullopt;
  return a.text(i, name);
}
std::optional<velt::ByteView> opt_bytes(const Args& a, std::size_t i, const char* name) {
  if (a.at(i).is_null()) return std::nullopt;
  return velt::ByteView(a.bytes(i, name));
}
std::optional<double> opt_num(const Args& a, std::size_t i, const char* name) {
  if (a.at(i).is_null()) return std::nullopt;
  return a.number(i, name);
}

Value frame(Bytes b) { return Value::of(std::move(b)); }

// --- records of decodeServerFrame ---------------------------------------------------------

template <class T, class F>
Value list_of(const std::vector<T>& items, F&& each) {
  List l;
  l.reserve(items.size());
  for (const auto& x : items) l.push_back(each(x));
  return Value::of(std::move(l));
}

template <class T, class F>
Value opt_of(const std::optional<T>& v, F&& each) {
  return v ? each(*v) : Value::absent();
}

Value text_v(const std::string& s) { return Value::of(s); }
Value num_v(double d) { return Value::of(d); }
Value opt_text_v(const std::optional<std::string>& s) { return opt_of(s, text_v); }

Value media_v(const fr::MediaView& m) {
  return Value::of(Record{{"blob", Value::of(m.blob)},
                          {"key", Value::of(m.key)},
                          {"mime", Value::of(m.mime)},
                          {"width", Value::of(m.width)},
                          {"height", Value::of(m.height)},
                          {"durationMs", Value::of(m.duration_ms)},
                          {"size", Value::of(m.size)},
                          {"preview", Value::of(m.preview)}});
}

Value post_v(const fr::PostView& p) {
  return Value::of(Record{{"id", Value::of(p.id)},
                          {"seq", opt_of(p.seq, num_v)},
                          {"author", Value::of(p.author)},
                          {"fingerprint", Value::of(p.fingerprint)},
                          {"created", Value::of(p.created)},
                          {"text", Value::of(p.text)},
                          {"replyTo", opt_text_v(p.reply_to)},
                          {"quoteOf", opt_text_v(p.quote_of)},
                          {"repostOf", opt_text_v(p.repost_of)},
                          {"media", list_of(p.media, media_v)},
                          {"sensitive", Value::of(p.sensitive)},
                          {"circle", Value::of(p.circle)}});
}

}  // namespace

Value velt::wasm::post_value(const fr::PostView& p) { return post_v(p); }

namespace {

Value profile_v(const fr::ProfileView& p) {
  return Value::of(Record{{"username", Value::of(p.username)},
                          {"fingerprint", Value::of(p.fingerprint)},
                          {"displayName", Value::of(p.display_name)},
                          {"bio", Value::of(p.bio)},
                          {"avatar", opt_of(p.avatar, media_v)},
                          {"banner", opt_of(p.banner, media_v)},
                          {"following", opt_of(p.following, [](const std::vector<std::string>& f) {
                             return list_of(f, text_v);
                           })},
                          {"updated", Value::of(p.updated)}});
}

Value sealed_v(const fr::SealedCirclePostView& s) {
  return Value::of(Record{{"id", Value::of(s.id)},
                          {"seq", Value::of(s.seq)},
                          {"author", Value::of(s.author)},
                          {"created", Value::of(s.created)},
                          {"signed", Value::of(s.signed_object)}});
}

Value account_v(const fr::Account& a) {
  return Value::of(Record{{"username", Value::of(a.username)},
                          {"rootKey", Value::of(a.root_key)},
                          {"devices", list_of(a.devices, [](const fr::Device& d) {
                             return Value::of(Record{{"deviceKey", Value::of(d.device_key)},
                                                     {"mailbox", Value::of(d.mailbox)},
                                                     {"certificate", Value::of(d.certificate)},
                                                     {"label", Value::of(d.label)}});
                           })}});
}

Value reply_v(const fr::Reply& r) {
  return Value::of(Record{
      {"type", Value::of("reply")},
      {"to", Value::of(r.to)},
      {"ok", Value::of(r.ok)},
      {"kind", Value::of(r.kind)},
      {"me", opt_of(r.me, [](const fr::Me& m) {
         return Value::of(Record{{"status", Value::of(m.status)},
                                 {"email", opt_text_v(m.email)},
                                 {"account", opt_of(m.account, account_v)}});
       })},
      {"account", opt_of(r.account, account_v)},
      {"packages", opt_of(r.packages, [](const std::vector<fr::KeyPackageEntry>& l) {
         return list_of(l, [](const fr::KeyPackageEntry& k) {
           return Value::of(Record{{"deviceKey", Value::of(k.device_key)},
                                   {"keyPackage", Value::of(k.key_package)}});
         });
       })},
      {"version", opt_of(r.version, num_v)},
      {"total", opt_of(r.total, num_v)},
      {"data", opt_of(r.data, [](const Bytes& b) { return Value::of(b); })},
      {"head", opt_of(r.head, num_v)},
      {"events", opt_of(r.events, [](const std::vector<fr::FeedEvent>& l) {
         return list_of(l, [](const fr::FeedEvent& e) {
           return Value::of(Record{{"seq", Value::of(e.seq)},
                                   {"kind", Value::of(e.kind)},
                                   {"post", Value::of(e.post)},
                                   {"actor", Value::of(e.actor)},
                                   {"data", opt_of(e.data, post_v)},
                                   {"sealed", opt_of(e.sealed, sealed_v)}});
         });
       })},
      {"profile", opt_of(r.profile, profile_v)},
      {"posts", opt_of(r.posts, [](const std::vector<fr::PostView>& l) { return list_of(l, post_v); })},
      {"circles", opt_of(r.circles, [](const std::vector<fr::SealedCirclePostView>& l) {
         return list_of(l, sealed_v);
       })},
      {"reports", opt_of(r.reports, [](const std::vector<fr::Report>& l) {
         return list_of(l, [](const fr::Report& x) {
           return Value::of(Record{{"post", Value::of(x.post)},
                                   {"author", Value::of(x.author)},
                                   {"count", Value::of(x.count)},
                                   {"reasons", list_of(x.reasons, text_v)},
                                   {"last", Value::of(x.last)},
                                   {"data", opt_of(x.data, post_v)}});
         });
       })},
      {"names", opt_of(r.names, [](const std::vector<std::string>& l) { return list_of(l, text_v); })},
      {"people", opt_of(r.people, [](const std::vector<fr::Person>& l) {
         return list_of(l, [](const fr::Person& p) {
           return Value::of(Record{{"username", Value::of(p.username)},
                                   {"displayName", Value::of(p.display_name)}});
         });
       })},
  });
}

struct FrameRecord {
  Value operator()(const fr::Hello& h) const {
    return Value::of(Record{{"type", Value::of("hello")},
                            {"challenge", Value::of(Bytes(h.challenge.begin(), h.challenge.end()))}});
  }
  Value operator()(const fr::Reply& r) const { return reply_v(r); }
  Value operator()(const fr::Deliver& d) const {
    return Value::of(Record{{"type", Value::of("deliver")},
                            {"id", Value::of(d.id)},
                            {"intake", Value::of(d.intake)},
                            {"payload", Value::of(d.payload)}});
  }
  Value operator()(const fr::LinkRequest& l) const {
    return Value::of(Record{{"type", Value::of("linkRequest")},
                            {"deviceKey", Value::of(l.device_key)},
                            {"linkKey", Value::of(l.link_key)},
                            {"label", Value::of(l.label)},
                            {"code", Value::of(l.code)}});
  }
  Value operator()(const fr::Linked& l) const {
    return Value::of(Record{{"type", Value::of("linked")},
                            {"certificate", Value::of(l.certificate)},
                            {"bundle", Value::of(l.bundle)}});
  }
  Value operator()(const fr::Revoked&) const { return Value::of(Record{{"type", Value::of("revoked")}}); }
};

}  // namespace

VELT_FREE_FUNCTION(decodeServerFrame) {
  return std::visit(FrameRecord{}, fr::decode_server_frame(bytes(args, 0, "frame"),
                                                           velt::social::VerifyingReader()));
}

VELT_FREE_FUNCTION(linkCode) {
  return Value::of(velt::account::link_code(bytes(args, 0, "deviceKey"), bytes(args, 1, "linkKey")));
}

// --- client frame builders ------------------------------------------------------------------

VELT_FREE_FUNCTION(frameMe) { return frame(fr::frame_me(req(args))); }
VELT_FREE_FUNCTION(frameStartEmail) {
  return frame(fr::frame_start_email(req(args), text(args, 1, "email"), text(args, 2, "mode")));
}
VELT_FREE_FUNCTION(frameCompleteSignup) {
  return frame(fr::frame_complete_signup(req(args), text(args, 1, "email"), text(args, 2, "code"),
                                         text(args, 3, "username"), opt_text(args, 4, "invite"),
                                         bytes(args, 5, "rootKey"), bytes(args, 6, "certificate"),
                                         text(args, 7, "deviceLabel")));
}
VELT_FREE_FUNCTION(frameVerifyLogin) {
  return frame(fr::frame_verify_login(req(args), text(args, 1, "email"), text(args, 2, "code"),
                                      bytes(args, 3, "linkKey"), text(args, 4, "deviceLabel")));
}
VELT_FREE_FUNCTION(frameApproveLink) {
  return frame(fr::frame_approve_link(req(args), bytes(args, 1, "deviceKey"),
                                      bytes(args, 2, "certificate"), bytes(args, 3, "bundle")));
}
VELT_FREE_FUNCTION(frameDenyLink) { return frame(fr::frame_deny_link(req(args), bytes(args, 1, "deviceKey"))); }
VELT_FREE_FUNCTION(frameRecover) { return frame(fr::frame_recover(req(args), bytes(args, 1, "proof"))); }
VELT_FREE_FUNCTION(frameRevokeDevice) {
  return frame(fr::frame_revoke_device(req(args), bytes(args, 1, "deviceKey"), bytes(args, 2, "signature")));
}
VELT_FREE_FUNCTION(frameLookup) { return frame(fr::frame_lookup(req(args), text(args, 1, "username"))); }
VELT_FREE_FUNCTION(frameClaimKeyPackages) {
  return frame(fr::frame_claim_key_packages(req(args), text(args, 1, "username"), opt_bytes(args, 2, "deviceKey")));
}
VELT_FREE_FUNCTION(frameAddSendTokens) {
  return frame(fr::frame_add_send_tokens(req(args), bytes(args, 1, "hashes")));
}
VELT_FREE_FUNCTION(frameRevokeSendTokens) {
  return frame(fr::frame_revoke_send_tokens(req(args), bytes(args, 1, "hashes")));
}
VELT_FREE_FUNCTION(frameSend) {
  return frame(fr::frame_send(req(args), bytes(args, 1, "to"), opt_bytes(args, 2, "token"), bytes(args, 3, "payload")));
}
VELT_FREE_FUNCTION(frameAck) {
  std::vector<double> ids;
  for (const Value& v : args.list(1, "ids")) {
    if (v.kind != Value::Kind::Number) throw std::invalid_argument("ids must be numbers");
    ids.push_back(v.number);
  }
  return frame(fr::frame_ack(req(args), ids));
}
VELT_FREE_FUNCTION(framePutBackup) {
  return frame(fr::frame_put_backup(req(args), num(args, 1, "version"), num(args, 2, "index"),
                                    num(args, 3, "total"), bytes(args, 4, "data")));
}
VELT_FREE_FUNCTION(frameGetBackup) { return frame(fr::frame_get_backup(req(args), num(args, 1, "index"))); }
VELT_FREE_FUNCTION(framePublish) { return frame(fr::frame_publish(req(args), bytes(args, 1, "signed"))); }
VELT_FREE_FUNCTION(frameFeedHead) { return frame(fr::frame_feed_head(req(args))); }
VELT_FREE_FUNCTION(frameFirehose) { return frame(fr::frame_firehose(req(args), num(args, 1, "cursor"))); }
VELT_FREE_FUNCTION(frameGetProfile) { return frame(fr::frame_get_profile(req(args), text(args, 1, "username"))); }
VELT_FREE_FUNCTION(frameAuthorPosts) {
  return frame(fr::frame_author_posts(req(args), text(args, 1, "author"), opt_num(args, 2, "before")));
}
VELT_FREE_FUNCTION(frameGetPost) { return frame(fr::frame_get_post(req(args), text(args, 1, "postId"))); }
VELT_FREE_FUNCTION(frameLikers) { return frame(fr::frame_likers(req(args), text(args, 1, "postId"))); }
VELT_FREE_FUNCTION(frameSearchPosts) {
  return frame(fr::frame_search_posts(req(args), text(args, 1, "query"), opt_num(args, 2, "before")));
}
VELT_FREE_FUNCTION(frameSearchPeople) { return frame(fr::frame_search_people(req(args), text(args, 1, "query"))); }
VELT_FREE_FUNCTION(frameBlobStart) {
  return frame(fr::frame_blob_start(req(args), num(args, 1, "size"), num(args, 2, "chunkCount")));
}
VELT_FREE_FUNCTION(frameBlobPut) {
  return frame(fr::frame_blob_put(req(args), text(args, 1, "blobId"), num(args, 2, "chunkIndex"),
                                  bytes(args, 3, "chunk")));
}
VELT_FREE_FUNCTION(frameBlobGet) {
  return frame(fr::frame_blob_get(req(args), text(args, 1, "blobId"), num(args, 2, "chunkIndex")));
}
VELT_FREE_FUNCTION(frameSetPush) { return frame(fr::frame_set_push(req(args), opt_text(args, 1, "endpoint"))); }
VELT_FREE_FUNCTION(frameVapidKey) { return frame(fr::frame_vapid_key(req(args))); }
VELT_FREE_FUNCTION(framePing) { return frame(fr::frame_ping(req(args), num(args, 1, "padding"))); }
VELT_FREE_FUNCTION(frameClaimEpoch) {
  return frame(fr::frame_claim_epoch(req(args), bytes(args, 1, "group"), num(args, 2, "epoch"),
                                     bytes(args, 3, "holder")));
}
VELT_FREE_FUNCTION(frameReport) {
  return frame(fr::frame_report(req(args), text(args, 1, "postId"), text(args, 2, "reason")));
}
VELT_FREE_FUNCTION(frameAdminQueue) { return frame(fr::frame_admin_queue(req(args))); }
VELT_FREE_FUNCTION(frameAdminPost) {
  return frame(fr::frame_admin_post(req(args), text(args, 1, "action"), text(args, 2, "postId")));
}
VELT_FREE_FUNCTION(frameAdminBan) { return frame(fr::frame_admin_ban(req(args), text(args, 1, "username"))); }
VELT_FREE_FUNCTION(frameBlobStartFor) {
  return frame(fr::frame_blob_start_for(req(args), num(args, 1, "size"), num(args, 2, "chunkCount"),
                                        num(args, 3, "keep")));
}
