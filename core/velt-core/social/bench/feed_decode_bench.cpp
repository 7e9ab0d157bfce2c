// Decoding a feed reply of 50 events, each a validly signed post: the cost the web
// application pays per feed page, dominated by two Ed25519 verifications per post.
#include <benchmark/benchmark.h>

#include "account/client.h"
#include "codec/writer.h"
#include "frames/server_frame.h"
#include "social/signed.h"

namespace {

using namespace velt;

Bytes feed_frame(std::size_t events) {
  account::Client alice = account::Client::new_device();
  alice.init_account("alice");
  codec::Writer w;
  w.variant(1);
  w.varint(1);
  w.variant(0);
  w.variant(7);
  w.count(events);
  for (std::size_t i = 0; i < events; ++i) {
    social::PostSpec spec;
    spec.text = "post number " + std::to_string(i) + ", long enough to look like a real one";
    spec.created = 1.7e12 + static_cast<double>(i);
    Bytes signed_bytes = social::sign_post(alice, spec).signed_object;
    w.varint(1000 + i);
    w.variant(0);
    w.raw(Bytes(32, static_cast<std::uint8_t>(i)));
    w.text("alice");
    w.option(true);
    w.raw(signed_bytes);
  }
  w.varint(2000);
  Bytes f = {static_cast<std::uint8_t>(w.size()), static_cast<std::uint8_t>(w.size() >> 8),
             static_cast<std::uint8_t>(w.size() >> 16), 0};
  f.insert(f.end(), w.buffer().begin(), w.buffer().end());
  return f;
}

void BM_DecodeFeed50(benchmark::State& state) {
  const Bytes frame = feed_frame(50);
  for (auto _ : state) {
    auto decoded = frames::decode_server_frame(frame, social::VerifyingReader());
    if (std::get<frames::Reply>(decoded).events->size() != 50) state.SkipWithError("posts dropped");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 50);
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 50, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeFeed50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
