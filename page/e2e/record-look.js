// Writes the fixtures of e2e/look/ from the page as built now: run it only when the look of the
// page is meant to change, and look at every picture before committing it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { ensureBuilt, launchBrowser, serveDist } from './support.js'
import { fixturePath, lookDir, openLookPage, photograph, schemes, states } from './look.js'

ensureBuilt()
const server = await serveDist()
const browser = await launchBrowser()
const scratch = mkdtempSync(join(tmpdir(), 'parvola-look-'))
try {
  mkdirSync(lookDir, { recursive: true })
  for (const scheme of schemes) {
    for (const [state, reach] of Object.entries(states)) {
      const page = await openLookPage(browser.context, server.origin, scheme)
      await reach(page, scratch)
      writeFileSync(fixturePath(state, scheme), await photograph(page))
      await page.close()
      console.log(`${state}-${scheme}`)
    }
  }
} finally {
  await browser.close()
  await server.close()
  rmSync(scratch, { recursive: true, force: true })
}
