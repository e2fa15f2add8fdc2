// axe-core finds nothing to report, with every rule it runs by default, in each state a person meets:
// the start, each dialog, a listed file with its digest, a running digest, and the dark scheme.
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { ensureBuilt, launchBrowser, serveDist } from './support.js'
import { openLookPage, states } from './look.js'

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js')
let server
let browser
let scratch

before(async () => {
  ensureBuilt()
  server = await serveDist()
  browser = await launchBrowser()
  scratch = mkdtempSync(join(tmpdir(), 'parvola-axe-'))
})

after(async () => {
  await browser?.close()
  await server?.close()
  if (scratch) rmSync(scratch, { recursive: true, force: true })
})

async function violations(page) {
  await page.evaluate(() => window.__look.realTimers())
  await page.addScriptTag({ path: axeScript })
  return page.evaluate(async () => {
    const { violations } = await window.axe.run(document)
    return violations.map(({ id, nodes }) => ({ id, targets: nodes.map((node) => node.target.join(' ')) }))
  })
}

describe('axe-core on the page', () => {
  for (const [state, scheme] of [
    ['start', 'light'],
    ['terms', 'light'],
    ['notice', 'light'],
    ['digest', 'light'],
    ['progress', 'light'],
    ['start', 'dark'],
    ['digest', 'dark'],
    ['notice', 'dark'],
  ]) {
    it(`reports no violation in the ${state} state, ${scheme} scheme`, async () => {
      const page = await openLookPage(browser.context, server.origin, scheme)
      try {
        await states[state](page, scratch)
        assert.deepEqual(await violations(page), [])
      } finally {
        await page.close()
      }
    })
  }
})
