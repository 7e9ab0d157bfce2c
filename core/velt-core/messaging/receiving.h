// Applying one delivery: a Welcome or an invite joins a group, a Message is a commit or an
// application message of a chat (parked when it is for a later epoch), a join request is
// checked. What happened comes back as events, with replies and tokens to register.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "messaging/chat_creation.h"
#include "messaging/chat_group.h"
#include "messaging/content.h"

namespace velt::messaging {

namespace event {
struct Joined {
  std::string chat_id;
  std::vector<Contact> members;
  std::optional<account::GroupInfo> group;
};
struct Message {
  std::string chat_id, from, text;
  std::uint64_t sent_at = 0;
};
struct ContentItem {
  std::string chat_id, from;
  Content content;
};
struct Accepted {
  std::string chat_id;
};
struct Members {
  std::string chat_id, by;
  std::vector<std::string> added, removed;
};
struct Left {
  std::string chat_id, username;
};
struct Removed {
  std::string chat_id, by;
};
struct Keys {
  std::string chat_id, from;
  std::vector<payload::KeyEntry> keys;
};
struct JoinRequest {
  std::string username, fingerprint;
};
struct Updated {
  std::string chat_id;
};
}  // namespace event

using Event = std::variant<event::Joined, event::Message, event::ContentItem, event::Accepted,
                           event::Members, event::Left, event::Removed, event::Keys,
                           event::JoinRequest, event::Updated>;

struct ReceiveResult {
  std::vector<Event> events;
  SendResult replies;  // register and outgoing; no chat id
};

// All or nothing: a delivery that throws changes nothing. Errors: "malformed data",
// "unknown chat", "key does not match the directory entry", "mls: …".
ReceiveResult receive(Session& s, ByteView envelope);

}  // namespace velt::messaging
