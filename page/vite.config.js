import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { readFileSync } from 'node:fs'

// The page's version is the package's, which the build holds to the project's own.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'))

// The native side embeds dist/ under fixed names, so the output names never carry a content hash.
const moduleName = 'assets/index-DBgp7m3H.js'
const styleName = 'assets/index-Dyit8re2.css'

export default defineConfig({
  plugins: [vue()],
  define: { __PARVOLA_VERSION__: JSON.stringify(version) },
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        entryFileNames: moduleName,
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (info) =>
          (info.names ?? [info.name]).some((n) => n?.endsWith('.css'))
            ? styleName
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  worker: { format: 'es' },
  test: {
    environment: 'happy-dom',
    include: ['src/**/__tests__/*.test.js'],
    setupFiles: ['src/test-setup.js'],
  },
})
