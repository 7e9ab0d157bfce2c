// Circles: the people an author lets read their circle posts. A circle is the author's MLS
// group (the circle chat), marked by a reserved title; a circle post is a signed kind-5 object
// whose content, an ordinary signed post, is sealed under a key of its own that the author
// hands to the circle through the chat. Anyone may ask to be let in with a signed join request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/client.h"
#include "crypto/bytes.h"
#include "frames/signed_object.h"
#include "social/signed.h"

namespace velt::social {

// The title of circle chats: no title a person can type produces it (it starts with the
// control character U+0001).
inline const std::string& circle_title() {
  static const std::string title("\x01" "circle", 7);
  return title;
}

inline constexpr const char* kBadCirclePost = "bad circle post";

struct SignedCirclePost {
  std::string id;  // 64 lowercase hex digits of SHA-256("velt-post-v1" ‖ circle post record)
  Bytes signed_object;
  Bytes key;  // the post key, 32 bytes; not kept by the core
};

// The ordinary post of `spec`, made and checked as sign_post does, sealed under a fresh post
// key (AES-256-GCM, random nonce, associated data "velt-circle-v1") into a kind-5 object.
// Errors are sign_post's, and "malformed data" when the finished circle post fails the reading
// checks (a sealed content above 32768 bytes among them).
SignedCirclePost sign_circle_post(const account::Client& client, const PostSpec& spec);

// Opens a kind-5 object with its post key: the post view of the inner post, under the circle
// post's id, with `seq` and `circle` set. "malformed data" for anything that does not verify,
// decrypt or match (author, signer's keys); "bad circle post" when the content is a signed
// object of another kind.
frames::PostView open_circle_post(ByteView signed_object, ByteView key, std::uint64_t seq);

struct JoinRequest {
  std::string requester;
  std::string owner;
  std::uint64_t time = 0;  // milliseconds since 1970
};

Bytes encode_join_request(const JoinRequest& r);

// The signed kind-6 object asking `owner` to let this account into their circle.
SignedObject sign_join_request(const account::Client& client, std::string_view owner, std::uint64_t now);

struct VerifiedJoinRequest {
  std::string requester;
  std::string fingerprint;  // 64 lowercase hex digits of the requester's root key
  std::uint64_t time = 0;
};

// The check a receiving device makes on a join request: a kind-6 object whose record decodes,
// whose signature and certificate verify for the requester it names, and which is addressed to
// `own_username`. Anything else gives nothing (such a request is dropped without an event).
std::optional<VerifiedJoinRequest> verify_join_request(const SignedObject& o, std::string_view own_username);
// The same for the encoded object as a JoinRequest envelope carries it; bytes that are not
// exactly one signed object give nothing too.
std::optional<VerifiedJoinRequest> verify_join_request(ByteView signed_object, std::string_view own_username);

}  // namespace velt::social
