// How a group behaves: which wire formats it sends and accepts, padding, how much of the past
// it keeps, the limits of the secret tree, and the clock that leaf lifetimes are checked
// against. `velt()` is what every chat uses; the vector configuration loosens what the
// published interop vectors need (PublicMessage handshakes, expired leaves, resumption PSKs,
// proposals by reference).
#pragma once

#include <cstdint>
#include <functional>

#include "mls/secret_tree.h"
#include "mls/wire/common.h"

namespace velt::mls {

// Lifetime of new key packages and leaves, relative to now (seconds).
inline constexpr std::uint64_t kLifetimeBefore = 3600;
inline constexpr std::uint64_t kLifetimeAfter = 7257600;  // 84 days

using Clock = std::function<std::uint64_t()>;  // whole seconds since 1970

struct GroupConfig {
  // Handshake messages this member sends go out as PublicMessage instead of PrivateMessage.
  bool send_public_handshake = false;
  // Incoming PublicMessage (proposals and commits; application data never) is accepted.
  bool accept_public_message = false;
  std::size_t padding_block = 256;
  // Epochs behind the current one whose application messages still decrypt.
  std::uint32_t past_epochs = 5;
  // Resumption PSKs of past epochs kept for PreSharedKey proposals.
  std::uint32_t resumption_psks_kept = 0;
  SecretTreeLimits ratchet{1000, 5};
  bool ratchet_tree_in_welcome = true;
  // Standalone proposals are kept for commits by reference. Velt never sends them, so its
  // chats drop them; the interop vectors need them.
  bool cache_proposals = false;
  // Leaf lifetimes are checked against this clock; without one they are not checked.
  Clock clock;

  // The settings of every Velt chat.
  static GroupConfig velt(Clock clock);
  // The settings the RFC 9420 interop vectors need.
  static GroupConfig vectors();

  void encode(Writer& w) const;
  static GroupConfig decode(Reader& r);  // without the clock: the caller supplies it
};

// What every leaf and key package advertises.
Capabilities default_capabilities();

}  // namespace velt::mls
