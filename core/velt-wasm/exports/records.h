// Records more than one export file reads or writes, in the shapes of the web application.
#pragma once

#include <array>

#include "boundary/value.h"
#include "frames/signed_object.h"
#include "social/signed.h"

namespace velt::wasm {

// A fixed-size key or signature as a byte array.
template <std::size_t N>
Value bytes_v(const std::array<std::uint8_t, N>& a) {
  return Value::of(Bytes(a.begin(), a.end()));
}

// A `PostSpec` object; errors name the field ("invalid PostSpec: missing field `text`").
social::PostSpec read_post_spec(const Value& v);
// The post record of the feed (decodeServerFrame's posts, openCirclePost).
Value post_value(const frames::PostView& p);

}  // namespace velt::wasm
