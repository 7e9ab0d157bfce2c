// What the messaging operations hand back for delivery: one outgoing envelope per recipient
// device with a mailbox, and the send-token hashes to register before any of them leaves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "messaging/envelope.h"

namespace velt::messaging {

struct Outgoing {
  Key32 to{};                  // the recipient's mailbox
  std::optional<Key32> token;  // absent: the delivery goes to the recipient's intake
  Bytes payload;               // Envelope bytes
  bool operator==(const Outgoing&) const = default;
};

struct SendResult {
  std::optional<std::string> chat_id;  // operations that create a chat
  Bytes register_hashes;               // 32-byte send-token hashes, concatenated
  std::vector<Outgoing> outgoing;

  void append(SendResult&& other);
};

}  // namespace velt::messaging
