/*
 * Starts chats and keeps their recipients reachable. Creating a chat verifies the claimed
 * packages, makes an MLS group holding only this device, files a record, and passes both to the
 * adding step, which commits, encrypts the first messages and addresses the envelopes. Accepting a
 * chat and learning mailboxes reuse the same cycle of loading the group, encrypting our Accept and
 * storing the group again. Nothing is sent from here: envelopes and token hashes go back to the
 * caller in a SendResult. The remaining functions drop a chat or summarise the records.
 */
#include "messaging/chat_creation.h"

#include <algorithm>
#include <cctype>

#include "account/errors.h"
#include "account/keys.h"
#include "codec/hex.h"
#include "crypto/random.h"
#include "mls/group/key_packages.h"

namespace velt::messaging {

namespace {

// Counts invited accounts, not devices; with the creator a new group has at most 50 accounts.
constexpr std::size_t kMaxInvited = 49;

}  // namespace

SendResult create_chat(Session& s, const std::vector<InvitedMember>& members,
                       const DirectoryAccount& me, const std::vector<ClaimedPackage>& mine,
                       std::optional<account::GroupInfo> group) {
  if (members.empty() || members.size() > kMaxInvited) throw account::Error("too many members");
  Bytes identity = s.client.member_identity();
  std::uint64_t now = s.now();
  std::vector<VerifiedPackage> verified;
  // Every package is verified before the client is copied or a group exists.
  for (const InvitedMember& m : members)
    for (const ClaimedPackage& p : m.packages) verified.push_back(verify_package(m.account, p, now));
  const Key32& own = s.client.device_key();
  for (const ClaimedPackage& p : mine) {
    // This device is already in the group as its creator, so its own package must not be added
    // again.
    if (p.device_key == Bytes(own.begin(), own.end())) continue;
    verified.push_back(verify_package(me, p, now));
  }
  // The record is filed before the commit is made, so a later throw would leave a chat without a
  // group; working on a copy discards both together.
  return all_or_nothing(s, [&](Session& t) {
    Bytes group_id = crypto::random_bytes(16);
    crypto::Ed25519KeyPair device = t.client.device_pair();
    mls::Group g = mls_call([&] {
      return mls::Group::create(
          group_id, mls::create_key_package(identity, ByteView(device.seed.data(), 32), now),
          mls::GroupConfig::velt(t.clock));
    });
    account::ChatRecord record;
    record.id = chat_id_of(group_id);
    record.group = std::move(group);
    // The creator needs no separate accept step, and this flag makes add_devices put our Accept in
    // the invite.
    record.accepted = true;
    // Must come before add_devices, which looks the record up by its id. The list gets a copy, so
    // the local record can still supply the id afterwards.
    t.client.chats().push_back(record);
    SendResult r = add_devices(t, record.id, g, std::move(verified));
    r.chat_id = record.id;
    return r;
  });
}

SendResult add_devices(Session& s, std::string_view chat_id, mls::Group& g,
                       std::vector<VerifiedPackage> packages) {
  // With nobody to add there is no commit and no envelope, but the group is still stored so that
  // the chat can be loaded later.
  if (packages.empty()) {
    store_group(s, g);
    return {};
  }
  std::vector<mls::Proposal> proposals;
  for (const VerifiedPackage& p : packages) proposals.push_back(mls::Proposal{mls::Add{p.key_package}});
  mls::OutgoingCommit out = mls_call([&] { return g.commit(proposals); });
  // Checked while the commit is still pending: discarding it leaves the group in its old epoch,
  // and neither the record nor the key store has been touched.
  if (out.welcome && out.welcome->size() > kMaxWelcome) {
    g.discard_pending_commit();
    throw account::Error("the invite would not fit one envelope");
  }
  // The messages below must be encrypted after the merge, because added devices join at the new
  // epoch and cannot read messages of the one before it.
  mls_call([&] { g.merge_pending_commit(); });

  account::ChatRecord& chat = chat_of(s.client, chat_id);
  SendResult r;
  envelope::Invite invite;
  invite.welcome = out.welcome.value_or(Bytes{});
  if (chat.group) invite.messages.push_back(encrypt(g, payload::GroupInfo{chat.group->title, chat.group->owner}));
  // The first Accept of a chat also makes its inbound token, whose hash then lands in the result
  // for registration.
  if (chat.accepted) invite.messages.push_back(encrypt(g, own_accept(s, chat, r.register_hashes)));

  // Runs before the new recipients are appended, so the commit goes only to devices already in the
  // chat, while the added ones get the invite. For a new chat the recipient list is empty and only
  // invites go out.
  address(chat, message_envelope(out.commit), r.outgoing);
  Bytes invite_bytes = encode_envelope(invite);
  for (VerifiedPackage& p : packages) {
    // No send token of the added device is known yet, so the invite goes without one. The mailbox
    // is dereferenced unchecked: a verified package must carry one. It is read before the
    // recipient is moved away on the next line.
    r.outgoing.push_back(Outgoing{*p.recipient.mailbox, std::nullopt, invite_bytes});
    chat.recipients.push_back(std::move(p.recipient));
  }
  // Stored last, so the saved group includes the state changes made by the encryptions above.
  store_group(s, g);
  return r;
}

SendResult start_chat(Session& s, const DirectoryAccount& account,
                      const std::vector<ClaimedPackage>& packages, const DirectoryAccount& me,
                      const std::vector<ClaimedPackage>& mine,
                      const std::optional<std::string>& fingerprint) {
  if (fingerprint) {
    // Only A to Z are lowered before the comparison with the directory's hex, so "AB12" is
    // compared as "ab12".
    std::string f = *fingerprint;
    for (char& c : f)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (f != codec::to_hex(account.root_key))
      throw account::Error("key mismatch: the link does not match the directory");
  }
  return create_chat(s, {InvitedMember{account, packages}}, me, mine, std::nullopt);
}

// Works on a copy of the record and a separately loaded group, and writes them back only after
// encrypting and addressing, so an earlier throw leaves the client unchanged. A repeated accept
// sends the same token again and registers no new hash.
SendResult accept(Session& s, std::string_view chat_id) {
  mls::Group g = load_group(s, chat_id);
  account::ChatRecord chat = chat_of(s.client, chat_id);
  SendResult r;
  Bytes message = message_envelope(encrypt(g, own_accept(s, chat, r.register_hashes)));
  chat.accepted = true;
  address(chat, message, r.outgoing);
  store_group(s, g);
  chat_of(s.client, chat_id) = std::move(chat);
  return r;
}

// Fills in missing mailboxes chat by chat on a copy of the client. Each affected accepted chat
// gets one encrypted Accept, shared by all devices learned in it.
SendResult learn(Session& s, const DirectoryAccount& account) {
  return all_or_nothing(s, [&](Session& t) {
    SendResult r;
    for (std::size_t i = 0; i < t.client.chats().size(); ++i) {
      account::ChatRecord& chat = t.client.chats()[i];
      std::vector<Bytes> learned;
      for (account::Recipient& rec : chat.recipients) {
        if (rec.mailbox || rec.root_key != account.root_key) continue;
        for (const DirectoryDevice& d : account.devices) {
          // A directory entry is used only if it has the recipient's device key, a 32-byte mailbox
          // and a certificate that verifies under the root key already recorded for the recipient.
          if (d.device_key != rec.device_key || d.mailbox.size() != 32 ||
              !account::certificate_valid(account.root_key, account.username, d.device_key,
                                          d.certificate))
            continue;
          std::array<std::uint8_t, 32> mb;
          std::copy(d.mailbox.begin(), d.mailbox.end(), mb.begin());
          rec.mailbox = mb;
          learned.push_back(rec.device_key);
          break;
        }
      }
      // A chat not yet accepted keeps the new mailboxes but sends nothing; accept later addresses
      // every recipient that has one.
      if (learned.empty() || !chat.accepted) continue;
      std::string id = chat.id;
      mls::Group g = load_group(t, id);
      account::ChatRecord& c = chat_of(t.client, id);
      Bytes message = message_envelope(encrypt(g, own_accept(t, c, r.register_hashes)));
      for (const account::Recipient& rec : c.recipients)
        if (std::find(learned.begin(), learned.end(), rec.device_key) != learned.end())
          r.outgoing.push_back(Outgoing{*rec.mailbox, std::nullopt, message});
      store_group(t, g);
    }
    return r;
  });
}

// The hash is taken first, because dropping the chat destroys the record that holds the token.
std::optional<Key32> forget(Session& s, std::string_view chat_id) {
  account::ChatRecord& chat = chat_of(s.client, chat_id);
  std::optional<Key32> revoke;
  if (chat.inbound_token) revoke = account::send_token_hash(*chat.inbound_token);
  drop_chat(s, chat_id);
  return revoke;
}

std::vector<Contact> contacts_of(const account::Client& c, const account::ChatRecord& chat) {
  Key32 own_root{};
  // Without an active account there is no own root key to compare with, so no recipient is left
  // out as ours.
  bool has_root = c.is_active();
  if (has_root) own_root = c.root_key();
  std::vector<Contact> out;
  std::vector<Bytes> seen;
  for (const account::Recipient& r : chat.recipients) {
    if (has_root && r.root_key == Bytes(own_root.begin(), own_root.end())) continue;
    // Recipients are devices, so an account with two devices appears twice under one root key; the
    // first supplies the username and the order is that of first appearance.
    if (std::find(seen.begin(), seen.end(), r.root_key) != seen.end()) continue;
    seen.push_back(r.root_key);
    out.push_back(Contact{r.username, codec::to_hex(r.root_key)});
  }
  return out;
}

std::vector<ChatSummary> list_chats(const account::Client& c) {
  std::vector<ChatSummary> out;
  for (const account::ChatRecord& chat : c.chats())
    out.push_back(ChatSummary{chat.id, chat.accepted, contacts_of(c, chat), chat.group});
  return out;
}

std::vector<std::string> missing_accounts(const account::Client& c) {
  std::vector<std::string> out;
  for (const account::ChatRecord& chat : c.chats())
    for (const account::Recipient& r : chat.recipients)
      if (!r.mailbox && std::find(out.begin(), out.end(), r.username) == out.end())
        out.push_back(r.username);
  return out;
}

}  // namespace velt::messaging
