import { defineConfig } from 'vitest/config'

// The browser flows drive Debian's Chromium against the built page. Each file launches its own
// browser and page server, so two files run side by side: one alone leaves a core idle for a third
// of the time.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    maxWorkers: 2,
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
})
