// ownDevicesInChats as the web application calls it: the byte keys of this account's other
// devices that the chats hold, each once; other accounts' devices and this device left out.
#include <gtest/gtest.h>

#include "boundary/export.h"
#include "client/velt_client.h"
#include "tests/call.h"

extern "C" std::uint8_t* veltclient_ownDevicesInChats(std::uint32_t, const std::uint8_t*, std::uint32_t);

namespace {

using velt::Bytes;
using velt::wasm::Value;

TEST(OwnDevicesInChatsExport, ListsThisAccountsOtherDevicesOnce) {
  velt::account::Client alice = velt::account::Client::new_device();
  alice.init_account("alice");
  velt::account::Key32 root = alice.root_key();
  Bytes own_root(root.begin(), root.end()), self(alice.device_key().begin(), alice.device_key().end());
  Bytes laptop(32, 1), bobs(32, 2), stranger(32, 3), bob_root(32, 9);
  velt::account::ChatRecord direct, group;
  direct.id = std::string(32, 'a');
  direct.recipients = {{"bob", bobs, bob_root, {}, {}}, {"alice", laptop, own_root, {}, {}}};
  group.id = std::string(32, 'b');
  group.recipients = {{"alice", laptop, own_root, {}, {}}, {"alice", stranger, bob_root, {}, {}},
                      {"alice", self, own_root, {}, {}}};
  alice.chats() = {direct, group};
  const std::uint32_t h =
      velt::wasm::clients().adopt(std::make_unique<velt::wasm::VeltClient>(std::move(alice)));

  Bytes in = velt::wasm::encode(Value::of(velt::wasm::List{}));
  Value keys = velt::wasm::testing::unpack(
      veltclient_ownDevicesInChats(h, in.data(), static_cast<std::uint32_t>(in.size())));
  ASSERT_EQ(keys.kind, Value::Kind::List);
  ASSERT_EQ(keys.list.size(), 1u);
  EXPECT_EQ(keys.list[0].kind, Value::Kind::Bytes);
  EXPECT_EQ(keys.list[0].bytes, laptop);
  velt::wasm::clients().release(h);
}

}  // namespace
