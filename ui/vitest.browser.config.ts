import { defineConfig } from 'vitest/config'

// The browser flows drive Debian's Chromium against the built page; they share one browser,
// so the files run one after another.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
})
