// encryptMedia reads its one byte array in place; every other argument list takes the
// ordinary decoding path with its error texts.
#include <gtest/gtest.h>

#include "boundary/export.h"
#include "messaging/media.h"
#include "tests/call.h"

extern "C" std::uint8_t* encryptMedia(const std::uint8_t*, std::uint32_t);

namespace {

using velt::Bytes;
using velt::wasm::List;
using velt::wasm::Value;
using velt::wasm::testing::call;
using velt::wasm::testing::CallError;

std::string error_of(List args) {
  try {
    call(encryptMedia, std::move(args));
  } catch (const CallError& e) {
    return e.what();
  }
  return "";
}

TEST(EncryptMediaExport, ReadsTheSoleByteArrayInPlace) {
  Bytes plain(70000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13);
  Bytes in = velt::wasm::encode(Value::of(List{Value::of(plain)}));
  auto view = velt::wasm::sole_bytes_argument(in);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(Bytes(view->begin(), view->end()), plain);

  Value m = call(encryptMedia, {Value::of(plain)});
  const Value& key = *m.get("key");
  const Value& chunks = *m.get("chunks");
  ASSERT_EQ(chunks.list.size(), 2u);
  Bytes back = velt::messaging::decrypt_media_chunk(key.bytes, 0, chunks.list[0].bytes);
  Bytes tail = velt::messaging::decrypt_media_chunk(key.bytes, 1, chunks.list[1].bytes);
  back.insert(back.end(), tail.begin(), tail.end());
  EXPECT_EQ(back, plain);
  EXPECT_TRUE(call(encryptMedia, {Value::of(Bytes{})}).get("chunks")->list.empty());
}

TEST(EncryptMediaExport, OtherArgumentListsAreDecodedAsUsual) {
  const Bytes one = velt::wasm::encode(Value::of(List{Value::of(Bytes{1})}));
  Bytes extra = one;
  extra.push_back(0);
  Bytes short_count = one;
  short_count[6] = 0;  // claims no bytes but carries one
  for (const Bytes& b : {extra, short_count, Bytes(one.begin(), one.begin() + 9)})
    EXPECT_FALSE(velt::wasm::sole_bytes_argument(b).has_value());
  EXPECT_EQ(error_of({Value::of(5.0)}), "plaintext must be a byte array, not a number");
  EXPECT_EQ(error_of({}), "plaintext must be a byte array, not null");
  // A second argument is ignored, as JavaScript ignores it.
  EXPECT_EQ(call(encryptMedia, {Value::of(Bytes(3)), Value::of(1.0)}).get("chunks")->list.size(), 1u);
  Bytes truncated = {6, 1, 0, 0, 0, 5, 9, 0, 0, 0};
  EXPECT_THROW(velt::wasm::testing::unpack(encryptMedia(truncated.data(), 10)), CallError);
}

}  // namespace
