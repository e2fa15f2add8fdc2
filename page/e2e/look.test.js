// A mouse user sees exactly the page of the fixtures in look/: every state reached by mouse is
// compared pixel by pixel with its picture.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { describe, it } from 'node:test'
import { browserSuite } from './support.js'
import { fixturePath, openLookPage, photograph, schemes, states, undoNamedChanges } from './look.js'
import { differingPixels } from './pixels.js'

const suite = browserSuite()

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
