/*
 * Encrypts a payload once for the whole group and returns an envelope per chosen recipient. The
 * typed senders all end in send_payload, which loads the group, encrypts, addresses and then files
 * the advanced group.
 */
#include "messaging/sending.h"

namespace velt::messaging {

std::vector<Outgoing> send_payload(Session& s, std::string_view chat_id, const ChatPayload& p,
                                   const std::function<bool(const account::Recipient&)>& pick) {
  mls::Group g = load_group(s, chat_id);
  Bytes message = message_envelope(encrypt(g, p));
  std::vector<Outgoing> out;
  address(chat_of(s.client, chat_id), message, out, pick);
  store_group(s, g);
  return out;
}

std::vector<Outgoing> send_content(Session& s, std::string_view chat_id, const Content& item) {
  // Checked before the group is loaded, so a refused item does not advance it.
  check_content(item);
  return send_payload(s, chat_id, item);
}

std::vector<Outgoing> send_text(Session& s, std::string_view chat_id, std::string text,
                                std::uint64_t sent_at) {
  return send_payload(s, chat_id, payload::Text{std::move(text), sent_at});
}

std::vector<Outgoing> send_keys(Session& s, std::string_view chat_id,
                                std::vector<payload::KeyEntry> keys,
                                const std::optional<std::string>& username) {
  std::function<bool(const account::Recipient&)> pick;
  // Narrows who is sent the message, not who it is encrypted for. The capture by reference holds
  // because the call below finishes first.
  if (username) pick = [&](const account::Recipient& r) { return r.username == *username; };
  return send_payload(s, chat_id, payload::Keys{std::move(keys)}, pick);
}

}  // namespace velt::messaging
