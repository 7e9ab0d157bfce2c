// Ed25519 and X25519 operations per second, ours next to OpenSSL's in the same process.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "crypto/curve25519.h"

namespace {

using velt::Bytes;
namespace vc = velt::crypto;

const std::uint8_t kSeed[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const Bytes kMessage(64, 0x5a);

void BM_Ed25519_Sign(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(vc::ed25519_sign(kSeed, kMessage));
}
// Two keys in turn: verification keeps the last key it decoded, and OpenSSL's below decodes
// its key for every check.
void BM_Ed25519_Verify(benchmark::State& s) {
  std::uint8_t seed2[32] = {9};
  const vc::Ed25519KeyPair kps[2] = {vc::ed25519_from_seed(kSeed), vc::ed25519_from_seed(seed2)};
  const std::array<std::uint8_t, 64> sigs[2] = {vc::ed25519_sign(kSeed, kMessage),
                                                vc::ed25519_sign(seed2, kMessage)};
  unsigned turn = 0;
  for (auto _ : s) {
    const unsigned i = ++turn & 1;
    benchmark::DoNotOptimize(vc::ed25519_verify(kps[i].public_key, kMessage, sigs[i]));
  }
}
void BM_Ed25519_PublicFromSeed(benchmark::State& s) {
  std::uint8_t out[32];
  for (auto _ : s) {
    vc::ed25519_public_from_seed(out, kSeed);
    benchmark::DoNotOptimize(out);
  }
}
void BM_X25519(benchmark::State& s) {
  std::uint8_t pub[32], out[32];
  vc::x25519_public(pub, kSeed);
  for (auto _ : s) benchmark::DoNotOptimize(vc::x25519(out, kSeed, pub));
}
void BM_X25519_Public(benchmark::State& s) {
  std::uint8_t out[32];
  for (auto _ : s) {
    vc::x25519_public(out, kSeed);
    benchmark::DoNotOptimize(out);
  }
}

void BM_OpenSsl_Ed25519_Sign(benchmark::State& s) {
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeed, 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::uint8_t sig[64];
  for (auto _ : s) {
    std::size_t len = 64;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k);
    EVP_DigestSign(ctx, sig, &len, kMessage.data(), kMessage.size());
    benchmark::DoNotOptimize(sig);
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(k);
}
void BM_OpenSsl_Ed25519_Verify(benchmark::State& s) {
  const auto kp = vc::ed25519_from_seed(kSeed);
  const auto sig = vc::ed25519_sign(kSeed, kMessage);
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, kp.public_key.data(), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : s) {
    EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k);
    benchmark::DoNotOptimize(
        EVP_DigestVerify(ctx, sig.data(), sig.size(), kMessage.data(), kMessage.size()));
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(k);
}
void BM_OpenSsl_X25519(benchmark::State& s) {
  std::uint8_t pub[32], out[32];
  vc::x25519_public(pub, kSeed);
  EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kSeed, 32);
  EVP_PKEY* p = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, pub, 32);
  for (auto _ : s) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
    std::size_t len = 32;
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, p);
    EVP_PKEY_derive(ctx, out, &len);
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
  EVP_PKEY_free(p);
  EVP_PKEY_free(k);
}
void BM_OpenSsl_X25519_Public(benchmark::State& s) {
  std::uint8_t out[32];
  for (auto _ : s) {
    EVP_PKEY* k = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, kSeed, 32);
    std::size_t len = 32;
    EVP_PKEY_get_raw_public_key(k, out, &len);
    EVP_PKEY_free(k);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_Ed25519_Sign);
BENCHMARK(BM_OpenSsl_Ed25519_Sign);
BENCHMARK(BM_Ed25519_Verify);
BENCHMARK(BM_OpenSsl_Ed25519_Verify);
BENCHMARK(BM_Ed25519_PublicFromSeed);
BENCHMARK(BM_X25519);
BENCHMARK(BM_OpenSsl_X25519);
BENCHMARK(BM_X25519_Public);
BENCHMARK(BM_OpenSsl_X25519_Public);

}  // namespace
