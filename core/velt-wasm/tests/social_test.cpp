#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "boundary/export.h"
#include "social/circles.h"
#include "social/ranking.h"
#include "tests/call.h"

extern "C" std::uint8_t* rankScores(const std::uint8_t*, std::uint32_t);
extern "C" std::uint8_t* circleTitle(const std::uint8_t*, std::uint32_t);

namespace {

using velt::wasm::Field;
using velt::wasm::List;
using velt::wasm::Record;
using velt::wasm::Value;
using velt::wasm::testing::call;
using velt::wasm::testing::CallError;

Value input(Record overrides = {}) {
  Record r = {{"ageMinutes", Value::of(0.0)}, {"likes", Value::of(0.0)},
              {"replies", Value::of(0.0)},    {"reposts", Value::of(0.0)},
              {"affinity", Value::of(0.0)},   {"following", Value::of(false)},
              {"own", Value::of(false)},      {"hasMedia", Value::of(false)}};
  for (auto& [k, v] : overrides) {
    for (auto& f : r)
      if (f.first == k) f.second = v;
  }
  return Value::of(std::move(r));
}

TEST(RankScoresExport, ReturnsOneScorePerInputInOrder) {
  Value out = call(rankScores, {Value::of(List{input(), input({{"hasMedia", Value::of(true)}}),
                                               input({{"likes", Value::of(1.0)}})})});
  ASSERT_EQ(out.kind, Value::Kind::FloatArray);
  ASSERT_EQ(out.floats.size(), 3u);
  EXPECT_DOUBLE_EQ(out.floats[0], 1.0);
  EXPECT_DOUBLE_EQ(out.floats[1], 1.15);
  EXPECT_DOUBLE_EQ(out.floats[2], 1 + std::log(2.0));
  EXPECT_TRUE(call(rankScores, {Value::of(List{})}).floats.empty());
}

TEST(RankScoresExport, BadInputThrowsNamingTheProblem) {
  Value missing = input();
  missing.record.erase(missing.record.begin() + 1);  // no "likes"
  struct Case {
    List args;
    const char* message;
  };
  const Case cases[] = {
      {{Value::of(List{input(), missing})},
       "invalid RankInput at index 1: missing field `likes`"},
      {{Value::of(List{input({{"likes", Value::of(1.5)}})})},
       "invalid RankInput at index 0: invalid value for `likes`: expected an unsigned 32-bit "
       "integer, got 1.5"},
      {{Value::of(List{input({{"reposts", Value::of(-1.0)}})})},
       "invalid RankInput at index 0: invalid value for `reposts`: expected an unsigned 32-bit "
       "integer, got -1"},
      {{Value::of(List{input({{"replies", Value::of(4294967296.0)}})})},
       "invalid RankInput at index 0: invalid value for `replies`: expected an unsigned 32-bit "
       "integer, got 4294967296"},
      {{Value::of(List{input({{"following", Value::of(1.0)}})})},
       "invalid RankInput at index 0: invalid type for `following`: expected a boolean, got a "
       "number"},
      {{Value::of(List{input({{"ageMinutes", Value::of("5")}})})},
       "invalid RankInput at index 0: invalid type for `ageMinutes`: expected a number, got a "
       "string"},
      {{Value::of(List{Value::of(3.0)})},
       "invalid RankInput at index 0: expected an object, got a number"},
      {{Value::of(4.0)}, "inputs must be an array, not a number"},
  };
  for (const auto& c : cases) {
    try {
      call(rankScores, c.args);
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const CallError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CircleTitle, IsTheSevenByteReservedTitle) {
  Value t = call(circleTitle, {});
  ASSERT_EQ(t.kind, Value::Kind::Text);
  EXPECT_EQ(t.text, std::string("\x01"
                                "circle",
                                7));
}

TEST(Boundary, ValuesRoundTripAndMalformedInputIsRefused) {
  Value v = Value::of(Record{
      {"n", Value::null()}, {"t", Value::of(true)}, {"x", Value::of(-2.5)},
      {"s", Value::of("héllo")}, {"b", Value::of(velt::Bytes{0, 255, 7})},
      {"l", Value::of(List{Value::of(false), Value::of(std::vector<double>{1, 2})})},
      {"c", Value::client(42)}});
  velt::Bytes enc = velt::wasm::encode(v);
  EXPECT_EQ(velt::wasm::encode(velt::wasm::decode(enc)), enc);

  // Every strict prefix is truncated, and nothing may follow the value.
  for (std::size_t n = 0; n < enc.size(); ++n) {
    EXPECT_THROW(velt::wasm::decode(velt::ByteView(enc.data(), n)), velt::wasm::DecodeError);
  }
  velt::Bytes extra = enc;
  extra.push_back(0);
  EXPECT_THROW(velt::wasm::decode(extra), velt::wasm::DecodeError);
  EXPECT_THROW(velt::wasm::decode(velt::Bytes{42}), velt::wasm::DecodeError);
  // A huge count with no elements behind it is refused before anything is reserved.
  EXPECT_THROW(velt::wasm::decode(velt::Bytes{6, 255, 255, 255, 255}), velt::wasm::DecodeError);
  // Deep nesting is refused instead of overflowing the stack.
  velt::Bytes deep;
  for (int i = 0; i < 10000; ++i) deep.insert(deep.end(), {6, 1, 0, 0, 0});
  deep.push_back(0);
  EXPECT_THROW(velt::wasm::decode(deep), velt::wasm::DecodeError);

  // A malformed argument block becomes an error result, never a crash.
  velt::Bytes junk = {6, 9, 0, 0, 0};
  EXPECT_THROW(velt::wasm::testing::unpack(rankScores(junk.data(), junk.size())), CallError);
}

}  // namespace
