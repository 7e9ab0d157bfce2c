// libFuzzer target over what circles take from outside. The first byte picks:
//  0: the rest as a whole circle post, opened with a fixed key;
//  1: the rest as the sealed content of a circle post that a fixed author signs, so that the
//     inner object's decoding and checks are reached;
//  2: the rest as the body of a join request that a fixed requester signs.
// Opening fails only with "malformed data" or "bad circle post"; verifying a join request never
// throws, and one that verifies names its signer and this owner.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "account/errors.h"
#include "account/keys.h"
#include "account/labels.h"
#include "social/circles.h"

namespace {

using namespace velt;

account::Client active(const char* name) {
  account::Client c = account::Client::new_device();
  c.init_account(name);
  return c;
}

void open_checked(ByteView object, ByteView key) {
  try {
    if (!social::open_circle_post(object, key, 1).circle) std::abort();
  } catch (const account::Error& e) {
    if (std::strcmp(e.what(), account::errors::kMalformedData) != 0 &&
        std::strcmp(e.what(), social::kBadCirclePost) != 0)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const account::Client author = active("alice");
  static const account::Client requester = active("bob");
  static const Bytes key(32, 7);
  const ByteView in(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      open_checked(in, key);
      break;
    case 1: {
      social::CirclePostRecord r{"alice", 1, account::seal(key, as_bytes(account::labels::kCircle), in)};
      if (r.sealed.size() > social::kMaxSealedBytes) break;
      social::SignedObject o = social::sign_object(author, social::SignedKind::CirclePost, social::encode_circle_post(r));
      open_checked(frames::encode_signed_object(o), key);
      break;
    }
    default: {
      social::SignedObject o = social::sign_object(requester, social::SignedKind::JoinRequest, Bytes(in.begin(), in.end()));
      if (auto v = social::verify_join_request(o, "alice"); v && v->requester != "bob") std::abort();
      break;
    }
  }
  return 0;
}
