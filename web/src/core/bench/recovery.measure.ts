// recover from the recovery key text through the module in Node, for tools/bench.d/recovery.sh,
// which sets it beside the native figure. With RECOVERY_BENCH_OUT set, the median is written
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
  const rounds = Number(process.env.RECOVERY_BENCH_ROUNDS ?? 200);
  for (let i = 0; i < 20; i++) c.recover("alice", rootKey, text); // warm-up
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    c.recover("alice", rootKey, text);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const medianUs = times[Math.floor(rounds / 2)]! * 1000;
  console.log(`recover from the key text, module in Node: median of ${rounds} ${medianUs.toFixed(1)} us`);
  if (process.env.RECOVERY_BENCH_OUT) writeFileSync(process.env.RECOVERY_BENCH_OUT, JSON.stringify({ medianUs }));
});
