// Signed public objects: posts, likes, unlikes, deletions, profiles and circle posts. Each
// is a record signed by the author's device key and carrying the device certificate, so a
// reader checks it against the author's root key without trusting the server.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/client.h"
#include "crypto/bytes.h"
#include "frames/signed_object.h"

namespace velt::social {

using frames::SignedKind;
using frames::SignedObject;
using Id32 = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kMaxPostChars = 280;
inline constexpr std::size_t kMaxPostMedia = 4;
inline constexpr std::size_t kMaxDisplayNameChars = 50;
inline constexpr std::size_t kMaxBioChars = 160;
inline constexpr std::size_t kMaxSealedBytes = 32768;

// --- the bodies, in the compact encoding ---------------------------------------------------

struct MediaItem {
  std::array<std::uint8_t, 16> blob{};
  Bytes key;
  std::string mime;
  std::uint64_t width = 0, height = 0, duration_ms = 0, size = 0;
  Bytes preview;
  bool operator==(const MediaItem&) const = default;
};

struct PostRecord {
  std::string author;
  std::uint64_t created = 0;
  std::string text;
  std::optional<Id32> reply_to, quote_of, repost_of;
  std::vector<MediaItem> media;
  bool sensitive = false;
  bool operator==(const PostRecord&) const = default;
};

struct ActionRecord {
  std::string actor;
  Id32 target{};
  std::uint64_t at = 0;
};

struct ProfileRecord {
  std::string username;
  std::string display_name;
  std::string bio;
  std::optional<MediaItem> avatar, banner;
  std::optional<std::vector<std::string>> following;
  std::uint64_t updated = 0;
};

struct CirclePostRecord {
  std::string author;
  std::uint64_t created = 0;
  Bytes sealed;  // nonce ‖ ciphertext ‖ tag
};

Bytes encode_post(const PostRecord& p);
Bytes encode_action(const ActionRecord& a);
Bytes encode_profile(const ProfileRecord& p);
Bytes encode_circle_post(const CirclePostRecord& c);

// --- making objects ------------------------------------------------------------------------

// What the web application passes, numbers still as doubles and ids as hex text.
struct MediaSpec {
  std::string blob;
  Bytes key;
  std::string mime;
  double width = 0, height = 0, duration_ms = 0, size = 0;
  Bytes preview;
};

struct PostSpec {
  std::string text;
  std::optional<std::string> reply_to, quote_of, repost_of;
  std::vector<MediaSpec> media;
  bool sensitive = false;
  double created = 0;
};

struct ProfileSpec {
  std::string display_name;
  std::string bio;
  std::optional<MediaSpec> avatar, banner;
  std::optional<std::vector<std::string>> following;
  double updated = 0;
};

struct SignedPost {
  std::string id;  // 64 lowercase hex digits
  Bytes signed_object;
};

// Signs kind ‖ body with the device key; "this device has no account yet" when not active.
SignedObject sign_object(const account::Client& client, SignedKind kind, Bytes body);
// Errors: "bad post id", "bad blob id", "this device has no account yet", and
// "malformed data" when the finished post fails the read-side checks.
SignedPost sign_post(const account::Client& client, const PostSpec& spec);
// action is "like", "unlike" or "delete" (else "unknown action").
Bytes sign_action(const account::Client& client, std::string_view action,
                  std::string_view target_hex, double at);
Bytes sign_profile(const account::Client& client, const ProfileSpec& spec);

// --- reading objects -----------------------------------------------------------------------

enum class ReadOutcome { Ok, WrongKind, BadSignature, InvalidContent };

template <class Record>
struct Read {
  ReadOutcome outcome = ReadOutcome::WrongKind;
  Record record{};
  Id32 id{};  // posts and circle posts
  bool ok() const { return outcome == ReadOutcome::Ok; }
};

// Certificate checks already made while reading one reply. A feed page is mostly a few
// authors' devices, so each certificate is verified once instead of once per post.
class CertificateCache {
 public:
  bool valid(ByteView root_key, std::string_view username, ByteView device_key, ByteView certificate);

 private:
  std::map<Bytes, bool> checked_;
};

// The certificate binds (root key, username, device key) and the signature covers
// "velt-signed-v1" ‖ (kind + 1) ‖ body.
bool verify_signed_object(const SignedObject& o, std::string_view username,
                          CertificateCache* cache = nullptr);
Read<PostRecord> read_post(const SignedObject& o, CertificateCache* cache = nullptr);
Read<ProfileRecord> read_profile(const SignedObject& o, CertificateCache* cache = nullptr);
Read<CirclePostRecord> read_sealed_circle_post(const SignedObject& o, CertificateCache* cache = nullptr);

// The feed's view of a post read successfully (without a seq).
frames::PostView post_view(const SignedObject& o, const Read<PostRecord>& p);

// The verifying reader the server frame decoder uses; make one per decoded frame, since
// it remembers certificate checks for as long as it lives.
class VerifyingReader final : public frames::SignedObjectReader {
 public:
  explicit VerifyingReader(bool remember_certificates = true) : remember_(remember_certificates) {}
  std::optional<frames::PostView> post(const SignedObject& o, std::optional<std::uint64_t> seq) const override;
  std::optional<frames::ProfileView> profile(const SignedObject& o) const override;
  std::optional<frames::SealedCirclePostView> sealed_circle_post(const SignedObject& o,
                                                                 std::uint64_t seq) const override;

 private:
  CertificateCache* cache() const { return remember_ ? &cache_ : nullptr; }
  bool remember_;
  mutable CertificateCache cache_;
};

// One shared reader that remembers nothing, for callers that keep a reader for many frames.
const frames::SignedObjectReader& signed_object_reader();

// Counts Unicode scalar values of valid UTF-8.
std::size_t count_chars(std::string_view utf8);
// Strips white space at both ends as JavaScript's String.prototype.trim does.
std::string trim(std::string_view utf8);

}  // namespace velt::social
