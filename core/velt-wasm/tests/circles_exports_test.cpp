// joinRequest as the web application calls it: an Envelope of variant JoinRequest whose signed
// request the owner's core accepts and anybody else's drops.
#include <gtest/gtest.h>

#include "boundary/export.h"
#include "client/velt_client.h"
#include "messaging/envelope.h"
#include "social/circles.h"
#include "tests/call.h"

extern "C" std::uint8_t* veltclient_joinRequest(std::uint32_t, const std::uint8_t*, std::uint32_t);

namespace {

using velt::wasm::List;
using velt::wasm::Value;

std::uint32_t handle_of(velt::account::Client c) {
  return velt::wasm::clients().adopt(std::make_unique<velt::wasm::VeltClient>(std::move(c)));
}

Value join_request(std::uint32_t h, List args) {
  velt::Bytes in = velt::wasm::encode(Value::of(std::move(args)));
  return velt::wasm::testing::unpack(veltclient_joinRequest(h, in.data(), static_cast<std::uint32_t>(in.size())));
}

TEST(JoinRequestExport, IsAnEnvelopeTheOwnerAccepts) {
  velt::account::Client bob = velt::account::Client::new_device();
  bob.init_account("bob");
  const std::string fingerprint = bob.fingerprint();
  const std::uint32_t h = handle_of(std::move(bob));
  Value env = join_request(h, {Value::of("alice"), Value::of(1700000000999.0)});
  ASSERT_EQ(env.kind, Value::Kind::Bytes);
  velt::messaging::Envelope e = velt::messaging::decode_envelope(env.bytes);
  ASSERT_TRUE(std::holds_alternative<velt::messaging::envelope::JoinRequest>(e));
  const velt::Bytes& request = std::get<velt::messaging::envelope::JoinRequest>(e).request;
  auto v = velt::social::verify_join_request(velt::ByteView(request), "alice");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->requester, "bob");
  EXPECT_EQ(v->fingerprint, fingerprint);
  EXPECT_EQ(v->time, 1700000000999u);
  EXPECT_FALSE(velt::social::verify_join_request(velt::ByteView(request), "carol").has_value());
  velt::wasm::clients().release(h);

  const std::uint32_t fresh = handle_of(velt::account::Client::new_device());
  EXPECT_THROW(
      {
        try {
          join_request(fresh, {Value::of("alice"), Value::of(1.0)});
        } catch (const velt::wasm::testing::CallError& err) {
          EXPECT_STREQ(err.what(), "this device has no account yet");
          throw;
        }
      },
      velt::wasm::testing::CallError);
  velt::wasm::clients().release(fresh);
}

}  // namespace
