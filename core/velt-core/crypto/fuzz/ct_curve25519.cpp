// Constant-time check of Ed25519 signing and X25519 (alone and as an encapsulation's public key
// and shared secret together), run under valgrind memcheck: seeds and
// scalars are marked as undefined memory, so a branch or memory index that depends on them
// is reported. "--branchy" runs a ladder that swaps with an if and a table read indexed by a
// secret digit instead, to show that the check catches what it is meant to catch.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <string>

#include "crypto/curve25519.h"
#include "crypto/fe25519.h"
#include "crypto/fuzz/ct_harness.h"

using velt::Bytes;
using velt::ByteView;
namespace vc = velt::crypto;
namespace fe = velt::crypto::fe;
using vc::ct::consume;
using vc::ct::secret;
using vc::ct::sink;

namespace {

void run_curve() {
  const Bytes message(100, 0x42);
  for (std::uint8_t fill : {1, 200}) {
    Bytes seed = secret(32, fill);
    std::uint8_t pub[32];
    vc::ed25519_public_from_seed(pub, seed.data());
    consume(ByteView(pub, 32));
    const auto kp = vc::ed25519_from_seed(seed.data());
    consume(kp.public_key);
    for (std::size_t len : {0, 1, 100}) {
      const auto sig = vc::ed25519_sign(seed.data(), ByteView(message.data(), len));
      consume(sig);
    }

    Bytes scalar = secret(32, static_cast<std::uint8_t>(fill + 1));
    std::uint8_t x_pub[32], shared[32];
    vc::x25519_public(x_pub, scalar.data());
    consume(ByteView(x_pub, 32));
    const std::uint8_t peer[32] = {9};
    bool ok = vc::x25519(shared, scalar.data(), peer);
    // The verdict (all-zero or not) is what the caller acts on: public from here on.
    VALGRIND_MAKE_MEM_DEFINED(&ok, sizeof ok);
    sink += ok ? 1 : 0;
    consume(ByteView(shared, 32));

    // An encapsulation's two results with their shared inversion, for an ordinary peer and
    // one of small order (whose zero result is masked in, not branched on).
    const std::uint8_t order8[32] = {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3,
                                     0xfa, 0xf1, 0x9f, 0xc4, 0x6a, 0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32,
                                     0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00};
    for (const std::uint8_t* p : {peer, order8}) {
      bool both = vc::x25519_public_and_shared(x_pub, shared, scalar.data(), p);
      VALGRIND_MAKE_MEM_DEFINED(&both, sizeof both);
      sink += both ? 1 : 0;
      consume(ByteView(x_pub, 32));
      consume(ByteView(shared, 32));
    }
  }
}

// The shapes the check must catch: a ladder step that swaps with a branch on a scalar bit,
// and a table entry picked by a secret digit.
void run_branchy() {
  Bytes k = secret(32, 3);
  fe::Fe a, b, table[16];
  fe::fe_one(a);
  fe::fe_zero(b);
  for (int i = 0; i < 16; ++i) {
    fe::fe_one(table[i]);
    table[i].v[0] = i;
  }
  for (int t = 254; t >= 0; --t) {
    if ((k[t / 8] >> (t % 8)) & 1) std::swap(a, b);
    fe::fe_mul(a, a, b);
  }
  fe::fe_mul(a, a, table[k[0] & 15]);
  std::uint8_t out[32];
  fe::fe_to_bytes(out, a);
  consume(ByteView(out, 32));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--branchy") {
    run_branchy();
  } else {
    run_curve();
  }
  std::printf("ct_curve25519 done (%u)\n", sink);
  return 0;
}
