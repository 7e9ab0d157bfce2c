// The directory records the web application passes in (from the server's account lookup and
// key-package claims), and the check that a claimed key package belongs to the account and
// device the directory names.
#pragma once

#include <string>
#include <vector>

#include "account/chat_record.h"
#include "crypto/bytes.h"
#include "mls/wire/key_package.h"

namespace velt::messaging {

struct DirectoryDevice {
  Bytes device_key;
  Bytes mailbox;
  Bytes certificate;
  std::string label;
};

struct DirectoryAccount {
  std::string username;
  Bytes root_key;
  std::vector<DirectoryDevice> devices;
};

struct ClaimedPackage {
  Bytes device_key;
  Bytes key_package;  // MLSMessage carrying a KeyPackage
};

struct InvitedMember {
  DirectoryAccount account;
  std::vector<ClaimedPackage> packages;
};

struct VerifiedPackage {
  mls::KeyPackage key_package;
  account::Recipient recipient;  // with the directory's mailbox, no token
};

// Checks the package (RFC 9420 validity at `now`, the member identity of its credential, its
// leaf key, both certificates) against the account. Throws "malformed data" when it does not
// parse, "key does not match the directory entry" for any other fault.
VerifiedPackage verify_package(const DirectoryAccount& account, const ClaimedPackage& package,
                               std::uint64_t now);

}  // namespace velt::messaging
