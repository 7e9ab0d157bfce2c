// Media chunks checked against OpenSSL's AES-256-GCM, computed here from the layout alone.
#include "messaging/media.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "testing/error_text.h"

namespace velt::messaging {
namespace {

using velt::testing::error_of;

Bytes openssl_seal(ByteView key, std::uint32_t index, ByteView piece) {
  std::uint8_t nonce[12] = {0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(index >> 24),
                            static_cast<std::uint8_t>(index >> 16), static_cast<std::uint8_t>(index >> 8),
                            static_cast<std::uint8_t>(index)};
  const char aad[] = "velt-media-v1";
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(piece.size() + 16);
  int len = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const std::uint8_t*>(aad), 13), 1);
  if (!piece.empty()) {
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, piece.data(), static_cast<int>(piece.size())), 1);
  }
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + piece.size(), &len), 1);
  EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + piece.size()), 1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
  return b;
}

TEST(Media, ChunksAreAesGcmOfEachPieceUnderItsIndex) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> chunk_sizes;
  };
  const Case cases[] = {
      {0, {}},
      {1, {17}},
      {59984, {60000}},
      {59985, {60000, 17}},
      {3 * 59984 + 100, {60000, 60000, 60000, 116}},
  };
  for (const auto& c : cases) {
    const Bytes plain = pattern(c.size);
    EncryptedMedia m = encrypt_media(plain);
    ASSERT_EQ(m.key.size(), 32u);
    ASSERT_EQ(m.chunks.size(), c.chunk_sizes.size()) << c.size;
    Bytes joined;
    for (std::size_t i = 0; i < m.chunks.size(); ++i) {
      EXPECT_EQ(m.chunks[i].size(), c.chunk_sizes[i]) << c.size << " chunk " << i;
      const std::size_t at = i * kMediaPieceSize;
      ByteView piece = ByteView(plain).subspan(at, c.chunk_sizes[i] - 16);
      EXPECT_EQ(m.chunks[i], openssl_seal(m.key, static_cast<std::uint32_t>(i), piece)) << c.size << " chunk " << i;
      Bytes back = decrypt_media_chunk(m.key, static_cast<std::uint32_t>(i), m.chunks[i]);
      joined.insert(joined.end(), back.begin(), back.end());
    }
    EXPECT_EQ(joined, plain) << c.size;
  }
}

TEST(Media, EveryFaultIsMalformedData) {
  const Bytes plain = pattern(59985);
  EncryptedMedia m = encrypt_media(plain);
  Bytes other_key = m.key;
  other_key[0] ^= 1;
  Bytes flipped = m.chunks[1];
  flipped[3] ^= 0x40;
  Bytes tag_flipped = m.chunks[0];
  tag_flipped.back() ^= 1;
  const Bytes short_key(m.key.begin(), m.key.begin() + 31);
  const Bytes long_key = [&] { Bytes k = m.key; k.push_back(0); return k; }();
  const Bytes truncated(m.chunks[1].begin(), m.chunks[1].begin() + 15);
  struct Case {
    const char* name;
    Bytes key;
    std::uint32_t index;
    Bytes chunk;
  };
  const Case cases[] = {
      {"chunk 1 under index 0", m.key, 0, m.chunks[1]},
      {"chunk 0 under index 1", m.key, 1, m.chunks[0]},
      {"31-byte key", short_key, 0, m.chunks[0]},
      {"33-byte key", long_key, 0, m.chunks[0]},
      {"another key", other_key, 0, m.chunks[0]},
      {"altered ciphertext", m.key, 1, flipped},
      {"altered tag", m.key, 0, tag_flipped},
      {"shorter than a tag", m.key, 1, truncated},
      {"empty chunk", m.key, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { decrypt_media_chunk(c.key, c.index, c.chunk); }), "malformed data") << c.name;
}

TEST(Media, EachEncryptionHasItsOwnKey) {
  const Bytes plain = pattern(1000);
  EncryptedMedia a = encrypt_media(plain), b = encrypt_media(plain);
  EXPECT_NE(a.key, b.key);
  EXPECT_NE(a.chunks[0], b.chunks[0]);
}

}  // namespace
}  // namespace velt::messaging
