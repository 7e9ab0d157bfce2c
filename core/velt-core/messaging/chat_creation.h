// Starting, accepting, learning and forgetting chats, and the two steps every chat and group
// is built from: creating a group for invited accounts and adding devices to a chat (one
// commit, its Welcome with the group details and our Accept attached).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messaging/chat_group.h"
#include "messaging/directory.h"

namespace velt::messaging {

// A new group with the verified packages of every member and of our other devices (ours is
// skipped), with group details or none. Throws "too many members" outside 1 to 49 members.
SendResult create_chat(Session& s, const std::vector<InvitedMember>& members,
                       const DirectoryAccount& me, const std::vector<ClaimedPackage>& mine,
                       std::optional<account::GroupInfo> group);

// One commit adding the packages; the group and record are filed. Throws "the invite would
// not fit one envelope" when the Welcome is too large (nothing changes then).
SendResult add_devices(Session& s, std::string_view chat_id, mls::Group& group,
                       std::vector<VerifiedPackage> packages);

// A one-to-one chat. A given fingerprint must be the account's root key in hex (any case).
SendResult start_chat(Session& s, const DirectoryAccount& account,
                      const std::vector<ClaimedPackage>& packages, const DirectoryAccount& me,
                      const std::vector<ClaimedPackage>& mine,
                      const std::optional<std::string>& fingerprint);

SendResult accept(Session& s, std::string_view chat_id);
// Mailboxes for recipients of the account; our Accept to each device learned.
SendResult learn(Session& s, const DirectoryAccount& account);
// Drops the chat; the hash of its inbound token, to revoke, when it had one.
std::optional<Key32> forget(Session& s, std::string_view chat_id);

struct Contact {
  std::string username;
  std::string fingerprint;
  bool operator==(const Contact&) const = default;
};
struct ChatSummary {
  std::string id;
  bool accepted = false;
  std::vector<Contact> contacts;
  std::optional<account::GroupInfo> group;
};
std::vector<ChatSummary> list_chats(const account::Client& c);
// Usernames of recipients without a mailbox, over all chats, each once.
std::vector<std::string> missing_accounts(const account::Client& c);
// The distinct other accounts among the recipients (by root key, ours excluded).
std::vector<Contact> contacts_of(const account::Client& c, const account::ChatRecord& chat);

}  // namespace velt::messaging
