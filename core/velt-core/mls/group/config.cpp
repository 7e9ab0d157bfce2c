#include "mls/group/config.h"

#include "mls/error.h"
#include "mls/tls.h"

namespace velt::mls {

GroupConfig GroupConfig::velt(Clock clock) {
  GroupConfig c;
  c.clock = std::move(clock);
  return c;
}

GroupConfig GroupConfig::vectors() {
  GroupConfig c;
  c.send_public_handshake = true;
  c.accept_public_message = true;
  c.padding_block = 0;
  c.resumption_psks_kept = 1000;
  c.past_epochs = 5;
  c.cache_proposals = true;
  return c;
}

void GroupConfig::encode(Writer& w) const {
  w.boolean(send_public_handshake);
  w.boolean(accept_public_message);
  w.u32(static_cast<std::uint32_t>(padding_block));
  w.u32(past_epochs);
  w.u32(resumption_psks_kept);
  w.u32(ratchet.max_forward_distance);
  w.u32(ratchet.out_of_order_window);
  w.boolean(ratchet_tree_in_welcome);
  w.boolean(cache_proposals);
}

GroupConfig GroupConfig::decode(Reader& r) {
  GroupConfig c;
  c.send_public_handshake = r.boolean();
  c.accept_public_message = r.boolean();
  c.padding_block = r.u32();
  c.past_epochs = r.u32();
  c.resumption_psks_kept = r.u32();
  c.ratchet.max_forward_distance = r.u32();
  c.ratchet.out_of_order_window = r.u32();
  c.ratchet_tree_in_welcome = r.boolean();
  c.cache_proposals = r.boolean();
  return c;
}

Capabilities default_capabilities() {
  Capabilities c;
  c.versions = {kMls10};
  c.cipher_suites = {0x0001, 0x0002, 0x0003};
  c.credentials = {credential_type::basic};
  return c;
}

}  // namespace velt::mls
