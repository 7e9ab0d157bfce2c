// Exports of media encryption: the free functions encryptMedia and decryptMediaChunk.
#include <cmath>

#include "account/errors.h"
#include "boundary/export.h"
#include "messaging/media.h"

namespace {

using velt::wasm::List;
using velt::wasm::Record;
using velt::wasm::Value;

// A chunk index is an unsigned 32-bit integer; anything else cannot name a chunk.
std::uint32_t chunk_index(double d) {
  if (!(d >= 0) || d > 4294967295.0 || std::floor(d) != d)
    throw velt::account::Error(velt::account::errors::kMalformedData);
  return static_cast<std::uint32_t>(d);
}

Value encrypt(velt::ByteView plaintext) {
  velt::messaging::EncryptedMedia m = velt::messaging::encrypt_media(plaintext);
  List chunks;
  chunks.reserve(m.chunks.size());
  for (auto& c : m.chunks) chunks.push_back(Value::of(std::move(c)));
  return Value::of(Record{{"key", Value::of(std::move(m.key))}, {"chunks", Value::of(std::move(chunks))}});
}

}  // namespace

// Media run to megabytes, so the plaintext is encrypted where it lies in the argument block;
// any other argument list takes the ordinary path and its error texts.
VELT_EXPORT_NAME("encryptMedia") std::uint8_t* encryptMedia(const std::uint8_t* p, std::uint32_t n) {
  if (auto plaintext = velt::wasm::sole_bytes_argument(velt::ByteView(p, n)))
    return velt::wasm::guarded([&] { return encrypt(*plaintext); });
  return velt::wasm::call(p, n, [](velt::wasm::Args& a) { return encrypt(a.bytes(0, "plaintext")); });
}

VELT_FREE_FUNCTION(decryptMediaChunk) {
  return Value::of(velt::messaging::decrypt_media_chunk(
      args.bytes(0, "key"), chunk_index(args.number(1, "index")), args.bytes(2, "chunk")));
}
