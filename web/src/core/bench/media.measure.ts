// encryptMedia of 16 MiB through the module against the module's own AES-GCM with no boundary
// around it (the test build's benchAesGcmSeal; benchEncryptMedia is the same work as
// encryptMedia without the boundary), in one Node process. The cases take turns round after
// round and each keeps its fastest round, which is what a shared machine disturbs least. Run
// by tools/bench.d/media.sh through vitest.core-bench.config.ts; it measures and asserts nothing.
import { test } from "vitest";
import { TestCore } from "../tests/mls-peers";

const MIB = 1 << 20;
const core = await TestCore.load();

test("encryptMedia against the module's raw AES-GCM", () => {
  const rounds = Number(process.env.MEDIA_BENCH_ROUNDS ?? 15);
  const plain = new Uint8Array(16 * MIB);
  for (let i = 0; i < plain.length; i += 4096) plain[i] = i & 255;
  const cases: [string, () => unknown][] = [
    ["raw AES-128-GCM in the module (16 x 1 MiB)", () => core.call("benchAesGcmSeal", 16, MIB, 16)],
    ["raw AES-256-GCM in the module (16 x 1 MiB)", () => core.call("benchAesGcmSeal", 32, MIB, 16)],
    ["encrypt_media(16 MiB) inside the module", () => core.call("benchEncryptMedia", 16 * MIB)],
    ["encryptMedia(16 MiB) through the facade", () => core.call("encryptMedia", plain)],
  ];
  const best = cases.map(() => Infinity);
  for (let r = 0; r <= rounds; r++) {
    cases.forEach(([, fn], i) => {
      const t0 = performance.now();
      fn();
      if (r > 0) best[i] = Math.min(best[i]!, performance.now() - t0); // round 0 warms up
    });
  }
  const rate = (ms: number) => (16 * MIB) / 1e6 / (ms / 1000);
  console.log(`fastest of ${rounds} rounds`);
  cases.forEach(([name], i) =>
    console.log(`${name.padEnd(46)} ${best[i]!.toFixed(1).padStart(8)} ms ${rate(best[i]!).toFixed(1).padStart(8)} MB/s`),
  );
  const [raw128, raw256, , media] = best as [number, number, number, number];
  console.log(`encryptMedia / raw AES-128-GCM throughput: ${((100 * raw128) / media).toFixed(1)} % (target >= 80 %)`);
  console.log(`encryptMedia / raw AES-256-GCM throughput: ${((100 * raw256) / media).toFixed(1)} %`);
});
