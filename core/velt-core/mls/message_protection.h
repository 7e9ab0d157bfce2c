// Message protection (RFC 9420 §6): turning FramedContent into a signed PublicMessage or an
// encrypted PrivateMessage, and back. Group state is passed in explicitly (the epoch's
// secrets, its group context and its secret tree), so the same code serves the group engine,
// the vector tests and the benchmarks.
//
// Unprotecting is all-or-nothing: every check (group, epoch, decryption, padding, signature,
// membership tag) passes before the secret tree records the key as used.
#pragma once

#include <cstddef>
#include <functional>

#include "crypto/bytes.h"
#include "crypto/curve25519.h"
#include "mls/secret_tree.h"
#include "mls/wire/framing.h"

namespace velt::mls {

// The public signature key of a sender; throws Error when the sender is not a member with a
// key the caller trusts.
using SignatureKeyOf = std::function<Bytes(const Sender&)>;

// The content's signature as a message of `wire_format`. A committer needs it for the
// transcript hash before the confirmation tag exists; the *_signed forms below then frame
// the content with that signature instead of signing it again.
Bytes sign_framed_content(WireFormat wire_format, const FramedContent& content,
                          const crypto::Ed25519Signer& signer, const GroupContext& context);

// Signs the content (and attaches the commit's confirmation tag) as a PublicMessage; member
// senders also get the membership tag.
PublicMessage protect_public(const FramedContent& content, const crypto::Ed25519Signer& signer,
                             const GroupContext& context, ByteView membership_key,
                             ByteView confirmation_tag = {});
PublicMessage protect_public(const FramedContent& content, ByteView signature_private_key,
                             const GroupContext& context, ByteView membership_key,
                             ByteView confirmation_tag = {});
PublicMessage protect_public_signed(const FramedContent& content, Bytes signature,
                                    const GroupContext& context, ByteView membership_key,
                                    ByteView confirmation_tag = {});

// Checks group, epoch, membership tag and signature. Application data is refused: it may
// only travel encrypted.
AuthenticatedContent unprotect_public(const PublicMessage& message, const GroupContext& context,
                                      ByteView membership_key, const SignatureKeyOf& key_of);

struct PrivateMessageKeys {
  ByteView sender_data_secret;
  SecretTree& secret_tree;
};

// Encrypts member content with the sender's next ratchet key. The plaintext (content, auth
// data and padding) is padded with zeros to a multiple of padding_block bytes (0 or 1: none).
PrivateMessage protect_private(const FramedContent& content, const crypto::Ed25519Signer& signer,
                               const GroupContext& context, PrivateMessageKeys keys,
                               std::size_t padding_block, ByteView confirmation_tag = {});
PrivateMessage protect_private(const FramedContent& content, ByteView signature_private_key,
                               const GroupContext& context, PrivateMessageKeys keys,
                               std::size_t padding_block, ByteView confirmation_tag = {});
PrivateMessage protect_private_signed(const FramedContent& content, Bytes signature,
                                      const GroupContext& context, PrivateMessageKeys keys,
                                      std::size_t padding_block, ByteView confirmation_tag = {});

AuthenticatedContent unprotect_private(const PrivateMessage& message, const GroupContext& context,
                                       PrivateMessageKeys keys, const SignatureKeyOf& key_of);

// The encryption step of protect_private on its own: fills in ciphertext and sender data of
// a PrivateMessage whose header (group, epoch, content type, authenticated data) is set,
// from an already encoded and padded PrivateMessageContent, with the leaf's next key.
void seal_private_content(PrivateMessage& message, ByteView plaintext, std::uint32_t leaf,
                          PrivateMessageKeys keys);

// The sender data of a PrivateMessage without touching the secret tree (who sent it, with
// which generation).
SenderData open_sender_data(const PrivateMessage& message, ByteView sender_data_secret);

}  // namespace velt::mls
