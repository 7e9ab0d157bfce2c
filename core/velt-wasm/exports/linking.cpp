// Exports of device linking: VeltClient's startLink, approve and adopt (linkCode, a free
// function, is with the frame exports).
#include "account/linking.h"
#include "boundary/export.h"
#include "client/velt_client.h"
#include "exports/records.h"

namespace {

using velt::Bytes;
using velt::wasm::clients;
using velt::wasm::Record;
using velt::wasm::Value;
using velt::wasm::VeltClient;

using velt::wasm::bytes_v;

}  // namespace

VELT_CLIENT_METHOD(VeltClient, clients, startLink) { return bytes_v(velt::account::start_link(self.account)); }

VELT_CLIENT_METHOD(VeltClient, clients, approve) {
  velt::account::Approval a = velt::account::approve(self.account, args.bytes(0, "deviceKey"),
                                                     args.bytes(1, "linkKey"), args.bytes(2, "payload"));
  return Value::of(Record{{"certificate", bytes_v(a.certificate)}, {"bundle", Value::of(std::move(a.bundle))}});
}

VELT_CLIENT_METHOD(VeltClient, clients, adopt) {
  return Value::of(velt::account::adopt(self.account, args.text(0, "username"), args.bytes(1, "certificate"),
                                        args.bytes(2, "bundle")));
}
