#include "messaging/directory.h"

#include <algorithm>

#include "account/client.h"
#include "account/errors.h"
#include "account/keys.h"
#include "mls/error.h"
#include "mls/group/key_packages.h"
#include "mls/wire/message.h"

namespace velt::messaging {

namespace {
constexpr const char* kMismatch = "key does not match the directory entry";
[[noreturn]] void mismatch() { throw account::Error(kMismatch); }
}  // namespace

VerifiedPackage verify_package(const DirectoryAccount& account, const ClaimedPackage& package,
                               std::uint64_t now) {
  mls::KeyPackage kp;
  try {
    mls::MLSMessage m = mls::decode_message(package.key_package);
    const mls::KeyPackage* p = m.get<mls::KeyPackage>();
    if (!p) throw account::Error(account::errors::kMalformedData);
    kp = *p;
  } catch (const mls::Error&) {
    throw account::Error(account::errors::kMalformedData);
  }
  try {
    mls::validate_key_package(kp, now);
  } catch (const mls::Error&) {
    mismatch();
  }
  auto device = std::find_if(account.devices.begin(), account.devices.end(),
                             [&](const DirectoryDevice& d) { return d.device_key == package.device_key; });
  if (device == account.devices.end() || device->mailbox.size() != 32) mismatch();
  account::MemberIdentity id;
  try {
    id = account::decode_member_identity(kp.leaf_node.credential.identity);
  } catch (const account::Error&) {
    mismatch();
  }
  if (id.username != account.username || id.root_key != account.root_key ||
      kp.leaf_node.signature_key != package.device_key ||
      !account::certificate_valid(account.root_key, account.username, package.device_key,
                                  id.certificate) ||
      !account::certificate_valid(account.root_key, account.username, package.device_key,
                                  device->certificate))
    mismatch();
  VerifiedPackage v;
  v.key_package = std::move(kp);
  v.recipient.username = account.username;
  v.recipient.device_key = package.device_key;
  v.recipient.root_key = account.root_key;
  std::array<std::uint8_t, 32> mailbox;
  std::copy(device->mailbox.begin(), device->mailbox.end(), mailbox.begin());
  v.recipient.mailbox = mailbox;
  return v;
}

}  // namespace velt::messaging
