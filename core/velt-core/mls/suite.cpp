#include "mls/suite.h"

#include "crypto/curve25519.h"
#include "crypto/hmac.h"
#include "crypto/sha2.h"
#include "mls/crypto_errors.h"
#include "mls/error.h"
#include "mls/hpke.h"
#include "mls/tls.h"

namespace velt::mls {
namespace {

constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

// opaque label<V> = "MLS 1.0 " + label, written without building the joined string.
void write_label(Writer& w, std::string_view label) {
  w.varint(kLabelPrefix.size() + label.size());
  w.raw(as_bytes(kLabelPrefix));
  w.raw(as_bytes(label));
}

// Both SignContent and EncryptContext are {opaque label<V>; opaque content<V>;}.
Bytes labeled_content(std::string_view label, ByteView content) {
  Writer w;
  write_label(w, label);
  w.opaque(content);
  return w.take();
}

}  // namespace

Bytes hash(ByteView data) {
  auto d = crypto::sha256(data);
  return Bytes(d.begin(), d.end());
}

Bytes ref_hash(std::string_view label, ByteView value) {
  Writer w;
  w.opaque(as_bytes(label));
  w.opaque(value);
  return hash(w.bytes());
}

crypto::SecretBytes extract(ByteView salt, ByteView ikm) {
  crypto::Secret<32> prk = crypto::hkdf_extract(salt, ikm);
  return crypto::SecretBytes(prk.view());
}

crypto::SecretBytes expand_with_label(ByteView secret, std::string_view label, ByteView context,
                                      std::size_t length) {
  // HKDF-Expand gives at most 255 blocks; a longer request (an exporter length, say) is an
  // error of ours rather than of the primitive.
  if (length > 255 * kHashSize) throw Error(err::bad_length);
  // KDFLabel { uint16 length; opaque label<V>; opaque context<V>; }
  Writer w;
  w.u16(static_cast<std::uint16_t>(length));
  write_label(w, label);
  w.opaque(context);
  return crypto::hkdf_expand(secret, w.bytes(), length);
}

crypto::SecretBytes derive_secret(ByteView secret, std::string_view label) {
  return expand_with_label(secret, label, {}, kHashSize);
}

crypto::SecretBytes derive_tree_secret(ByteView secret, std::string_view label,
                                       std::uint32_t generation, std::size_t length) {
  Writer w;
  w.u32(generation);
  return expand_with_label(secret, label, w.bytes(), length);
}

Bytes mac(ByteView key, ByteView data) {
  auto t = crypto::hmac_sha256(key, data);
  return Bytes(t.begin(), t.end());
}

bool verify_mac(ByteView key, ByteView data, ByteView tag) {
  auto t = crypto::hmac_sha256(key, data);
  return crypto::ct_equal(ByteView(t.data(), t.size()), tag);
}

crypto::Ed25519Signer signer_of(ByteView private_key) {
  if (private_key.size() != kSignaturePrivateKeySize) throw Error(err::bad_signature_key);
  return crypto::Ed25519Signer(private_key.data());
}

Bytes sign_with_label(ByteView private_key, std::string_view label, ByteView content) {
  if (private_key.size() != kSignaturePrivateKeySize) throw Error(err::bad_signature_key);
  auto sig = crypto::ed25519_sign(private_key.data(), labeled_content(label, content));
  return Bytes(sig.begin(), sig.end());
}

Bytes sign_with_label(const crypto::Ed25519Signer& signer, std::string_view label,
                      ByteView content) {
  auto sig = signer.sign(labeled_content(label, content));
  return Bytes(sig.begin(), sig.end());
}

bool verify_with_label(ByteView public_key, std::string_view label, ByteView content,
                       ByteView signature) {
  return crypto::ed25519_verify(public_key, labeled_content(label, content), signature);
}

LabeledCiphertext encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                     ByteView plaintext) {
  return encrypt_with_label(public_key, encrypt_context(label, context), plaintext);
}

hpke::Info encrypt_context(std::string_view label, ByteView context) {
  return hpke::Info(labeled_content(label, context));
}

LabeledCiphertext encrypt_with_label(ByteView public_key, const hpke::Info& info,
                                     ByteView plaintext) {
  if (public_key.size() != kHpkePublicKeySize) throw Error(err::bad_encryption_key);
  hpke::Sealed s = hpke::seal_base(public_key, info, {}, plaintext);
  return {std::move(s.enc), std::move(s.ciphertext)};
}

Bytes decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                         ByteView kem_output, ByteView ciphertext) {
  if (private_key.size() != kHpkePrivateKeySize) throw Error(err::bad_encryption_key);
  return hpke::open_base(kem_output, private_key, labeled_content(label, context), {},
                         ciphertext);
}

Bytes decrypt_with_label(ByteView private_key, ByteView public_key, std::string_view label,
                         ByteView context, ByteView kem_output, ByteView ciphertext) {
  if (private_key.size() != kHpkePrivateKeySize || public_key.size() != kHpkePublicKeySize)
    throw Error(err::bad_encryption_key);
  return hpke::open_base(kem_output, private_key, public_key, labeled_content(label, context),
                         {}, ciphertext);
}

}  // namespace velt::mls
