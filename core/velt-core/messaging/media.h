// Media encryption: a photo, video, file or voice note is encrypted under its own random key
// in independently authenticated chunks, so that it travels as a blob of opaque chunks and a
// receiver decrypts each chunk as it arrives. The chunk index is bound into the nonce, so
// chunks cannot be swapped or reordered within a blob.
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/bytes.h"

namespace velt::messaging {

// Plaintext per chunk; with the 16-byte tag every full chunk is exactly 60,000 bytes.
inline constexpr std::size_t kMediaPieceSize = 59984;
inline constexpr std::size_t kMediaChunkSize = kMediaPieceSize + 16;

struct EncryptedMedia {
  Bytes key;                  // 32 random bytes, one per media item
  std::vector<Bytes> chunks;  // in index order; none for empty input
};

// AES-256-GCM of each piece under nonce = 8 zero bytes ‖ u32 big-endian index and associated
// data "velt-media-v1". Fails only when the random source does.
EncryptedMedia encrypt_media(ByteView plaintext);
// One chunk back to its plaintext piece. A key that is not 32 bytes, a chunk shorter than the
// tag, a wrong index or key, or any altered byte throws "malformed data".
Bytes decrypt_media_chunk(ByteView key, std::uint32_t index, ByteView chunk);

}  // namespace velt::messaging
