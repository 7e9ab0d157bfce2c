// libFuzzer target over the account's secret-carrying inputs from outside. The first byte picks:
//  0: recovery key text. A fault is only ever "invalid recovery key"; a text that decodes
//     encodes back to a text that decodes to the same secret.
//  1: a link bundle (the rest, after a 64-byte certificate) adopted on a device with a link
//     pending. A fault is one of adopt's three texts and leaves the client as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "account/errors.h"
#include "account/linking.h"
#include "account/recovery.h"

namespace {

using namespace velt;

bool one_of(const char* what, std::initializer_list<const char*> texts) {
  for (const char* t : texts)
    if (std::strcmp(what, t) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView in(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    try {
      crypto::Secret<32> s = account::decode_recovery_key(text);
      std::string again = account::encode_recovery_key(s.view());
      if (account::decode_recovery_key(again).bytes != s.bytes) std::abort();
    } catch (const account::Error& e) {
      if (std::strcmp(e.what(), account::kInvalidRecoveryKey) != 0) std::abort();
    }
    return 0;
  }
  static account::Client device = [] {
    account::Client c = account::Client::new_device();
    account::start_link(c);
    return c;
  }();
  static const Bytes before = device.save();
  const ByteView certificate = in.first(std::min<std::size_t>(64, in.size()));
  try {
    account::Client c = device;
    account::adopt(c, "alice", certificate, in.subspan(certificate.size()));
    std::abort();  // only a bundle sealed to this link key by the account could get here
  } catch (const account::Error& e) {
    if (!one_of(e.what(), {account::kNoLink, account::errors::kMalformedData, account::kKeyMismatch})) std::abort();
  }
  if (device.save() != before) std::abort();
  return 0;
}
