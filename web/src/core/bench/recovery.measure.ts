// recover from the recovery key text through the module in Node, for tools/bench.d/recovery.sh,
// which sets it beside the native figure. With RECOVERY_BENCH_OUT set, the figure is written
// there as JSON. It measures and asserts nothing.
import { readFileSync, writeFileSync } from "node:fs";
import { test } from "vitest";
import { loadCore } from "../index";

const core = await loadCore(new Uint8Array(readFileSync(new URL("../velt_wasm_bg.wasm", import.meta.url))));

test("recover through the module", () => {
  const old = core.VeltClient.newDevice();
  const { rootKey } = old.initAccount("alice");
  const text = old.recoveryKey!;
  const c = core.VeltClient.newDevice();
  // Batches of calls; the fastest batch is the figure a busy machine disturbs least.
  const batches = Number(process.env.RECOVERY_BENCH_BATCHES ?? 40);
  const perBatch = 20;
  for (let i = 0; i < 20; i++) c.recover("alice", rootKey, text); // warm-up
  const perCall: number[] = [];
  for (let b = 0; b < batches; b++) {
    const t0 = performance.now();
    for (let i = 0; i < perBatch; i++) c.recover("alice", rootKey, text);
    perCall.push(((performance.now() - t0) * 1000) / perBatch);
  }
  perCall.sort((a, b) => a - b);
  const bestUs = perCall[0]!;
  const medianUs = perCall[Math.floor(batches / 2)]!;
  console.log(`recover from the key text, module in Node: fastest of ${batches} batches of ${perBatch}: ${bestUs.toFixed(1)} us (median batch ${medianUs.toFixed(1)} us)`);
  if (process.env.RECOVERY_BENCH_OUT) writeFileSync(process.env.RECOVERY_BENCH_OUT, JSON.stringify({ us: bestUs }));
});
