import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import prettier from 'eslint-config-prettier/flat'
import globals from 'globals'

// ESLint judges the code, Prettier its layout (.prettierrc.json): the layout rules of the sets
// below are switched off by eslint-config-prettier, which comes last of them.
export default [
  // Written by tools/protocolgen from the C++ protocol, and checked against it there.
  { ignores: ['src/protocol.js'] },
  js.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  prettier,
  {
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: { ...globals.browser, __PARVOLA_VERSION__: 'readonly' },
    },
  },
  // Tests, the browser suites and the build's own config run in Node.
  {
    files: ['**/__tests__/**', 'src/testing/**', 'e2e/**', 'vite.config.js', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
]
