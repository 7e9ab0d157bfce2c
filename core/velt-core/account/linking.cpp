#include "account/linking.h"

#include "account/errors.h"
#include "account/labels.h"
#include "codec/errors.h"
#include "codec/reader.h"
#include "codec/writer.h"
#include "crypto/curve25519.h"
#include "crypto/random.h"

namespace velt::account {
namespace {

constexpr std::size_t kKey = 32;

// A plaintext holding the recovery secret, wiped when it goes.
struct Plaintext {
  Bytes b;
  ~Plaintext() { crypto::wipe(b); }
};

}  // namespace

Key32 start_link(Client& client) {
  crypto::Secret<32> secret;
  crypto::random_bytes(secret.data(), kKey);
  Key32 link_key;
  crypto::x25519_public(link_key.data(), secret.data());
  client.set_link_secret(secret);
  return link_key;
}

Approval approve(const Client& client, ByteView device_key, ByteView link_key, ByteView payload) {
  const crypto::Secret<32>& recovery = client.recovery_secret();
  Approval out;
  out.certificate = make_certificate(recovery.view(), client.username(), device_key);
  Plaintext plain;
  {
    codec::Writer w(kKey + payload.size() + 8);
    w.bytes(recovery.view());
    w.bytes(payload);
    plain.b = w.take();
  }
  if (link_key.size() != kKey) throw Error(errors::kMalformedData);
  crypto::Secret<32> e, shared;
  crypto::random_bytes(e.data(), kKey);
  Key32 ephemeral;
  crypto::x25519_public(ephemeral.data(), e.data());
  // An all-zero shared secret means a low-order link key: nothing could be sealed to it.
  if (!crypto::x25519(shared.data(), e.data(), link_key.data())) throw Error(errors::kMalformedData);
  crypto::Secret<32> key = link_bundle_key(shared.view(), ephemeral, link_key);
  Bytes sealed = seal(key.view(), as_bytes(labels::kLink), plain.b);
  out.bundle.reserve(kKey + sealed.size());
  out.bundle.assign(ephemeral.begin(), ephemeral.end());
  out.bundle.insert(out.bundle.end(), sealed.begin(), sealed.end());
  return out;
}

Bytes adopt(Client& client, std::string_view username, ByteView certificate, ByteView bundle) {
  const std::optional<crypto::Secret<32>>& link = client.link_secret();
  if (!link) throw Error(kNoLink);
  if (bundle.size() < kKey) throw Error(errors::kMalformedData);
  ByteView ephemeral = bundle.first(kKey);
  crypto::Secret<32> shared;
  if (!crypto::x25519(shared.data(), link->data(), ephemeral.data())) throw Error(errors::kMalformedData);
  Key32 link_key;
  crypto::x25519_public(link_key.data(), link->data());
  crypto::Secret<32> key = link_bundle_key(shared.view(), ephemeral, link_key);
  Plaintext plain{open(key.view(), as_bytes(labels::kLink), bundle.subspan(kKey))};

  crypto::Secret<32> recovery;
  Bytes payload;
  try {
    codec::Reader r(plain.b);
    ByteView secret = r.bytes_view();
    payload = r.bytes();
    if (secret.size() != kKey || !r.at_end()) throw Error(errors::kMalformedData);
    std::copy(secret.begin(), secret.end(), recovery.bytes.begin());
  } catch (const codec::Error&) {
    throw Error(errors::kMalformedData);
  }
  if (!certificate_valid(root_public(recovery.view()), username, client.device_key(), certificate))
    throw Error(kKeyMismatch);
  client.set_account(std::string(username), recovery, Bytes(certificate.begin(), certificate.end()));
  client.set_link_secret(std::nullopt);
  return payload;
}

}  // namespace velt::account
