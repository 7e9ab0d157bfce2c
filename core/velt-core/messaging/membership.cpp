#include "messaging/membership.h"

#include <algorithm>

#include "account/errors.h"
#include "account/keys.h"
#include "account/labels.h"
#include "messaging/content.h"
#include "messaging/sending.h"
#include "social/circles.h"

namespace velt::messaging {

namespace {

constexpr const char* kNotGroup = "not a group chat";

account::ChatRecord& group_chat(account::Client& c, std::string_view id) {
  account::ChatRecord& chat = chat_of(c, id);
  if (!chat.group) throw account::Error(kNotGroup);
  return chat;
}

std::vector<std::string> usernames_in(const mls::Group& g) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < g.tree().leaf_count(); ++i) {
    const mls::LeafNode* leaf = g.tree().leaf(i);
    if (!leaf) continue;
    std::string name = identity_of(*leaf).username;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

// One commit removing every leaf `pick` selects, sent to every recipient (the removed ones
// too, so they learn of it); their recipient entries go.
SendResult remove_leaves(Session& s, std::string_view chat_id,
                         const std::function<bool(const mls::LeafNode&)>& pick) {
  mls::Group g = load_group(s, chat_id);
  std::vector<mls::Proposal> proposals;
  std::vector<Bytes> removed;
  for (std::uint32_t i = 0; i < g.tree().leaf_count(); ++i) {
    const mls::LeafNode* leaf = g.tree().leaf(i);
    if (!leaf || !pick(*leaf)) continue;
    proposals.push_back(mls::Proposal{mls::Remove{i}});
    removed.push_back(leaf->signature_key);
  }
  SendResult r;
  if (proposals.empty()) return r;
  mls::OutgoingCommit out = mls_call([&] { return g.commit(proposals); });
  mls_call([&] { g.merge_pending_commit(); });
  account::ChatRecord& chat = chat_of(s.client, chat_id);
  address(chat, message_envelope(out.commit), r.outgoing);
  auto& rs = chat.recipients;
  rs.erase(std::remove_if(rs.begin(), rs.end(),
                          [&](const account::Recipient& x) {
                            return std::find(removed.begin(), removed.end(), x.device_key) != removed.end();
                          }),
           rs.end());
  store_group(s, g);
  return r;
}

}  // namespace

std::string normalise_title(std::string_view title) {
  std::string t = collapse_white_space(title);
  if (t.empty() || char_count(t) > kMaxTitleChars) throw account::Error("invalid group title");
  return t;
}

SendResult create_group(Session& s, std::string_view title, const std::vector<InvitedMember>& members,
                        const DirectoryAccount& me, const std::vector<ClaimedPackage>& mine) {
  std::string t = normalise_title(title);
  return create_chat(s, members, me, mine, account::GroupInfo{t, s.client.username()});
}

SendResult create_circle(Session& s, const std::vector<InvitedMember>& members,
                         const DirectoryAccount& me, const std::vector<ClaimedPackage>& mine) {
  return create_chat(s, members, me, mine, account::GroupInfo{social::circle_title(), s.client.username()});
}

SendResult add_members(Session& s, std::string_view chat_id, const std::vector<InvitedMember>& members) {
  group_chat(s.client, chat_id);
  mls::Group g = load_group(s, chat_id);
  std::vector<std::string> names = usernames_in(g);
  std::size_t accounts = names.size();
  std::vector<VerifiedPackage> verified;
  for (const InvitedMember& m : members) {
    if (std::find(names.begin(), names.end(), m.account.username) != names.end()) continue;
    names.push_back(m.account.username);
    ++accounts;
    for (const ClaimedPackage& p : m.packages) verified.push_back(verify_package(m.account, p, s.now()));
  }
  if (accounts > kMaxAccounts) throw account::Error("too many members");
  if (verified.empty()) return {};
  std::string id(chat_id);
  return all_or_nothing(s, [&](Session& t) { return add_devices(t, id, g, std::move(verified)); });
}

SendResult remove_member(Session& s, std::string_view chat_id, std::string_view username) {
  if (username == s.client.username()) throw account::Error(account::errors::kInvalidUsername);
  return remove_leaves(s, chat_id, [&](const mls::LeafNode& leaf) {
    try {
      return identity_of(leaf).username == username;
    } catch (const account::Error&) {
      return false;
    }
  });
}

SendResult add_device(Session& s, std::string_view chat_id, const DirectoryAccount& me,
                      const ClaimedPackage& package) {
  mls::Group g = load_group(s, chat_id);
  VerifiedPackage v = verify_package(me, package, s.now());
  if (me.username != s.client.username() || me.root_key != [&] {
        account::Key32 root = s.client.root_key();
        return Bytes(root.begin(), root.end());
      }())
    throw account::Error("key does not match the directory entry");
  for (std::uint32_t i = 0; i < g.tree().leaf_count(); ++i)
    if (const mls::LeafNode* leaf = g.tree().leaf(i); leaf && leaf->signature_key == package.device_key)
      return {};
  std::string id(chat_id);
  return all_or_nothing(s, [&](Session& t) { return add_devices(t, id, g, {std::move(v)}); });
}

SendResult remove_device(Session& s, std::string_view chat_id, ByteView device_key) {
  Bytes key(device_key.begin(), device_key.end());
  return remove_leaves(s, chat_id, [&](const mls::LeafNode& leaf) { return leaf.signature_key == key; });
}

LeaveResult leave(Session& s, std::string_view chat_id) {
  group_chat(s.client, chat_id);
  LeaveResult r;
  r.outgoing = send_payload(s, chat_id, payload::Leave{});
  r.revoke = forget(s, chat_id);
  return r;
}

std::vector<Outgoing> rename(Session& s, std::string_view chat_id, std::string_view title) {
  std::string t = normalise_title(title);
  account::ChatRecord& chat = group_chat(s.client, chat_id);
  if (chat.group->title == social::circle_title()) throw account::Error(kNotGroup);
  std::string owner = chat.group->owner;
  std::vector<Outgoing> out = send_payload(s, chat_id, payload::GroupInfo{t, owner});
  chat_of(s.client, chat_id).group->title = t;
  return out;
}

EpochClaim epoch_claim(const Session& s, std::string_view chat_id) {
  mls::Group g = load_group(s, chat_id);
  EpochClaim c;
  const account::Key32& me = s.client.device_key();
  crypto::SecretBytes holder = mls_call([&] { return g.exporter(account::labels::kClaimHolder, me, 32); });
  std::copy(holder.view().begin(), holder.view().end(), c.holder.begin());
  c.group = account::group_handle(g.group_id());
  c.epoch = g.epoch();
  return c;
}

std::vector<std::string> chats_with_device(const account::Client& c, ByteView device_key) {
  Bytes key(device_key.begin(), device_key.end());
  std::vector<std::string> out;
  for (const account::ChatRecord& chat : c.chats())
    if (std::any_of(chat.recipients.begin(), chat.recipients.end(),
                    [&](const account::Recipient& r) { return r.device_key == key; }))
      out.push_back(chat.id);
  return out;
}

std::vector<std::string> chats_without_device(const account::Client& c, ByteView device_key) {
  std::vector<std::string> with = chats_with_device(c, device_key), out;
  for (const account::ChatRecord& chat : c.chats())
    if (std::find(with.begin(), with.end(), chat.id) == with.end()) out.push_back(chat.id);
  return out;
}

std::vector<Bytes> own_devices_in_chats(const account::Client& c) {
  std::vector<Bytes> out;
  if (!c.is_active()) return out;
  account::Key32 root = c.root_key();
  Bytes own_root(root.begin(), root.end());
  Bytes own_key(c.device_key().begin(), c.device_key().end());
  for (const account::ChatRecord& chat : c.chats())
    for (const account::Recipient& r : chat.recipients)
      if (r.username == c.username() && r.root_key == own_root && r.device_key != own_key &&
          std::find(out.begin(), out.end(), r.device_key) == out.end())
        out.push_back(r.device_key);
  return out;
}

}  // namespace velt::messaging
