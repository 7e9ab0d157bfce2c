// Exports of group membership: group chats and circles, members and devices changed under an
// epoch claim, leaving, renaming, the claim, which chats hold a device, and which other devices
// of this account the chats hold.
#include "boundary/chat_records.h"
#include "codec/numbers.h"
#include "messaging/membership.h"

namespace {

namespace msg = velt::messaging;
using namespace velt::wasm::records;
using velt::wasm::clients;
using velt::wasm::Record;
using velt::wasm::Value;
using velt::wasm::VeltClient;

}  // namespace

VELT_CLIENT_METHOD(VeltClient, clients, createGroup) {
  msg::Session s = session(self);
  return send_result_out(msg::create_group(s, args.text(0, "title"), members_in(args.at(1), "members"),
                                           account_in(args.record(2, "me"), "me"),
                                           packages_in(args.at(3), "myPackages")));
}

VELT_CLIENT_METHOD(VeltClient, clients, createCircle) {
  msg::Session s = session(self);
  return send_result_out(msg::create_circle(s, members_in(args.at(0), "members"),
                                            account_in(args.record(1, "me"), "me"),
                                            packages_in(args.at(2), "myPackages")));
}

VELT_CLIENT_METHOD(VeltClient, clients, addMembers) {
  msg::Session s = session(self);
  return send_result_out(msg::add_members(s, args.text(0, "chatId"), members_in(args.at(1), "members")));
}

VELT_CLIENT_METHOD(VeltClient, clients, removeMember) {
  msg::Session s = session(self);
  return send_result_out(msg::remove_member(s, args.text(0, "chatId"), args.text(1, "username")));
}

VELT_CLIENT_METHOD(VeltClient, clients, addDevice) {
  msg::Session s = session(self);
  std::vector<msg::ClaimedPackage> one = packages_in(velt::wasm::Value::of(velt::wasm::List{args.at(2)}), "package");
  return send_result_out(msg::add_device(s, args.text(0, "chatId"), account_in(args.record(1, "account"), "account"),
                                         one.at(0)));
}

VELT_CLIENT_METHOD(VeltClient, clients, removeDevice) {
  msg::Session s = session(self);
  return send_result_out(msg::remove_device(s, args.text(0, "chatId"), args.bytes(1, "deviceKey")));
}

VELT_CLIENT_METHOD(VeltClient, clients, leave) {
  msg::Session s = session(self);
  msg::LeaveResult r = msg::leave(s, args.text(0, "chatId"));
  Record out{{"outgoing", outgoing_out(r.outgoing)}};
  if (r.revoke) out.emplace_back("revoke", bytes_out(*r.revoke));
  return Value::of(std::move(out));
}

VELT_CLIENT_METHOD(VeltClient, clients, rename) {
  msg::Session s = session(self);
  return outgoing_out(msg::rename(s, args.text(0, "chatId"), args.text(1, "title")));
}

VELT_CLIENT_METHOD(VeltClient, clients, epochClaim) {
  msg::Session s = session(self);
  msg::EpochClaim c = msg::epoch_claim(s, args.text(0, "chatId"));
  return Value::of(Record{{"group", bytes_out(c.group)},
                          {"epoch", Value::of(velt::codec::to_number(c.epoch))},
                          {"holder", bytes_out(c.holder)}});
}

VELT_CLIENT_METHOD(VeltClient, clients, chatsWithDevice) {
  return names_out(msg::chats_with_device(self.account, args.bytes(0, "deviceKey")));
}

VELT_CLIENT_METHOD(VeltClient, clients, chatsWithoutDevice) {
  return names_out(msg::chats_without_device(self.account, args.bytes(0, "deviceKey")));
}

VELT_CLIENT_METHOD(VeltClient, clients, ownDevicesInChats) {
  velt::wasm::List keys;
  for (const velt::Bytes& key : msg::own_devices_in_chats(self.account)) keys.push_back(bytes_out(key));
  return Value::of(std::move(keys));
}
