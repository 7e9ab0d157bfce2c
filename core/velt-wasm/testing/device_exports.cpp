// Test build only: another device of this client's account, as linking would make it, so the
// Node tests can hold one account on several devices before device linking exists there.
#include <memory>

#include "account/keys.h"
#include "boundary/export.h"
#include "client/velt_client.h"

using velt::wasm::clients;
using velt::wasm::Value;
using velt::wasm::VeltClient;

VELT_CLIENT_METHOD(VeltClient, clients, testOtherDevice) {
  velt::account::Client d = velt::account::Client::new_device();
  const velt::account::Client& me = self.account;
  velt::account::Signature cert =
      velt::account::make_certificate(me.recovery_secret().view(), me.username(), d.device_key());
  d.set_account(me.username(), me.recovery_secret(), velt::Bytes(cert.begin(), cert.end()));
  return Value::client(velt::wasm::clients().adopt(std::make_unique<VeltClient>(std::move(d))));
}

// This device as the server's directory would list it.
VELT_CLIENT_METHOD(VeltClient, clients, testDirectoryDevice) {
  const velt::account::Client& me = self.account;
  return Value::of(velt::wasm::Record{
      {"deviceKey", Value::of(velt::Bytes(me.device_key().begin(), me.device_key().end()))},
      {"mailbox", Value::of(velt::Bytes(me.mailbox().begin(), me.mailbox().end()))},
      {"certificate", Value::of(me.certificate())},
      {"label", Value::of("")}});
}
