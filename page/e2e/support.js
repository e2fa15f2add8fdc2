// What the browser suite needs: the built page, a loopback static server and a headless Chromium.
import { execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { after, before } from 'node:test'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const pageDir = fileURLToPath(new URL('..', import.meta.url))
export const distDir = join(pageDir, '..', 'dist')

const contentTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
}

/** Builds dist/ unless it is there already; other suites read the same folder. */
export function ensureBuilt() {
  if (!existsSync(join(distDir, 'index.html'))) {
    execFileSync('npx', ['vite', 'build'], { cwd: pageDir, stdio: 'inherit' })
  }
}

/** Serves dist/ on 127.0.0.1 at a free port, logging every path asked for. */
export async function serveDist() {
  const requested = []
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname
    requested.push(path)
    const file = normalize(join(distDir, path === '/' ? 'index.html' : path))
    if (!file.startsWith(distDir) || !existsSync(file)) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, {
      'content-type': contentTypes[extname(file)] ?? 'application/octet-stream',
    })
    response.end(readFileSync(file))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requested,
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}

/**
 * Starts headless Chromium in a fresh profile; nothing but loopback may be reached. textScale is
 * the desktop's text size as WebKitGTK applies it: the whole page zoomed in the 800 x 600 window.
 */
export async function launchBrowser({ textScale = 1 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'parvola-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: Math.floor(800 / textScale), height: Math.floor(600 / textScale) },
    deviceScaleFactor: textScale,
  })
  await context.route('**/*', (route) => {
    const { protocol, hostname } = new URL(route.request().url())
    const local = hostname === '127.0.0.1' || protocol === 'data:' || protocol === 'blob:'
    return local ? route.continue() : route.abort()
  })
  return {
    context,
    close: async () => {
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

/**
 * What a browser test file needs, started before its tests and stopped after them: the served
 * page (`server`), a browser (`browser`) and a scratch folder for the files it chooses (`scratch`).
 */
export function browserSuite() {
  const suite = {}
  before(async () => {
    ensureBuilt()
    suite.server = await serveDist()
    suite.browser = await launchBrowser()
    suite.scratch = mkdtempSync(join(tmpdir(), 'parvola-files-'))
  })
  after(async () => {
    await suite.browser?.close()
    await suite.server?.close()
    if (suite.scratch) rmSync(suite.scratch, { recursive: true, force: true })
  })
  return suite
}
