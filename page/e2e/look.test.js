// A mouse user sees exactly the page of the fixtures in look/: every state reached by mouse is
// compared pixel by pixel with its picture.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { describe, it } from 'node:test'
import { browserSuite } from './support.js'
import { fixturePath, openLookPage, photograph, schemes, states } from './look.js'
import { differingPixels } from './pixels.js'

const suite = browserSuite()

// The two changes a mouse user may see: the glyph forms that the page's language brings, and the
// darker grey of " 幫助 ", which now reads at 4.5:1. Both are put back as the pictures have them,
// after checking that they are there, so that everything else must match to the pixel.
async function undoNamedChanges(page) {
  const help = '.title > :last-child'
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-Hant')
  assert.equal(await page.$eval(help, (el) => getComputedStyle(el).color), 'rgb(112, 112, 112)')
  await page.evaluate((selector) => {
    document.documentElement.lang = 'en'
    document.querySelector(selector).style.color = '#ABABAB'
  }, help)
}

describe('the page a mouse user sees', () => {
  for (const scheme of schemes) {
    for (const [state, reach] of Object.entries(states)) {
      it(`is unchanged in the ${state} state, ${scheme} scheme`, async () => {
        const page = await openLookPage(suite.browser.context, suite.server.origin, scheme)
        try {
          await reach(page, suite.scratch)
          await undoNamedChanges(page)
          const shot = await photograph(page)
          const diff = await differingPixels(page, shot, readFileSync(fixturePath(state, scheme)))
          assert.deepEqual(diff, { count: 0 })
        } finally {
          await page.close()
        }
      })
    }
  }
})
