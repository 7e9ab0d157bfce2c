// The bare AEAD of the test build of the module, for the media benchmark's baseline: seals
// `size` bytes `times` over inside the module, so no boundary copy is part of the figure.
#include "boundary/export.h"
#include "codec/numbers.h"
#include "crypto/aes_gcm.h"
#include "messaging/media.h"

using velt::wasm::Value;

VELT_FREE_FUNCTION(benchAesGcmSeal) {
  const std::size_t key_size = velt::codec::u32_from_number(args.number(0, "keySize"));
  const std::size_t size = velt::codec::u32_from_number(args.number(1, "size"));
  const std::uint32_t times = velt::codec::u32_from_number(args.number(2, "times"));
  const velt::Bytes key(key_size, 7), nonce(12, 9), aad(13, 1), plaintext(size, 0x33);
  double sink = 0;
  for (std::uint32_t i = 0; i < times; ++i) sink += velt::crypto::aes_gcm_seal(key, nonce, aad, plaintext).back();
  return Value::of(sink);
}

// encrypt_media inside the module, to tell its own cost from the boundary's.
VELT_FREE_FUNCTION(benchEncryptMedia) {
  const velt::Bytes plaintext(velt::codec::u32_from_number(args.number(0, "size")), 0x33);
  return Value::of(static_cast<double>(velt::messaging::encrypt_media(plaintext).chunks.size()));
}
