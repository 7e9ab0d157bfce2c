#include "mls/welcome_crypto.h"

#include "crypto/aes_gcm.h"
#include "mls/crypto_errors.h"
#include "mls/error.h"
#include "mls/key_schedule.h"
#include "mls/suite.h"
#include "mls/tls.h"

namespace velt::mls {

Bytes key_package_ref(const KeyPackage& key_package) {
  return ref_hash("MLS 1.0 KeyPackage Reference", encode(key_package));
}

Bytes proposal_ref(const AuthenticatedContent& content) {
  return ref_hash("MLS 1.0 Proposal Reference", encode(content));
}

EncryptedGroupSecrets seal_group_secrets(ByteView key_package_ref, ByteView init_public_key,
                                         ByteView encrypted_group_info,
                                         const GroupSecrets& secrets) {
  return seal_group_secrets(key_package_ref, init_public_key,
                            welcome_context(encrypted_group_info), secrets);
}

hpke::Info welcome_context(ByteView encrypted_group_info) {
  return encrypt_context("Welcome", encrypted_group_info);
}

EncryptedGroupSecrets seal_group_secrets(ByteView key_package_ref, ByteView init_public_key,
                                         const hpke::Info& welcome_context,
                                         const GroupSecrets& secrets) {
  crypto::SecretBytes plain(encode(secrets));
  LabeledCiphertext ct = encrypt_with_label(init_public_key, welcome_context, plain.view());
  EncryptedGroupSecrets out;
  out.new_member.assign(key_package_ref.begin(), key_package_ref.end());
  out.encrypted_group_secrets.kem_output = std::move(ct.kem_output);
  out.encrypted_group_secrets.ciphertext = std::move(ct.ciphertext);
  return out;
}

GroupSecrets open_group_secrets(const EncryptedGroupSecrets& sealed, ByteView init_private_key,
                                ByteView encrypted_group_info) {
  Bytes plain = decrypt_with_label(init_private_key, "Welcome", encrypted_group_info,
                                   sealed.encrypted_group_secrets.kem_output,
                                   sealed.encrypted_group_secrets.ciphertext);
  crypto::SecretBytes guard(plain);
  crypto::wipe(plain);
  return decode<GroupSecrets>(guard.view());
}

Bytes seal_group_info(ByteView welcome_secret, const GroupInfo& info) {
  WelcomeKey k = welcome_key(welcome_secret);
  return crypto::aes_gcm_seal(k.key.view(), k.nonce.view(), {}, encode(info));
}

GroupInfo open_group_info(ByteView welcome_secret, ByteView encrypted_group_info) {
  WelcomeKey k = welcome_key(welcome_secret);
  auto plain = crypto::aes_gcm_open(k.key.view(), k.nonce.view(), {}, encrypted_group_info);
  if (!plain) throw Error(err::decryption_failed);
  return decode<GroupInfo>(*plain);
}

void sign_group_info(GroupInfo& info, const crypto::Ed25519Signer& signer) {
  info.signature = sign_with_label(signer, "GroupInfoTBS", group_info_tbs(info));
}

void sign_group_info(GroupInfo& info, ByteView signature_private_key) {
  sign_group_info(info, signer_of(signature_private_key));
}

bool verify_group_info(const GroupInfo& info, ByteView signer_public_key) {
  return verify_with_label(signer_public_key, "GroupInfoTBS", group_info_tbs(info),
                           info.signature);
}

}  // namespace velt::mls
