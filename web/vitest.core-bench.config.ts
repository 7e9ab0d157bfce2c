// Speed measurements of core operations through the test build of the module
// (tools/bench.d/media.sh, tools/bench.d/recovery.sh). Not part of any test suite.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["src/core/bench/media.measure.ts", "src/core/bench/recovery.measure.ts"],
    environment: "node",
    testTimeout: 600_000,
  },
});
