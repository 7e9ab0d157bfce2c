#include "social/circles.h"

#include "account/errors.h"
#include "account/keys.h"
#include "account/labels.h"
#include "codec/errors.h"
#include "codec/hex.h"
#include "codec/numbers.h"
#include "codec/reader.h"
#include "codec/writer.h"
#include "crypto/random.h"

namespace velt::social {
namespace {

[[noreturn]] void malformed() { throw account::Error(account::errors::kMalformedData); }

// One whole signed object, or nothing.
std::optional<SignedObject> decode_object(ByteView b) {
  try {
    codec::Reader r(b);
    SignedObject o = frames::read_signed_object(r);
    if (!r.at_end()) return std::nullopt;
    return o;
  } catch (const codec::Error&) {
    return std::nullopt;
  }
}

std::optional<JoinRequest> decode_join_request(ByteView body) {
  try {
    codec::Reader r(body);
    JoinRequest j;
    j.requester = r.text();
    j.owner = r.text();
    j.time = r.u64();
    if (!r.at_end()) return std::nullopt;
    return j;
  } catch (const codec::Error&) {
    return std::nullopt;
  }
}

}  // namespace

SignedCirclePost sign_circle_post(const account::Client& client, const PostSpec& spec) {
  SignedPost inner = sign_post(client, spec);
  SignedCirclePost out;
  out.key = crypto::random_bytes(32);
  CirclePostRecord record;
  record.author = client.username();
  record.created = codec::u64_from_number(spec.created);
  record.sealed = account::seal(out.key, as_bytes(account::labels::kCircle), inner.signed_object);
  SignedObject o = sign_object(client, SignedKind::CirclePost, encode_circle_post(record));
  Read<CirclePostRecord> back = read_sealed_circle_post(o);
  if (!back.ok()) malformed();
  out.id = codec::to_hex(back.id);
  out.signed_object = frames::encode_signed_object(o);
  return out;
}

frames::PostView open_circle_post(ByteView signed_object, ByteView key, std::uint64_t seq) {
  std::optional<SignedObject> outer = decode_object(signed_object);
  if (!outer) malformed();
  Read<CirclePostRecord> circle = read_sealed_circle_post(*outer);
  if (!circle.ok() || seq > codec::kMaxSafeNumber) malformed();
  // open() refuses a key that is not 32 bytes and sealed bytes shorter than nonce and tag.
  Bytes plaintext = account::open(key, as_bytes(account::labels::kCircle), circle.record.sealed);
  std::optional<SignedObject> inner = decode_object(plaintext);
  if (!inner) malformed();
  if (inner->kind != SignedKind::Post) throw account::Error(kBadCirclePost);
  Read<PostRecord> post = read_post(*inner);
  if (!post.ok() || post.record.author != circle.record.author || inner->device_key != outer->device_key ||
      inner->root_key != outer->root_key)
    malformed();
  frames::PostView v = post_view(*inner, post);
  v.id = codec::to_hex(circle.id);
  v.seq = static_cast<double>(seq);
  v.circle = true;
  return v;
}

Bytes encode_join_request(const JoinRequest& r) {
  codec::Writer w(r.requester.size() + r.owner.size() + 12);
  w.text(r.requester);
  w.text(r.owner);
  w.varint(r.time);
  return w.take();
}

SignedObject sign_join_request(const account::Client& client, std::string_view owner, std::uint64_t now) {
  JoinRequest r{client.username(), std::string(owner), now};
  return sign_object(client, SignedKind::JoinRequest, encode_join_request(r));
}

std::optional<VerifiedJoinRequest> verify_join_request(const SignedObject& o, std::string_view own_username) {
  if (o.kind != SignedKind::JoinRequest) return std::nullopt;
  std::optional<JoinRequest> r = decode_join_request(o.body);
  if (!r || r->owner != own_username || own_username.empty()) return std::nullopt;
  if (!verify_signed_object(o, r->requester)) return std::nullopt;
  return VerifiedJoinRequest{r->requester, codec::to_hex(o.root_key), r->time};
}

std::optional<VerifiedJoinRequest> verify_join_request(ByteView signed_object, std::string_view own_username) {
  std::optional<SignedObject> o = decode_object(signed_object);
  if (!o) return std::nullopt;
  return verify_join_request(*o, own_username);
}

}  // namespace velt::social
