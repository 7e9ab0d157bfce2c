/*
 * Turns posts, actions, profiles and circle posts into signed objects, and turns signed objects
 * back into checked records and views. Making runs from a spec to a record, to its encoded body,
 * to sign_object; posts and profiles are then read back through the same checks a reader applies,
 * so an over-long text is refused at signing. Reading goes through read_kind, which decodes the
 * body, verifies certificate and signature, and then applies the limits. VerifyingReader wraps the
 * reading side for views and may share one CertificateCache among its calls.
 */
#include "social/signed.h"

#include "account/errors.h"
#include "account/keys.h"
#include "codec/hex.h"
#include "codec/numbers.h"
#include "codec/reader.h"
#include "codec/writer.h"
#include "frames/errors.h"
#include "frames/ids.h"

namespace velt::social {
namespace {

using codec::Reader;
using codec::Writer;

// --- records -------------------------------------------------------------------------------

void write_media(Writer& w, const MediaItem& m) {
  // The order of these writes is the format: read_media must take the same fields in the same
  // order. The blob id goes in raw because its 16 bytes are fixed, while key and preview carry
  // their own length.
  w.raw(m.blob);
  w.bytes(m.key);
  w.text(m.mime);
  w.varint(m.width);
  w.varint(m.height);
  w.varint(m.duration_ms);
  w.varint(m.size);
  w.bytes(m.preview);
}

MediaItem read_media(Reader& r) {
  MediaItem m;
  m.blob = r.fixed<16>();
  m.key = r.bytes();
  m.mime = r.text();
  m.width = r.u64();
  m.height = r.u64();
  m.duration_ms = r.u64();
  m.size = r.u64();
  m.preview = r.bytes();
  return m;
}

void write_id(Writer& w, const std::optional<Id32>& id) {
  w.optional(id, [](Writer& x, const Id32& v) { x.raw(v); });
}
// Mirrors write_id: the presence marker comes from optional, and a present id is 32 bytes with no
// length in front.
std::optional<Id32> read_id(Reader& r) {
  return r.optional<Id32>([](Reader& x) { return x.fixed<32>(); });
}

PostRecord decode_post(ByteView body) {
  Reader r(body);
  PostRecord p;
  p.author = r.text();
  p.created = r.u64();
  p.text = r.text();
  p.reply_to = read_id(r);
  p.quote_of = read_id(r);
  p.repost_of = read_id(r);
  p.media = r.list<MediaItem>(read_media);
  p.sensitive = r.boolean();
  // The post id is computed over the whole body, so tolerated extra bytes would let one visible
  // post exist under many ids.
  if (!r.at_end()) throw codec::Error("trailing bytes in a post");
  return p;
}

ProfileRecord decode_profile(ByteView body) {
  Reader r(body);
  ProfileRecord p;
  p.username = r.text();
  p.display_name = r.text();
  p.bio = r.text();
  p.avatar = r.optional<MediaItem>(read_media);
  p.banner = r.optional<MediaItem>(read_media);
  // The optional sits around the list, so a profile without a following list stays distinct from
  // one with an empty list.
  p.following = r.optional<std::vector<std::string>>(
      [](Reader& x) { return x.list<std::string>([](Reader& y) { return y.text(); }); });
  p.updated = r.u64();
  if (!r.at_end()) throw codec::Error("trailing bytes in a profile");
  return p;
}

// Needs no circle key: the sealed bytes are taken as they are, so author, time and signature can
// be checked without opening the content.
CirclePostRecord decode_circle_post(ByteView body) {
  Reader r(body);
  CirclePostRecord c;
  c.author = r.text();
  c.created = r.u64();
  c.sealed = r.bytes();
  if (!r.at_end()) throw codec::Error("trailing bytes in a circle post");
  return c;
}

// --- limits --------------------------------------------------------------------------------

constexpr std::uint64_t kSafe = codec::kMaxSafeNumber;

// Views carry these numbers as doubles, which skip integers above 2^53: 9007199254740993 would
// turn into 9007199254740992.
bool media_ok(const MediaItem& m) {
  return m.width <= kSafe && m.height <= kSafe && m.duration_ms <= kSafe && m.size <= kSafe;
}

// Runs on the decoded record, so the limit is in characters and not bytes: 280 two-byte letters
// pass although they take 560 bytes.
bool post_ok(const PostRecord& p) {
  if (count_chars(p.text) > kMaxPostChars || p.media.size() > kMaxPostMedia) return false;
  if (p.created > kSafe) return false;  // would not survive as a number in the view
  for (const MediaItem& m : p.media)
    if (!media_ok(m)) return false;
  return true;
}

// Sizes inside avatar and banner go through media_ok as well, since media_view converts them to
// doubles just like those of a post.
bool profile_ok(const ProfileRecord& p) {
  if (count_chars(p.display_name) > kMaxDisplayNameChars || count_chars(p.bio) > kMaxBioChars) return false;
  if (p.updated > kSafe) return false;
  if (p.avatar && !media_ok(*p.avatar)) return false;
  if (p.banner && !media_ok(*p.banner)) return false;
  return true;
}

// --- reading -------------------------------------------------------------------------------

template <class Record, class Decode, class Name, class Valid>
Read<Record> read_kind(const SignedObject& o, SignedKind kind, Decode decode, Name name, Valid valid,
                       CertificateCache* cache) {
  // The outcome starts as WrongKind, so both early returns below report it without setting it.
  Read<Record> out;
  if (o.kind != kind) return out;
  try {
    out.record = decode(o.body);
  } catch (const codec::Error&) {
    return out;  // WrongKind: the body is not this record
  }
  // Decoding has to come first because the name that the certificate must vouch for is inside the
  // body. Until this check passes the record is only a claim, and it stays filled in on failure,
  // so callers must test ok() before using it.
  if (!verify_signed_object(o, name(out.record), cache)) {
    out.outcome = ReadOutcome::BadSignature;
    return out;
  }
  // Limits come after the signature, so InvalidContent means that the named author really signed
  // something outside them.
  if (!valid(out.record)) {
    out.outcome = ReadOutcome::InvalidContent;
    return out;
  }
  out.outcome = ReadOutcome::Ok;
  return out;
}

// --- views ---------------------------------------------------------------------------------

frames::MediaView media_view(const MediaItem& m) {
  frames::MediaView v;
  v.blob = codec::to_hex(m.blob);
  v.key = m.key;
  v.mime = m.mime;
  v.width = static_cast<double>(m.width);
  v.height = static_cast<double>(m.height);
  v.duration_ms = static_cast<double>(m.duration_ms);
  v.size = static_cast<double>(m.size);
  v.preview = m.preview;
  return v;
}

std::optional<std::string> id_hex(const std::optional<Id32>& id) {
  if (!id) return std::nullopt;
  return codec::to_hex(*id);
}


// --- making --------------------------------------------------------------------------------

std::optional<Id32> parse_optional_id(const std::optional<std::string>& hex) {
  // An absent id stays absent; a present one must parse, and a parse error goes up to the caller
  // of sign_post.
  if (!hex) return std::nullopt;
  return frames::parse_post_id(*hex);
}

MediaItem media_from_spec(const MediaSpec& s) {
  MediaItem m;
  // Text and doubles from the application become fixed bytes and integers here, so a bad blob id
  // stops the work before anything is signed.
  m.blob = frames::parse_blob_id(s.blob);
  m.key = s.key;
  m.mime = s.mime;
  m.width = codec::u64_from_number(s.width);
  m.height = codec::u64_from_number(s.height);
  m.duration_ms = codec::u64_from_number(s.duration_ms);
  m.size = codec::u64_from_number(s.size);
  m.preview = s.preview;
  return m;
}

std::optional<MediaItem> media_from_spec(const std::optional<MediaSpec>& s) {
  if (!s) return std::nullopt;
  return media_from_spec(*s);
}

// JavaScript's trim set: ASCII and Unicode white space, line terminators and the BOM.
bool js_space(std::uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      // Covers the run U+2000 to U+200A; U+200B, just past it, is not trimmed.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The code point starting at s[i] and its length; input is valid UTF-8.
std::pair<std::uint32_t, std::size_t> code_point(std::string_view s, std::size_t i) {
  auto c = static_cast<std::uint8_t>(s[i]);
  // The lead byte alone gives the length. For U+3000, bytes E3 80 80, E3 is below F0, so the
  // length is 3.
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text yields its lead byte with length 1, so nothing is
  // read past the view and the loops in trim still advance.
  if (i + len > s.size()) return {c, 1};
  std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  // Each continuation byte adds six bits. E3 80 80 starts as 3, becomes 0xC0 and ends as 0x3000.
  for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  return {cp, len};
}

}  // namespace

// Counts every byte that is not a continuation byte (10xxxxxx), which is one per code point: "é"
// is C3 A9 and counts as 1.
std::size_t count_chars(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<std::uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto [cp, len] = code_point(s, begin);
    if (!js_space(cp)) break;
    begin += len;
  }
  // Scans forward because the length of a code point is known from its first byte. The end moves
  // only past non-space characters, so inner spaces stay: " a b " gives begin 1, end 4 and "a b".
  // For text that is all white space begin is already the size, and the result is empty.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    auto [cp, len] = code_point(s, i);
    i += len;
    if (!js_space(cp)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

// Must mirror decode_post field for field. These bytes are what gets signed and what the id is
// computed from, so a changed order or encoding changes the id of the same post and breaks reading
// of existing ones.
Bytes encode_post(const PostRecord& p) {
  Writer w(64 + p.text.size());
  w.text(p.author);
  w.varint(p.created);
  w.text(p.text);
  write_id(w, p.reply_to);
  write_id(w, p.quote_of);
  write_id(w, p.repost_of);
  w.list(p.media, write_media);
  w.boolean(p.sensitive);
  return w.take();
}

// Likes, unlikes and deletions share this layout. Only the kind tells them apart, and it is part
// of the signed message, so a signed like cannot be relabelled as a deletion.
Bytes encode_action(const ActionRecord& a) {
  Writer w;
  w.text(a.actor);
  w.raw(a.target);
  w.varint(a.at);
  return w.take();
}

// Must stay in step with decode_profile, including the optional around the whole following list.
Bytes encode_profile(const ProfileRecord& p) {
  Writer w;
  w.text(p.username);
  w.text(p.display_name);
  w.text(p.bio);
  w.optional(p.avatar, write_media);
  w.optional(p.banner, write_media);
  w.optional(p.following, [](Writer& x, const std::vector<std::string>& names) {
    x.list(names, [](Writer& y, const std::string& n) { y.text(n); });
  });
  w.varint(p.updated);
  return w.take();
}

// The sealed bytes go in with a length, which lets decode_circle_post detect anything left over
// after them.
Bytes encode_circle_post(const CirclePostRecord& c) {
  Writer w(c.sealed.size() + 48);
  w.text(c.author);
  w.varint(c.created);
  w.bytes(c.sealed);
  return w.take();
}

const frames::SignedObjectReader& signed_object_reader() {
  // With false, cache() returns null, so the map stays empty however long this one instance lives,
  // and its const methods change no shared state.
  static const VerifyingReader reader(false);
  return reader;
}

bool CertificateCache::valid(ByteView root_key, std::string_view username, ByteView device_key,
                             ByteView certificate) {
  // Every field length-prefixed, so no two different tuples share a key.
  codec::Writer w(root_key.size() + username.size() + device_key.size() + certificate.size() + 8);
  w.bytes(root_key);
  w.text(username);
  w.bytes(device_key);
  w.bytes(certificate);
  Bytes key = w.take();
  // Failures are remembered as well as successes, so a bad certificate repeated across a page is
  // also checked just once.
  auto it = checked_.find(key);
  if (it != checked_.end()) return it->second;
  bool ok = account::certificate_valid(root_key, username, device_key, certificate);
  checked_.emplace(std::move(key), ok);
  return ok;
}

// The certificate is checked first and the signature is skipped if it fails. Only the certificate
// result can come from the cache; the signature depends on the body and is verified on each call.
bool verify_signed_object(const SignedObject& o, std::string_view username, CertificateCache* cache) {
  bool cert_ok = cache ? cache->valid(o.root_key, username, o.device_key, o.certificate)
                       : account::certificate_valid(o.root_key, username, o.device_key, o.certificate);
  if (!cert_ok) return false;
  return account::verify(o.device_key,
                         account::signed_object_message(static_cast<std::uint8_t>(o.kind), o.body),
                         o.signature);
}

Read<PostRecord> read_post(const SignedObject& o, CertificateCache* cache) {
  Read<PostRecord> p = read_kind<PostRecord>(
      o, SignedKind::Post, decode_post, [](const PostRecord& r) { return r.author; }, post_ok, cache);
  // The id is set only after success; otherwise it stays all zero. It depends on the body alone,
  // not on the signature or the device that made it.
  if (p.ok()) p.id = account::post_id(o.body);
  return p;
}

Read<ProfileRecord> read_profile(const SignedObject& o, CertificateCache* cache) {
  return read_kind<ProfileRecord>(
      o, SignedKind::Profile, decode_profile, [](const ProfileRecord& r) { return r.username; }, profile_ok,
      cache);
}

// The limits here concern the outer record: 32768 sealed bytes pass and 32769 give InvalidContent.
// What the sealed bytes hold is not examined.
Read<CirclePostRecord> read_sealed_circle_post(const SignedObject& o, CertificateCache* cache) {
  Read<CirclePostRecord> c = read_kind<CirclePostRecord>(
      o, SignedKind::CirclePost, decode_circle_post, [](const CirclePostRecord& r) { return r.author; },
      [](const CirclePostRecord& r) { return r.sealed.size() <= kMaxSealedBytes && r.created <= kSafe; },
      cache);
  if (c.ok()) c.id = account::post_id(o.body);
  return c;
}

// Expects a read whose ok() is true, since id and record mean nothing otherwise. The fingerprint
// comes from the object's root key, because the record holds only a name.
frames::PostView post_view(const SignedObject& o, const Read<PostRecord>& p) {
  frames::PostView v;
  v.id = codec::to_hex(p.id);
  v.author = p.record.author;
  v.fingerprint = codec::to_hex(o.root_key);
  v.created = static_cast<double>(p.record.created);
  v.text = p.record.text;
  v.reply_to = id_hex(p.record.reply_to);
  v.quote_of = id_hex(p.record.quote_of);
  v.repost_of = id_hex(p.record.repost_of);
  for (const MediaItem& m : p.record.media) v.media.push_back(media_view(m));
  v.sensitive = p.record.sensitive;
  return v;
}

// Wrong kind, bad signature, broken limits and a seq too large for a double all end as nullopt, so
// the caller cannot tell them apart.
std::optional<frames::PostView> VerifyingReader::post(const SignedObject& o, std::optional<std::uint64_t> seq) const {
  Read<PostRecord> p = read_post(o, cache());
  if (!p.ok()) return std::nullopt;
  if (seq && *seq > kSafe) return std::nullopt;
  frames::PostView v = post_view(o, p);
  if (seq) v.seq = static_cast<double>(*seq);
  return v;
}

std::optional<frames::ProfileView> VerifyingReader::profile(const SignedObject& o) const {
  Read<ProfileRecord> p = read_profile(o, cache());
  if (!p.ok()) return std::nullopt;
  frames::ProfileView v;
  v.username = p.record.username;
  v.fingerprint = codec::to_hex(o.root_key);
  v.display_name = p.record.display_name;
  v.bio = p.record.bio;
  // Avatar and banner are set only when the record has them, and media_ok has already bounded
  // their sizes.
  if (p.record.avatar) v.avatar = media_view(*p.record.avatar);
  if (p.record.banner) v.banner = media_view(*p.record.banner);
  v.following = p.record.following;
  v.updated = static_cast<double>(p.record.updated);
  return v;
}

std::optional<frames::SealedCirclePostView> VerifyingReader::sealed_circle_post(const SignedObject& o,
                                                                              std::uint64_t seq) const {
  Read<CirclePostRecord> c = read_sealed_circle_post(o, cache());
  if (!c.ok() || seq > kSafe) return std::nullopt;
  frames::SealedCirclePostView v;
  v.id = codec::to_hex(c.id);
  v.seq = static_cast<double>(seq);
  v.author = c.record.author;
  v.created = static_cast<double>(c.record.created);
  // The view keeps the complete signed object, as the content is still sealed and opening it later
  // needs the original bytes.
  v.signed_object = frames::encode_signed_object(o);
  return v;
}

// Takes the body by value and keeps it in the object. It applies no limits to the content; callers
// that want them read the result back.
SignedObject sign_object(const account::Client& client, SignedKind kind, Bytes body) {
  if (!client.is_active()) throw account::Error(account::errors::kNoAccount);
  SignedObject o;
  o.kind = kind;
  // The signature has to be made before the body is moved into the object, or it would cover an
  // emptied buffer.
  account::Signature sig =
      client.sign_with_device(account::signed_object_message(static_cast<std::uint8_t>(kind), body));
  o.body = std::move(body);
  o.device_key.assign(client.device_key().begin(), client.device_key().end());
  // A local copy makes begin() and end() refer to the same array.
  account::Key32 root = client.root_key();
  o.root_key.assign(root.begin(), root.end());
  o.certificate = client.certificate();
  o.signature.assign(sig.begin(), sig.end());
  return o;
}

SignedPost sign_post(const account::Client& client, const PostSpec& spec) {
  PostRecord p;
  // Ids and media are converted before sign_object checks the account, so a bad id is reported
  // first even on a device without one.
  p.reply_to = parse_optional_id(spec.reply_to);
  p.quote_of = parse_optional_id(spec.quote_of);
  p.repost_of = parse_optional_id(spec.repost_of);
  for (const MediaSpec& m : spec.media) p.media.push_back(media_from_spec(m));
  p.author = client.username();
  p.created = codec::u64_from_number(spec.created);
  // Trimmed before signing, so the limit applies to what is stored: 280 characters with a space at
  // each end pass.
  p.text = trim(spec.text);
  p.sensitive = spec.sensitive;
  SignedObject o = sign_object(client, SignedKind::Post, encode_post(p));
  // Reads the fresh object with the reader's own checks, so a fifth media item or a 281st
  // character ends as "malformed data" here. It also supplies the id returned below.
  Read<PostRecord> back = read_post(o);
  if (!back.ok()) throw account::Error(account::errors::kMalformedData);
  return {codec::to_hex(back.id), frames::encode_signed_object(o)};
}

Bytes sign_action(const account::Client& client, std::string_view action, std::string_view target_hex,
                  double at) {
  // Set in every branch that goes on; an unknown action throws before the target is parsed or
  // anything is signed.
  SignedKind kind;
  if (action == "like") kind = SignedKind::Like;
  else if (action == "unlike") kind = SignedKind::Unlike;
  else if (action == "delete") kind = SignedKind::Delete;
  else throw frames::Error("unknown action");
  ActionRecord a;
  a.target = frames::parse_post_id(target_hex);
  a.actor = client.username();
  a.at = codec::u64_from_number(at);
  return frames::encode_signed_object(sign_object(client, kind, encode_action(a)));
}

Bytes sign_profile(const account::Client& client, const ProfileSpec& spec) {
  ProfileRecord p;
  // Media comes first, as in sign_post, so a bad blob id is reported ahead of a missing account.
  p.avatar = media_from_spec(spec.avatar);
  p.banner = media_from_spec(spec.banner);
  p.username = client.username();
  p.display_name = trim(spec.display_name);
  p.bio = trim(spec.bio);
  p.following = spec.following;
  p.updated = codec::u64_from_number(spec.updated);
  SignedObject o = sign_object(client, SignedKind::Profile, encode_profile(p));
  // Holds name, bio and media to the limits readers apply, so a profile they would refuse is never
  // returned.
  if (!read_profile(o).ok()) throw account::Error(account::errors::kMalformedData);
  return frames::encode_signed_object(o);
}

}  // namespace velt::social
