// The two encodings every delivery is made of: the Envelope (the payload of a delivery: a
// Welcome, an MLS message, an invite or a join request) and the ChatPayload (the plaintext of
// every MLS application message of a chat).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "crypto/bytes.h"
#include "messaging/content.h"

namespace velt::messaging {

namespace envelope {
struct Welcome {
  Bytes welcome;  // MLSMessage carrying a Welcome
  bool operator==(const Welcome&) const = default;
};
struct Message {
  Bytes message;  // MLSMessage: a commit or an application message
  bool operator==(const Message&) const = default;
};
// A Welcome with application messages of the new epoch (group details, the inviter's Accept).
struct Invite {
  Bytes welcome;
  std::vector<Bytes> messages;
  bool operator==(const Invite&) const = default;
};
struct JoinRequest {
  Bytes request;  // a signed join request of a circle
  bool operator==(const JoinRequest&) const = default;
};
}  // namespace envelope

using Envelope =
    std::variant<envelope::Welcome, envelope::Message, envelope::Invite, envelope::JoinRequest>;

Bytes encode_envelope(const Envelope& e);
// Throws "malformed data" for an unknown variant, a truncated field or trailing bytes.
Envelope decode_envelope(ByteView in);

using Key32 = std::array<std::uint8_t, 32>;

namespace payload {
struct Text {
  std::string text;
  std::uint64_t sent_at = 0;  // ms since 1970
  bool operator==(const Text&) const = default;
};
// A device's delivery details for a chat: its mailbox and the send token it hands out.
struct Accept {
  Key32 mailbox{};
  Key32 token{};
  bool operator==(const Accept&) const = default;
};
struct GroupInfo {
  std::string title;
  std::string owner;
  bool operator==(const GroupInfo&) const = default;
};
struct Leave {
  bool operator==(const Leave&) const = default;
};
struct KeyEntry {
  Key32 key{};
  std::string post;
  bool operator==(const KeyEntry&) const = default;
};
// Circle post keys handed to members.
struct Keys {
  std::vector<KeyEntry> entries;
  bool operator==(const Keys&) const = default;
};
}  // namespace payload

// The variant index is the payload's index on the wire.
using ChatPayload = std::variant<payload::Text, payload::Accept, payload::GroupInfo,
                                 payload::Leave, payload::Keys, Content>;

Bytes encode_payload(const ChatPayload& p);
// Throws "malformed data" for anything that does not decode exactly; a Content item is not
// checked against the content rules here (check_content does that).
ChatPayload decode_payload(ByteView in);

}  // namespace velt::messaging
