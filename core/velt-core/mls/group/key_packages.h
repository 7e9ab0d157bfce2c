// Creating, checking and storing key packages (RFC 9420 §10). A new key package gets a fresh
// HPKE init key and a fresh leaf encryption key; their private halves stay in the key store
// under the package's reference until a Welcome addressed to it consumes them.
#pragma once

#include <cstdint>
#include <optional>

#include "crypto/bytes.h"
#include "crypto/curve25519.h"
#include "mls/group/config.h"
#include "mls/group/key_store.h"
#include "mls/wire/key_package.h"

namespace velt::mls {

struct KeyPackagePrivate {
  crypto::SecretBytes init_private_key;
  crypto::SecretBytes encryption_private_key;
  crypto::SecretBytes signature_private_key;

  Bytes encode() const;  // the key store value
  static KeyPackagePrivate decode(ByteView in);
};

struct KeyPackageBundle {
  KeyPackage key_package;
  KeyPackagePrivate secrets;
};

// Key packages for the basic credential `identity`, signed with the Ed25519 seed, each valid
// from now - 3600 s to now + 84 days. The signing key is prepared once for all the packages
// made here, so a batch pays for deriving its public key once.
class KeyPackageMaker {
 public:
  KeyPackageMaker(ByteView identity, ByteView signature_private_key);
  KeyPackageBundle make(std::uint64_t now) const;

 private:
  Bytes identity_;
  crypto::SecretBytes signature_private_key_;
  crypto::Ed25519Signer signer_;
};

// One key package (a maker used once).
KeyPackageBundle create_key_package(ByteView identity, ByteView signature_private_key,
                                    std::uint64_t now);

// Checks a received key package as RFC 9420 §10.1 asks: version, suite, signature, its leaf
// node (with the lifetime against `now` when given) and distinct init and encryption keys.
// Throws Error with a short text.
void validate_key_package(const KeyPackage& kp, std::optional<std::uint64_t> now);

// A key package we published with its private halves, filed under its reference.
void store_key_package(KeyStore& store, const KeyPackageBundle& bundle);
std::optional<KeyPackageBundle> find_key_package(const KeyStore& store, ByteView ref);

}  // namespace velt::mls
