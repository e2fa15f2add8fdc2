// A mouse user sees exactly the page of the fixtures in look/: every state reached by mouse is
// compared pixel by pixel with its picture.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { ensureBuilt, launchBrowser, serveDist } from './support.js'
import { fixturePath, openLookPage, photograph, schemes, states } from './look.js'
import { differingPixels } from './pixels.js'

let server
let browser
let scratch

before(async () => {
  ensureBuilt()
  server = await serveDist()
  browser = await launchBrowser()
  scratch = mkdtempSync(join(tmpdir(), 'parvola-look-'))
})

after(async () => {
  await browser?.close()
  await server?.close()
  if (scratch) rmSync(scratch, { recursive: true, force: true })
})

describe('the page a mouse user sees', () => {
  for (const scheme of schemes) {
    for (const [state, reach] of Object.entries(states)) {
      it(`is unchanged in the ${state} state, ${scheme} scheme`, async () => {
        const page = await openLookPage(browser.context, server.origin, scheme)
        try {
          await reach(page, scratch)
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
