// The feed benchmarks (tools/bench.d/feed.sh): the state module in the page's environment with
// the real module. Not part of any test suite.
import { defineConfig } from 'vitest/config';
import solid from 'vite-plugin-solid';

export default defineConfig({
  plugins: [solid()],
  resolve: { conditions: ['development', 'browser'] },
  test: {
    environment: 'happy-dom',
    setupFiles: ['tests/setup.ts'],
    include: ['src/app/social/feed.measure.ts'],
    testTimeout: 600_000,
  },
});
