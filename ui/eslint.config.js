// Two doors each kept to one module: the program's raw bridge (only src/bridge.ts reaches window.__TARVEL__)
// and the webview's local storage (only src/theme.ts). Everything else goes through what those modules export.
import vue from 'eslint-plugin-vue'
import tseslint from 'typescript-eslint'

const bridge = 'Reach the program through src/bridge.ts (hostFromWindow / createHost).'
const storage = 'Only src/theme.ts keeps things in local storage.'

const bridgeGlobals = [{ name: '__TARVEL__', message: bridge }]
const storageGlobals = [
  { name: 'localStorage', message: storage },
  { name: 'sessionStorage', message: storage },
]
const onGlobalObjects = (property, message) =>
  ['window', 'globalThis', 'self'].map((object) => ({ object, property, message }))
const bridgeProperties = onGlobalObjects('__TARVEL__', bridge)
const storageProperties = [...onGlobalObjects('localStorage', storage), ...onGlobalObjects('sessionStorage', storage)]

const restrict = (globals, properties) => ({
  'no-restricted-globals': ['error', ...globals],
  'no-restricted-properties': ['error', ...properties],
})

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  ...tseslint.configs.recommended,
  ...vue.configs['flat/recommended'],
  { files: ['**/*.vue'], languageOptions: { parserOptions: { parser: tseslint.parser } } },
  {
    rules: {
      // Layout only: the templates keep the shape they were written in rather than churning every file.
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
      'vue/html-self-closing': 'off',
      // The page's root component is the one place a one-word name is clear.
      'vue/multi-word-component-names': ['error', { ignores: ['Root'] }],
    },
  },
  {
    files: ['src/**/*.{ts,vue}'],
    rules: restrict([...bridgeGlobals, ...storageGlobals], [...bridgeProperties, ...storageProperties]),
  },
  { files: ['src/bridge.ts'], rules: restrict(storageGlobals, storageProperties) },
  { files: ['src/theme.ts'], rules: restrict(bridgeGlobals, bridgeProperties) },
)
