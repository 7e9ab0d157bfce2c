// Blob transfer speed through the reference server (tools/bench.d/blobs.sh). Not part of any test suite.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["e2e/transfer.measure.ts"],
    environment: "node",
    testTimeout: 600_000,
    hookTimeout: 60_000,
  },
});
