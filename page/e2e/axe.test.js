// axe-core finds nothing to report, with every rule it runs by default, in each state a person meets:
// the start, each dialog, a listed file with its digest, a running digest, the answers to a pasted
// fingerprint, and the dark scheme.
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { describe, it } from 'node:test'
import { browserSuite } from './support.js'
import { openLookPage, states } from './look.js'

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js')
const suite = browserSuite()

async function violations(page) {
  await page.evaluate(() => window.__look.realTimers())
  await page.addScriptTag({ path: axeScript })
  return page.evaluate(async () => {
    const { violations } = await window.axe.run(document)
    return violations.map(({ id, nodes }) => ({
      id,
      targets: nodes.map((node) => node.target.join(' ')),
    }))
  })
}

describe('axe-core on the page', () => {
  for (const [state, scheme] of [
    ['start', 'light'],
    ['terms', 'light'],
    ['notice', 'light'],
    ['digest', 'light'],
    ['progress', 'light'],
    ['matches', 'light'],
    ['differs', 'light'],
    ['start', 'dark'],
    ['digest', 'dark'],
    ['notice', 'dark'],
    ['matches', 'dark'],
    ['differs', 'dark'],
  ]) {
    it(`reports no violation in the ${state} state, ${scheme} scheme`, async () => {
      const page = await openLookPage(suite.browser.context, suite.server.origin, scheme)
      try {
        await states[state](page, suite.scratch)
        assert.deepEqual(await violations(page), [])
      } finally {
        await page.close()
      }
    })
  }

  // A pasted list of several files without this file's line: its own notice, in the one notice
  // dialog, which holds the keyboard until it is closed.
  it('reports no violation in the notice of a list without the file, and keeps Tab in it', async () => {
    const page = await openLookPage(suite.browser.context, suite.server.origin, 'light')
    try {
      await states.digest(page, suite.scratch)
      const list = `${'1'.repeat(64)}  other.pdf\n${'2'.repeat(64)}  more.pdf\n`
      await page.evaluate((value) => navigator.clipboard.writeText(value), list)
      await page.keyboard.press('Control+V')
      await page.waitForSelector('[role="alertdialog"] p')
      assert.equal(
        await page.textContent('[role="alertdialog"] p'),
        '貼上的清單中沒有此文件的 SHA-256 碼',
      )
      assert.deepEqual(await violations(page), [])
      const focus = () => page.evaluate(() => document.activeElement.textContent.trim())
      assert.equal(await focus(), '確認')
      for (const key of ['Tab', 'Shift+Tab']) {
        await page.keyboard.press(key)
        assert.equal(await focus(), '確認', key)
      }
      await page.keyboard.press('Escape')
      assert.equal(await page.$('.modal'), null)
    } finally {
      await page.close()
    }
  })
})
