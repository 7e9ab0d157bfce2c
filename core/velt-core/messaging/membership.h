// Group chats and circles: creating them, adding and removing members and devices under an
// epoch claim, leaving, renaming, the claim itself, which chats hold a given device, and which
// other devices of this account the chats hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messaging/chat_creation.h"

namespace velt::messaging {

inline constexpr std::size_t kMaxTitleChars = 64;
inline constexpr std::size_t kMaxAccounts = 50;

// Runs of Unicode white space become single spaces, none at either end. Throws "invalid group
// title" when nothing is left or more than 64 characters are.
std::string normalise_title(std::string_view title);

SendResult create_group(Session& s, std::string_view title, const std::vector<InvitedMember>& members,
                        const DirectoryAccount& me, const std::vector<ClaimedPackage>& mine);
SendResult create_circle(Session& s, const std::vector<InvitedMember>& members,
                         const DirectoryAccount& me, const std::vector<ClaimedPackage>& mine);

SendResult add_members(Session& s, std::string_view chat_id, const std::vector<InvitedMember>& members);
SendResult remove_member(Session& s, std::string_view chat_id, std::string_view username);
SendResult add_device(Session& s, std::string_view chat_id, const DirectoryAccount& me,
                      const ClaimedPackage& package);
SendResult remove_device(Session& s, std::string_view chat_id, ByteView device_key);

struct LeaveResult {
  std::vector<Outgoing> outgoing;
  std::optional<Key32> revoke;
};
LeaveResult leave(Session& s, std::string_view chat_id);
std::vector<Outgoing> rename(Session& s, std::string_view chat_id, std::string_view title);

struct EpochClaim {
  Key32 group{};  // the group handle
  std::uint64_t epoch = 0;
  Key32 holder{};
};
EpochClaim epoch_claim(const Session& s, std::string_view chat_id);

std::vector<std::string> chats_with_device(const account::Client& c, ByteView device_key);
std::vector<std::string> chats_without_device(const account::Client& c, ByteView device_key);

// The keys of the other devices of this account that are members of any of this device's
// chats, each once, in order of first appearance: members whose certified username and root
// key are this account's. Empty on a device without an account.
std::vector<Bytes> own_devices_in_chats(const account::Client& c);

}  // namespace velt::messaging
