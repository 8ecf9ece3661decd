import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import VueI18nPlugin from '@intlify/unplugin-vue-i18n/vite'
import bundledPackages from './build/bundledPackages.ts'

// Same default as the core's build setting, so a first run's loaded record equals the page's own.
const mirrorPrefix = process.env.TARVEL_DEFAULT_MIRROR_PREFIX ?? ''

const localesDir = fileURLToPath(new URL('./src/i18n/locales/**', import.meta.url))

export default defineConfig({
  base: './',
  plugins: [
    vue(),
    // Catalogues are compiled here; the page ships without a message compiler, so nothing
    // is turned from text into code at run time.
    VueI18nPlugin({
      include: [localesDir],
      runtimeOnly: true,
      compositionOnly: true,
      fullInstall: false,
      dropMessageCompiler: true,
      strictMessage: true,
    }),
    // Beside dist/, not in it: the package's copyright file is made from it, the page never reads it.
    bundledPackages(fileURLToPath(new URL('./bundled-packages.json', import.meta.url))),
  ],
  resolve: {
    alias: {
      // The runtime build in tests too, so a catalogue entry that escaped compilation fails there.
      'vue-i18n': 'vue-i18n/dist/vue-i18n.runtime.esm-bundler.js',
    },
  },
  define: {
    __DEFAULT_MIRROR_PREFIX__: JSON.stringify(mirrorPrefix),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Everything is embedded in the executable. The entry script and style sheet hold the first screen; the parts
    // it does not show are scripts of their own, loaded after it has painted, each with its style sheet loaded
    // before its script runs, so a part opened later draws at once.
    cssCodeSplit: true,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // The scripts' compressed size is watched by bench/page-size.mjs.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
})
