// Exports of the messaging engine: starting and accepting chats, sending, receiving, the chat
// list and safety numbers. Records cross as the web application names them; a field that is
// absent is left out of the record (undefined on the other side), never sent as null, except
// where a content item's field is null by definition (replyTo, attachment).
#include <string>
#include <vector>

#include "account/errors.h"
#include "boundary/export.h"
#include "boundary/chat_records.h"
#include "client/velt_client.h"
#include "codec/numbers.h"
#include "messaging/chat_creation.h"
#include "messaging/receiving.h"
#include "messaging/safety_number.h"
#include "messaging/sending.h"

namespace {

namespace msg = velt::messaging;
using namespace velt::wasm::records;
using velt::wasm::Args;
using velt::wasm::clients;
using velt::wasm::List;
using velt::wasm::Record;
using velt::wasm::Value;
using velt::wasm::VeltClient;

template <std::size_t N>
Value bytes(const std::array<std::uint8_t, N>& a) {
  return bytes_out(a);
}
Value text(const std::string& s) { return Value::of(s); }

}  // namespace

VELT_CLIENT_METHOD(VeltClient, clients, startChat) {
  msg::Session s = session(self);
  return send_result_out(msg::start_chat(s, account_in(args.record(0, "account"), "account"),
                                         packages_in(args.at(1), "packages"),
                                         account_in(args.record(2, "me"), "me"),
                                         packages_in(args.at(3), "myPackages"),
                                         opt_text_arg(args, 4, "fingerprint")));
}

VELT_CLIENT_METHOD(VeltClient, clients, accept) {
  msg::Session s = session(self);
  return send_result_out(msg::accept(s, args.text(0, "chatId")));
}

VELT_CLIENT_METHOD(VeltClient, clients, learn) {
  msg::Session s = session(self);
  return send_result_out(msg::learn(s, account_in(args.record(0, "account"), "account")));
}

VELT_CLIENT_METHOD(VeltClient, clients, forget) {
  msg::Session s = session(self);
  std::optional<msg::Key32> revoke = msg::forget(s, args.text(0, "chatId"));
  return revoke ? bytes(*revoke) : Value::absent();
}

VELT_CLIENT_METHOD(VeltClient, clients, chats) {
  List l;
  for (const msg::ChatSummary& c : msg::list_chats(self.account)) {
    Record r{{"id", text(c.id)}, {"accepted", Value::of(c.accepted)}, {"contacts", contacts_out(c.contacts)}};
    group_out(r, c.group);
    l.push_back(Value::of(std::move(r)));
  }
  return Value::of(std::move(l));
}

VELT_CLIENT_METHOD(VeltClient, clients, missingAccounts) {
  return names_out(msg::missing_accounts(self.account));
}

VELT_CLIENT_METHOD(VeltClient, clients, sendContent) {
  msg::Content item = content_in(args.at(1));
  msg::Session s = session(self);
  return outgoing_out(msg::send_content(s, args.text(0, "chatId"), item));
}

VELT_CLIENT_METHOD(VeltClient, clients, sendText) {
  msg::Session s = session(self);
  return outgoing_out(msg::send_text(s, args.text(0, "chatId"), args.text(1, "text"),
                                     velt::codec::u64_from_number(args.number(2, "sentAt"))));
}

VELT_CLIENT_METHOD(VeltClient, clients, sendKeys) {
  std::vector<msg::payload::KeyEntry> keys;
  if (args.at(1).kind != Value::Kind::List) malformed();
  for (const Value& k : args.at(1).list) {
    if (k.kind != Value::Kind::Record) malformed();
    const Value* post = k.get("post");
    const Value* key = k.get("key");
    if (!post || post->kind != Value::Kind::Text || !key || key->kind != Value::Kind::Bytes ||
        key->bytes.size() != 32)
      malformed();
    msg::payload::KeyEntry e;
    std::copy(key->bytes.begin(), key->bytes.end(), e.key.begin());
    e.post = post->text;
    keys.push_back(std::move(e));
  }
  msg::Session s = session(self);
  return outgoing_out(msg::send_keys(s, args.text(0, "chatId"), std::move(keys), opt_text_arg(args, 2, "username")));
}

VELT_CLIENT_METHOD(VeltClient, clients, receive) {
  msg::Session s = session(self);
  msg::ReceiveResult r = msg::receive(s, args.bytes(0, "envelope"));
  List events;
  for (const msg::Event& e : r.events) events.push_back(event_out(e));
  return Value::of(Record{{"events", Value::of(std::move(events))},
                          {"register", Value::of(r.replies.register_hashes)},
                          {"outgoing", outgoing_out(r.replies.outgoing)}});
}

VELT_CLIENT_METHOD(VeltClient, clients, safetyNumber) {
  msg::Session s = session(self);
  return text(msg::safety_number(s, args.text(0, "chatId")));
}
