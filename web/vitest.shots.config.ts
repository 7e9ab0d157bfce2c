// Screenshots of the onboarding steps and the signed-in frame, in both themes and languages,
// for looking at (not part of make test): VELT_SHOTS=dir npx vitest run --config vitest.shots.config.ts
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["e2e/**/*.shots.ts"],
    environment: "node",
    testTimeout: 180000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
