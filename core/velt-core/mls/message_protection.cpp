#include "mls/message_protection.h"

#include <algorithm>

#include "crypto/aes_gcm.h"
#include "crypto/random.h"
#include "mls/crypto_errors.h"
#include "mls/error.h"
#include "mls/suite.h"
#include "mls/tls.h"

namespace velt::mls {
namespace {

constexpr std::string_view kContentLabel = "FramedContentTBS";

FramedContentAuthData auth_data(const FramedContent& content, Bytes signature,
                                ByteView confirmation_tag) {
  FramedContentAuthData auth;
  auth.signature = std::move(signature);
  if (content.content_type() == ContentType::commit) {
    if (confirmation_tag.size() != kHashSize) throw Error(err::missing_field);
    auth.confirmation_tag.assign(confirmation_tag.begin(), confirmation_tag.end());
  }
  return auth;
}

void verify_content(WireFormat wire_format, const FramedContent& content,
                    const FramedContentAuthData& auth, const GroupContext& context,
                    const SignatureKeyOf& key_of) {
  const Bytes key = key_of(content.sender);
  if (!verify_with_label(key, kContentLabel, framed_content_tbs(wire_format, content, context),
                         auth.signature))
    throw Error(err::bad_signature);
}

void check_epoch(ByteView group_id, std::uint64_t epoch, const GroupContext& context) {
  if (!std::equal(group_id.begin(), group_id.end(), context.group_id.begin(),
                  context.group_id.end()))
    throw Error(err::wrong_group);
  if (epoch != context.epoch) throw Error(err::wrong_epoch);
}

// What each kind of sender may send (RFC 9420 §6.1); which proposal types an external
// sender may use is the group's decision.
void check_sender_content(const FramedContent& content) {
  const ContentType type = content.content_type();
  bool ok = true;
  switch (content.sender.sender_type) {
    case SenderType::member: break;
    case SenderType::external: ok = type == ContentType::proposal; break;
    case SenderType::new_member_commit: ok = type == ContentType::commit; break;
    case SenderType::new_member_proposal:
      ok = type == ContentType::proposal && content.proposal()->get<Add>() != nullptr;
      break;
    default: ok = false;
  }
  if (!ok) throw Error(err::bad_sender);
}

RatchetType ratchet_for(ContentType type) {
  return type == ContentType::application ? RatchetType::application : RatchetType::handshake;
}

// The sender data is keyed by the first Nh bytes of the content ciphertext.
struct SenderDataKey {
  crypto::SecretBytes key;
  crypto::SecretBytes nonce;
};
SenderDataKey sender_data_key(ByteView sender_data_secret, ByteView ciphertext) {
  const ByteView sample = ciphertext.first(std::min(ciphertext.size(), kHashSize));
  return {expand_with_label(sender_data_secret, "key", sample, kAeadKeySize),
          expand_with_label(sender_data_secret, "nonce", sample, kAeadNonceSize)};
}

Bytes sender_data_aad(const PrivateMessage& m) {
  return encode(SenderDataAAD{m.group_id, m.epoch, m.content_type});
}

Bytes content_aad(const PrivateMessage& m) {
  return encode(PrivateContentAAD{m.group_id, m.epoch, m.content_type, m.authenticated_data});
}

// The first four bytes of the ratchet nonce are XORed with the reuse guard, so that two
// messages sent under the same generation (after a state rollback) still differ in nonce.
std::array<std::uint8_t, kAeadNonceSize> guarded_nonce(const RatchetKey& k,
                                                       const std::array<std::uint8_t, 4>& guard) {
  std::array<std::uint8_t, kAeadNonceSize> nonce = k.nonce.bytes;
  for (std::size_t i = 0; i < guard.size(); ++i) nonce[i] ^= guard[i];
  return nonce;
}

}  // namespace

Bytes sign_framed_content(WireFormat wire_format, const FramedContent& content,
                          const crypto::Ed25519Signer& signer, const GroupContext& context) {
  return sign_with_label(signer, kContentLabel, framed_content_tbs(wire_format, content, context));
}

PublicMessage protect_public(const FramedContent& content, ByteView signature_private_key,
                             const GroupContext& context, ByteView membership_key,
                             ByteView confirmation_tag) {
  return protect_public(content, signer_of(signature_private_key), context, membership_key,
                        confirmation_tag);
}

PublicMessage protect_public(const FramedContent& content, const crypto::Ed25519Signer& signer,
                             const GroupContext& context, ByteView membership_key,
                             ByteView confirmation_tag) {
  return protect_public_signed(
      content, sign_framed_content(WireFormat::public_message, content, signer, context),
      context, membership_key, confirmation_tag);
}

PublicMessage protect_public_signed(const FramedContent& content, Bytes signature,
                                    const GroupContext& context, ByteView membership_key,
                                    ByteView confirmation_tag) {
  PublicMessage m;
  m.content = content;
  m.auth = auth_data(content, std::move(signature), confirmation_tag);
  if (content.sender.sender_type == SenderType::member)
    m.membership_tag = mac(membership_key, authenticated_content_tbm(m.authenticated_content(),
                                                                     context));
  return m;
}

AuthenticatedContent unprotect_public(const PublicMessage& message, const GroupContext& context,
                                      ByteView membership_key, const SignatureKeyOf& key_of) {
  const FramedContent& content = message.content;
  if (content.content_type() == ContentType::application) throw Error(err::bad_wire_format);
  check_sender_content(content);
  check_epoch(content.group_id, content.epoch, context);
  AuthenticatedContent ac = message.authenticated_content();
  if (content.sender.sender_type == SenderType::member) {
    if (!verify_mac(membership_key, authenticated_content_tbm(ac, context),
                    message.membership_tag))
      throw Error(err::bad_membership_tag);
  }
  verify_content(WireFormat::public_message, content, message.auth, context, key_of);
  return ac;
}

PrivateMessage protect_private(const FramedContent& content, ByteView signature_private_key,
                               const GroupContext& context, PrivateMessageKeys keys,
                               std::size_t padding_block, ByteView confirmation_tag) {
  return protect_private(content, signer_of(signature_private_key), context, keys, padding_block,
                         confirmation_tag);
}

PrivateMessage protect_private(const FramedContent& content, const crypto::Ed25519Signer& signer,
                               const GroupContext& context, PrivateMessageKeys keys,
                               std::size_t padding_block, ByteView confirmation_tag) {
  return protect_private_signed(
      content, sign_framed_content(WireFormat::private_message, content, signer, context),
      context, keys, padding_block, confirmation_tag);
}

PrivateMessage protect_private_signed(const FramedContent& content, Bytes signature,
                                      const GroupContext& context, PrivateMessageKeys keys,
                                      std::size_t padding_block, ByteView confirmation_tag) {
  if (content.sender.sender_type != SenderType::member) throw Error(err::bad_sender);
  check_epoch(content.group_id, content.epoch, context);
  PrivateMessageContent inner;
  inner.body = content.body;
  inner.auth = auth_data(content, std::move(signature), confirmation_tag);

  PrivateMessage m;
  m.group_id = content.group_id;
  m.epoch = content.epoch;
  m.content_type = content.content_type();
  m.authenticated_data = content.authenticated_data;

  // Padding is zero bytes after the auth data, up to the next multiple of the block.
  Bytes encoded = inner.encode(0);
  std::size_t padding = 0;
  if (padding_block > 1)
    padding = (padding_block - encoded.size() % padding_block) % padding_block;
  encoded.resize(encoded.size() + padding, 0);
  crypto::SecretBytes plaintext(encoded);
  crypto::wipe(encoded);

  seal_private_content(m, plaintext.view(), content.sender.index, keys);
  return m;
}

void seal_private_content(PrivateMessage& m, ByteView plaintext, std::uint32_t leaf,
                          PrivateMessageKeys keys) {
  // Take the key only once nothing else can fail, so a refused message burns no generation.
  SenderData sd;
  sd.leaf_index = leaf;
  crypto::random_bytes(sd.reuse_guard.data(), sd.reuse_guard.size());
  RatchetKey key = keys.secret_tree.next_key(sd.leaf_index, ratchet_for(m.content_type));
  sd.generation = key.generation;
  m.ciphertext = crypto::aes_gcm_seal(key.key.view(), guarded_nonce(key, sd.reuse_guard),
                                      content_aad(m), plaintext);

  SenderDataKey sdk = sender_data_key(keys.sender_data_secret, m.ciphertext);
  m.encrypted_sender_data =
      crypto::aes_gcm_seal(sdk.key.view(), sdk.nonce.view(), sender_data_aad(m), encode(sd));
}

SenderData open_sender_data(const PrivateMessage& message, ByteView sender_data_secret) {
  SenderDataKey sdk = sender_data_key(sender_data_secret, message.ciphertext);
  auto plain = crypto::aes_gcm_open(sdk.key.view(), sdk.nonce.view(), sender_data_aad(message),
                                    message.encrypted_sender_data);
  if (!plain) throw Error(err::decryption_failed);
  return decode<SenderData>(*plain);
}

AuthenticatedContent unprotect_private(const PrivateMessage& message, const GroupContext& context,
                                       PrivateMessageKeys keys, const SignatureKeyOf& key_of) {
  check_epoch(message.group_id, message.epoch, context);
  const SenderData sd = open_sender_data(message, keys.sender_data_secret);
  const RatchetType type = ratchet_for(message.content_type);
  RatchetKey key = keys.secret_tree.peek(sd.leaf_index, type, sd.generation);
  auto plain = crypto::aes_gcm_open(key.key.view(), guarded_nonce(key, sd.reuse_guard),
                                    content_aad(message), message.ciphertext);
  if (!plain) throw Error(err::decryption_failed);
  crypto::SecretBytes plaintext(*plain);
  crypto::wipe(*plain);
  PrivateMessageContent inner = PrivateMessageContent::decode(plaintext.view(),
                                                              message.content_type);

  AuthenticatedContent ac;
  ac.wire_format = WireFormat::private_message;
  ac.content.group_id = message.group_id;
  ac.content.epoch = message.epoch;
  ac.content.sender = Sender::member(sd.leaf_index);
  ac.content.authenticated_data = message.authenticated_data;
  ac.content.body = std::move(inner.body);
  ac.auth = std::move(inner.auth);
  verify_content(WireFormat::private_message, ac.content, ac.auth, context, key_of);

  keys.secret_tree.consume(sd.leaf_index, type, sd.generation);
  return ac;
}

}  // namespace velt::mls
