// Exports of the recovery key and the encrypted backup: VeltClient's recoveryKey property and
// its recover, sealBackup and openBackup methods.
#include "account/recovery.h"
#include "boundary/export.h"
#include "client/velt_client.h"

namespace {

using velt::Bytes;
using velt::wasm::clients;
using velt::wasm::Value;
using velt::wasm::VeltClient;

}  // namespace

// Absent (undefined for the web application) when this device holds no recovery secret.
VELT_CLIENT_METHOD(VeltClient, clients, recoveryKey) {
  std::optional<std::string> key = velt::account::recovery_key(self.account);
  return key ? Value::of(std::move(*key)) : Value::absent();
}

VELT_CLIENT_METHOD(VeltClient, clients, recover) {
  velt::account::Signature cert = velt::account::recover(
      self.account, args.text(0, "username"), args.bytes(1, "rootKey"), args.text(2, "text"));
  return Value::of(Bytes(cert.begin(), cert.end()));
}

VELT_CLIENT_METHOD(VeltClient, clients, sealBackup) {
  return Value::of(velt::account::seal_backup(self.account, args.bytes(0, "plaintext")));
}

VELT_CLIENT_METHOD(VeltClient, clients, openBackup) {
  return Value::of(velt::account::open_backup(self.account, args.bytes(0, "sealed")));
}
