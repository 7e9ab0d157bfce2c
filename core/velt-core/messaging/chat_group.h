// The pieces every messaging operation shares: the client with the clock its groups check
// lifetimes against, finding a chat and its MLS group, filing the group back, the chat's
// inbound send token, encrypting a payload, addressing an envelope to a chat's recipients,
// and reading the member identity of a leaf.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "account/client.h"
#include "account/errors.h"
#include "mls/error.h"
#include "messaging/envelope.h"
#include "messaging/send_result.h"
#include "mls/group/group.h"

namespace velt::messaging {

// The invite size limit: a Welcome must travel in one envelope.
inline constexpr std::size_t kMaxWelcome = 61440;

struct Session {
  account::Client& client;
  mls::Clock clock;
  std::uint64_t now() const { return clock(); }
};

// The web platform's clock in whole seconds.
mls::Clock system_clock();

// Runs f on a copy of the client and keeps the copy only when f returns: an operation that
// throws leaves the client exactly as it was.
template <class F>
auto all_or_nothing(Session& s, F&& f) {
  account::Client copy = s.client;
  Session trial{copy, s.clock};
  auto result = f(trial);
  s.client = std::move(copy);
  return result;
}

// Runs f, reporting MLS failures as "mls: " and their text.
template <class F>
auto mls_call(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const mls::Error& e) {
    throw account::Error(std::string("mls: ") + e.what());
  }
}

std::string chat_id_of(ByteView group_id);
account::ChatRecord* find_chat(account::Client& c, std::string_view id);
// Throws "unknown chat".
account::ChatRecord& chat_of(account::Client& c, std::string_view id);
// The chat's group from the key store; throws "unknown chat" when there is none.
mls::Group load_group(const Session& s, std::string_view id);
void store_group(Session& s, const mls::Group& g);
// Removes the chat's group and record (nothing when there is neither).
void drop_chat(Session& s, std::string_view id);

// The chat's inbound token, made now if it has none; a new token's hash is appended to
// `register_hashes`.
Key32 inbound_token(account::ChatRecord& chat, Bytes& register_hashes);
// This device's Accept for the chat (its mailbox and the chat's inbound token).
payload::Accept own_accept(Session& s, account::ChatRecord& chat, Bytes& register_hashes);

// The payload as an MLS application message of the group's current epoch.
Bytes encrypt(mls::Group& g, const ChatPayload& p);
// Envelope Message around an MLS message.
Bytes message_envelope(Bytes mls_message);

// One outgoing envelope per recipient with a mailbox that `pick` selects, with its token.
void address(const account::ChatRecord& chat, const Bytes& payload, std::vector<Outgoing>& out,
             const std::function<bool(const account::Recipient&)>& pick = {});

// The member identity in a leaf's credential; throws "malformed data".
account::MemberIdentity identity_of(const mls::LeafNode& leaf);
// The identity's certificate binds its root key and username to the leaf's signature key.
bool certified(const mls::LeafNode& leaf, const account::MemberIdentity& id);
Bytes signature_key_of(const mls::LeafNode& leaf);

}  // namespace velt::messaging
