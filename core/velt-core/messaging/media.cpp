#include "messaging/media.h"

#include <algorithm>
#include <array>
#include <optional>

#include "account/errors.h"
#include "account/labels.h"
#include "crypto/aes_gcm.h"
#include "crypto/random.h"

namespace velt::messaging {
namespace {

std::array<std::uint8_t, 12> chunk_nonce(std::uint32_t index) {
  std::array<std::uint8_t, 12> n{};
  n[8] = static_cast<std::uint8_t>(index >> 24);
  n[9] = static_cast<std::uint8_t>(index >> 16);
  n[10] = static_cast<std::uint8_t>(index >> 8);
  n[11] = static_cast<std::uint8_t>(index);
  return n;
}

}  // namespace

EncryptedMedia encrypt_media(ByteView plaintext) {
  EncryptedMedia out;
  out.key.resize(32);
  crypto::random_bytes(out.key.data(), out.key.size());
  const ByteView aad = as_bytes(account::labels::kMedia);
  out.chunks.reserve((plaintext.size() + kMediaPieceSize - 1) / kMediaPieceSize);
  std::uint32_t index = 0;
  for (std::size_t at = 0; at < plaintext.size(); at += kMediaPieceSize, ++index) {
    ByteView piece = plaintext.subspan(at, std::min(kMediaPieceSize, plaintext.size() - at));
    out.chunks.push_back(crypto::aes_gcm_seal(out.key, chunk_nonce(index), aad, piece));
  }
  return out;
}

Bytes decrypt_media_chunk(ByteView key, std::uint32_t index, ByteView chunk) {
  if (key.size() != 32) throw account::Error(account::errors::kMalformedData);
  std::optional<Bytes> piece =
      crypto::aes_gcm_open(key, chunk_nonce(index), as_bytes(account::labels::kMedia), chunk);
  if (!piece) throw account::Error(account::errors::kMalformedData);
  return std::move(*piece);
}

}  // namespace velt::messaging
