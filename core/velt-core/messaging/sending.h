// Sending into a chat: a content item, a plain text, or circle post keys. Each is one MLS
// application message, wrapped as an Envelope Message for every recipient with a mailbox.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messaging/chat_group.h"
#include "messaging/content.h"

namespace velt::messaging {

// Throws "malformed data" for an item that breaks the content rules, "unknown chat".
std::vector<Outgoing> send_content(Session& s, std::string_view chat_id, const Content& item);
std::vector<Outgoing> send_text(Session& s, std::string_view chat_id, std::string text,
                                std::uint64_t sent_at);
// To every recipient, or only to the devices of `username` when given.
std::vector<Outgoing> send_keys(Session& s, std::string_view chat_id,
                                std::vector<payload::KeyEntry> keys,
                                const std::optional<std::string>& username);

// Encrypts the payload in the chat's current epoch and addresses it to the recipients `pick`
// selects (all when empty); the advanced group is filed.
std::vector<Outgoing> send_payload(Session& s, std::string_view chat_id, const ChatPayload& p,
                                   const std::function<bool(const account::Recipient&)>& pick = {});

}  // namespace velt::messaging
