#include "messaging/key_packages.h"

#include <string>

#include "account/errors.h"
#include "account/key_store.h"
#include "codec/errors.h"
#include "frames/client_frames.h"
#include "mls/error.h"
#include "mls/group/key_packages.h"
#include "mls/wire/message.h"

namespace velt::messaging {

namespace {
// The body of a client frame holds at most this much; each package also costs its length.
constexpr std::size_t kMaxBody = 65532;
constexpr std::size_t kListOverhead = 16;  // request number, kind, count
}  // namespace

std::optional<crypto::SecretBytes> ClientKeyStore::get(ByteView key) const {
  const crypto::SecretBytes* v = store_.get(key);
  if (!v) return std::nullopt;
  return crypto::SecretBytes(v->view());
}

namespace {

struct Made {
  std::vector<mls::KeyPackageBundle> bundles;
  std::vector<Bytes> encoded;
};

Made make(account::Client& client, std::uint32_t count, std::uint64_t now) {
  Bytes identity = client.member_identity();  // refuses a device without an account
  crypto::Ed25519KeyPair device = client.device_pair();
  Made m;
  std::size_t total = kListOverhead;
  try {
    const mls::KeyPackageMaker maker(identity, ByteView(device.seed.data(), 32));
    for (std::uint32_t i = 0; i < count; ++i) {
      mls::KeyPackageBundle b = maker.make(now);
      mls::MLSMessage message;
      message.body = b.key_package;
      Bytes encoded = mls::encode_message(message);
      // Stop before making thousands that could never be sent.
      total += encoded.size() + 5;
      if (total > kMaxBody) throw codec::Error(codec::errors::kFrameTooLarge);
      m.encoded.push_back(std::move(encoded));
      m.bundles.push_back(std::move(b));
    }
  } catch (const mls::Error& e) {
    throw account::Error(std::string("mls: ") + e.what());
  }
  return m;
}

void file(account::Client& client, const Made& m) {
  ClientKeyStore store(client.key_store());
  for (const mls::KeyPackageBundle& b : m.bundles) mls::store_key_package(store, b);
}

}  // namespace

std::vector<Bytes> make_key_packages(account::Client& client, std::uint32_t count,
                                     std::uint64_t now) {
  Made m = make(client, count, now);
  file(client, m);
  return std::move(m.encoded);
}

Bytes frame_publish_key_packages(account::Client& client, std::uint32_t request,
                                 std::uint32_t count, std::uint64_t now) {
  Made m = make(client, count, now);
  // Encoded before anything is filed, so a refused frame leaves the store as it was.
  Bytes frame = frames::frame_publish_key_packages(request, m.encoded);
  file(client, m);
  return frame;
}

}  // namespace velt::messaging
