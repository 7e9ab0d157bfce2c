#include "mls/group/key_packages.h"

#include <algorithm>

#include "crypto/curve25519.h"
#include "mls/error.h"
#include "mls/group/group_errors.h"
#include "mls/hpke.h"
#include "mls/tree/validation.h"
#include "mls/suite.h"
#include "mls/tls.h"
#include "mls/welcome_crypto.h"

namespace velt::mls {

Bytes KeyPackagePrivate::encode() const {
  Writer w;
  w.opaque(init_private_key.view());
  w.opaque(encryption_private_key.view());
  w.opaque(signature_private_key.view());
  return w.take();
}

KeyPackagePrivate KeyPackagePrivate::decode(ByteView in) {
  Reader r(in);
  KeyPackagePrivate p;
  p.init_private_key = crypto::SecretBytes(r.opaque_view());
  p.encryption_private_key = crypto::SecretBytes(r.opaque_view());
  p.signature_private_key = crypto::SecretBytes(r.opaque_view());
  r.finish();
  if (p.init_private_key.size() != kHpkePrivateKeySize ||
      p.encryption_private_key.size() != kHpkePrivateKeySize ||
      p.signature_private_key.size() != kSignaturePrivateKeySize)
    throw Error(err::bad_state);
  return p;
}

KeyPackageMaker::KeyPackageMaker(ByteView identity, ByteView signature_private_key)
    : identity_(identity.begin(), identity.end()),
      signature_private_key_(signature_private_key),
      signer_(signer_of(signature_private_key)) {}

KeyPackageBundle KeyPackageMaker::make(std::uint64_t now) const {
  hpke::KeyPair init = hpke::generate_key_pair();
  hpke::KeyPair enc = hpke::generate_key_pair();
  const std::array<std::uint8_t, 32>& sig_pub = signer_.public_key();

  KeyPackageBundle b;
  LeafNode& leaf = b.key_package.leaf_node;
  leaf.encryption_key.assign(enc.public_key.begin(), enc.public_key.end());
  leaf.signature_key.assign(sig_pub.begin(), sig_pub.end());
  leaf.credential = Credential::basic(identity_);
  leaf.capabilities = default_capabilities();
  leaf.leaf_node_source = LeafNodeSource::key_package;
  leaf.lifetime.not_before = now >= kLifetimeBefore ? now - kLifetimeBefore : 0;
  leaf.lifetime.not_after = now + kLifetimeAfter;
  leaf.signature = sign_with_label(signer_, "LeafNodeTBS", leaf_node_tbs(leaf));

  b.key_package.init_key.assign(init.public_key.begin(), init.public_key.end());
  b.key_package.signature =
      sign_with_label(signer_, "KeyPackageTBS", key_package_tbs(b.key_package));

  b.secrets.init_private_key = crypto::SecretBytes(init.private_key.view());
  b.secrets.encryption_private_key = crypto::SecretBytes(enc.private_key.view());
  b.secrets.signature_private_key = signature_private_key_;
  return b;
}

KeyPackageBundle create_key_package(ByteView identity, ByteView signature_private_key,
                                    std::uint64_t now) {
  return KeyPackageMaker(identity, signature_private_key).make(now);
}

void validate_key_package(const KeyPackage& kp, std::optional<std::uint64_t> now) {
  if (kp.version != kMls10 || kp.cipher_suite != kCipherSuite)
    throw Error(err::bad_key_package);
  if (!verify_with_label(kp.leaf_node.signature_key, "KeyPackageTBS", key_package_tbs(kp),
                         kp.signature))
    throw Error(err::bad_signature);
  // The leaf on its own; how it fits a group is checked when it is added to one.
  const LeafNode& leaf = kp.leaf_node;
  if (leaf.leaf_node_source != LeafNodeSource::key_package) throw Error(err::bad_leaf_source);
  if (leaf.credential.credential_type != credential_type::basic) throw Error(err::bad_credential);
  if (!leaf_signature_valid(leaf, {}, 0)) throw Error(err::bad_leaf_signature);
  const Capabilities& caps = leaf.capabilities;
  if (std::find(caps.versions.begin(), caps.versions.end(), kMls10) == caps.versions.end() ||
      std::find(caps.cipher_suites.begin(), caps.cipher_suites.end(), kCipherSuite) ==
          caps.cipher_suites.end())
    throw Error(err::bad_capabilities);
  if (now && (*now < leaf.lifetime.not_before || *now > leaf.lifetime.not_after))
    throw Error(err::expired_lifetime);
  if (kp.init_key.size() != kHpkePublicKeySize || kp.init_key == kp.leaf_node.encryption_key)
    throw Error(err::bad_key_package);
  if (!hpke::usable_public_key(kp.init_key) || !hpke::usable_public_key(leaf.encryption_key))
    throw Error(err::bad_encryption_key);
  if (has_duplicate_extensions(kp.extensions)) throw Error(err::bad_key_package);
}

void store_key_package(KeyStore& store, const KeyPackageBundle& bundle) {
  Bytes ref = key_package_ref(bundle.key_package);
  Writer w;
  w.opaque(encode(bundle.key_package));
  crypto::SecretBytes secrets(bundle.secrets.encode());
  w.opaque(secrets.view());
  crypto::SecretBytes value(w.take());
  store.put(key_package_store_key(ref), value.view());
}

std::optional<KeyPackageBundle> find_key_package(const KeyStore& store, ByteView ref) {
  auto v = store.get(key_package_store_key(ref));
  if (!v) return std::nullopt;
  Reader r(v->view());
  KeyPackageBundle b;
  b.key_package = decode<KeyPackage>(r.opaque_view());
  b.secrets = KeyPackagePrivate::decode(r.opaque_view());
  r.finish();
  return b;
}

}  // namespace velt::mls
