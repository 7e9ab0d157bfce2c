// Safety numbers: 30 digits per account of a chat, from its root key and username, so every
// member device computes the same number and any substituted key changes it.
#pragma once

#include <string>
#include <string_view>

#include "messaging/chat_group.h"

namespace velt::messaging {

// The 30-digit code of one account.
std::string account_code(ByteView root_key, std::string_view username);
// The codes of every account in the chat's group, sorted, in groups of five digits.
// Throws "unknown chat", "malformed data" for a leaf whose identity does not decode.
std::string safety_number(const Session& s, std::string_view chat_id);

}  // namespace velt::messaging
