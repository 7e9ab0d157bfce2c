// The cryptography around a Welcome and its GroupInfo (RFC 9420 §12.4.3), and the reference
// hashes that name key packages and proposals. Building the ratchet tree and the group
// from them belongs to the group engine; this layer only seals, opens, signs and checks.
#pragma once

#include "crypto/bytes.h"
#include "crypto/curve25519.h"
#include "mls/hpke.h"
#include "mls/wire/framing.h"

namespace velt::mls {

// KeyPackageRef = RefHash("MLS 1.0 KeyPackage Reference", KeyPackage)
Bytes key_package_ref(const KeyPackage& key_package);
// ProposalRef = RefHash("MLS 1.0 Proposal Reference", AuthenticatedContent)
Bytes proposal_ref(const AuthenticatedContent& content);

// GroupSecrets are sealed to the new member's init key with the encrypted GroupInfo as
// context, binding the two halves of the Welcome together.
EncryptedGroupSecrets seal_group_secrets(ByteView key_package_ref, ByteView init_public_key,
                                         ByteView encrypted_group_info,
                                         const GroupSecrets& secrets);
// The same with the encryption context of one Welcome prepared once for all its new members
// (it hashes the whole encrypted GroupInfo).
hpke::Info welcome_context(ByteView encrypted_group_info);
EncryptedGroupSecrets seal_group_secrets(ByteView key_package_ref, ByteView init_public_key,
                                         const hpke::Info& welcome_context,
                                         const GroupSecrets& secrets);
// Throws Error(err::decryption_failed) or a decoding error.
GroupSecrets open_group_secrets(const EncryptedGroupSecrets& sealed, ByteView init_private_key,
                                ByteView encrypted_group_info);

// The GroupInfo travels encrypted under the welcome key and nonce, with empty aad.
Bytes seal_group_info(ByteView welcome_secret, const GroupInfo& info);
GroupInfo open_group_info(ByteView welcome_secret, ByteView encrypted_group_info);

// SignWithLabel(., "GroupInfoTBS", GroupInfoTBS)
void sign_group_info(GroupInfo& info, const crypto::Ed25519Signer& signer);
void sign_group_info(GroupInfo& info, ByteView signature_private_key);
bool verify_group_info(const GroupInfo& info, ByteView signer_public_key);

}  // namespace velt::mls
