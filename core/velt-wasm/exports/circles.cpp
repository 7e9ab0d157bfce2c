// Exports of circles: VeltClient's signCirclePost and joinRequest and the free function
// openCirclePost (circleTitle is with the other social exports).
#include "boundary/export.h"
#include "client/velt_client.h"
#include "codec/numbers.h"
#include "exports/records.h"
#include "messaging/envelope.h"
#include "social/circles.h"

namespace {

using velt::wasm::clients;
using velt::wasm::Record;
using velt::wasm::Value;
using velt::wasm::VeltClient;

}  // namespace

VELT_CLIENT_METHOD(VeltClient, clients, signCirclePost) {
  velt::social::SignedCirclePost p =
      velt::social::sign_circle_post(self.account, velt::wasm::read_post_spec(args.at(0)));
  return Value::of(Record{{"id", Value::of(std::move(p.id))},
                          {"signed", Value::of(std::move(p.signed_object))},
                          {"key", Value::of(std::move(p.key))}});
}

VELT_FREE_FUNCTION(openCirclePost) {
  return velt::wasm::post_value(velt::social::open_circle_post(
      args.bytes(0, "signed"), args.bytes(1, "key"), velt::codec::u64_from_number(args.number(2, "seq"))));
}

// The signed request, wrapped as the Envelope delivered to each device of the owner.
VELT_CLIENT_METHOD(VeltClient, clients, joinRequest) {
  velt::social::SignedObject o = velt::social::sign_join_request(
      self.account, args.text(0, "owner"), velt::codec::u64_from_number(args.number(1, "now")));
  return Value::of(velt::messaging::encode_envelope(
      velt::messaging::envelope::JoinRequest{velt::frames::encode_signed_object(o)}));
}
