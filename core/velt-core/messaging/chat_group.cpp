/*
 * Holds the shared steps by which operations find, change and file a chat. A chat lives in two
 * places, a record in the client's list and an MLS group in its key store, joined by the chat id,
 * which is the hex of the 16-byte group id. A loaded group is a separate object: whatever
 * encrypting changes in it is lost unless store_group follows. Failures of the MLS calls wrapped
 * here surface as account errors.
 */
#include "messaging/chat_group.h"

#include <algorithm>
#include <chrono>

#include "account/errors.h"
#include "account/keys.h"
#include "codec/hex.h"
#include "crypto/random.h"
#include "messaging/key_packages.h"
#include "mls/group/key_store.h"

namespace velt::messaging {

namespace {
constexpr const char* kUnknownChat = "unknown chat";
}

// A chat id in the later result replaces the earlier one, while hashes and envelopes are added at
// the end, keeping their order.
void SendResult::append(SendResult&& other) {
  if (other.chat_id) chat_id = std::move(other.chat_id);
  register_hashes.insert(register_hashes.end(), other.register_hashes.begin(),
                         other.register_hashes.end());
  for (Outgoing& o : other.outgoing) outgoing.push_back(std::move(o));
}

mls::Clock system_clock() {
  return [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
}

std::string chat_id_of(ByteView group_id) { return codec::to_hex(group_id); }

// The pointer refers into the client's chat list, so do not keep it across adding or dropping a
// chat.
account::ChatRecord* find_chat(account::Client& c, std::string_view id) {
  for (account::ChatRecord& r : c.chats())
    if (r.id == id) return &r;
  return nullptr;
}

account::ChatRecord& chat_of(account::Client& c, std::string_view id) {
  account::ChatRecord* r = find_chat(c, id);
  if (!r) throw account::Error(kUnknownChat);
  return *r;
}

mls::Group load_group(const Session& s, std::string_view id) {
  // A valid id is 32 hex digits, giving 16 bytes. A malformed id, a missing record and a missing
  // group all end in the same error.
  std::optional<Bytes> group_id = codec::from_hex(id);
  if (!group_id || group_id->size() != 16 || !find_chat(s.client, id))
    throw account::Error(kUnknownChat);
  if (!s.client.key_store().get(mls::group_store_key(*group_id)))
    throw account::Error(kUnknownChat);
  return mls_call([&] {
    ClientKeyStore store(s.client.key_store());
    return mls::Group::load(store, *group_id, s.clock);
  });
}

void store_group(Session& s, const mls::Group& g) {
  ClientKeyStore store(s.client.key_store());
  g.store(store);
}

void drop_chat(Session& s, std::string_view id) {
  // An id that is not hex cannot name a stored group, but the record removal below still runs.
  if (std::optional<Bytes> group_id = codec::from_hex(id))
    s.client.key_store().erase(mls::group_store_key(*group_id));
  auto& chats = s.client.chats();
  chats.erase(std::remove_if(chats.begin(), chats.end(),
                             [&](const account::ChatRecord& r) { return r.id == id; }),
              chats.end());
}

// A chat keeps one token for its lifetime: the first call stores it in the record and appends a
// 32-byte hash, later calls return it and append nothing. A caller passing a copy of the record
// must write that copy back.
Key32 inbound_token(account::ChatRecord& chat, Bytes& register_hashes) {
  if (!chat.inbound_token) {
    Key32 t;
    crypto::random_bytes(t.data(), t.size());
    chat.inbound_token = t;
    Key32 h = account::send_token_hash(t);
    register_hashes.insert(register_hashes.end(), h.begin(), h.end());
  }
  return *chat.inbound_token;
}

payload::Accept own_accept(Session& s, account::ChatRecord& chat, Bytes& register_hashes) {
  payload::Accept a;
  a.mailbox = s.client.mailbox();
  a.token = inbound_token(chat, register_hashes);
  return a;
}

// Protecting a message advances the group's sending state, so the caller must store the group
// before dropping it.
Bytes encrypt(mls::Group& g, const ChatPayload& p) {
  Bytes plain = encode_payload(p);
  return mls_call([&] { return g.protect_application(plain); });
}

Bytes message_envelope(Bytes mls_message) {
  return encode_envelope(envelope::Message{std::move(mls_message)});
}

void address(const account::ChatRecord& chat, const Bytes& payload, std::vector<Outgoing>& out,
             const std::function<bool(const account::Recipient&)>& pick) {
  for (const account::Recipient& r : chat.recipients) {
    // Recipients without a mailbox are passed over silently; missing_accounts lists them and learn
    // can fill them in. An empty pick selects everyone.
    if (!r.mailbox || (pick && !pick(r))) continue;
    out.push_back(Outgoing{*r.mailbox, r.token, payload});
  }
}

// Only decodes what the leaf claims about itself; certified tells whether the claim holds.
account::MemberIdentity identity_of(const mls::LeafNode& leaf) {
  return account::decode_member_identity(leaf.credential.identity);
}

bool certified(const mls::LeafNode& leaf, const account::MemberIdentity& id) {
  return account::certificate_valid(id.root_key, id.username, leaf.signature_key, id.certificate);
}

Bytes signature_key_of(const mls::LeafNode& leaf) { return leaf.signature_key; }

}  // namespace velt::messaging
