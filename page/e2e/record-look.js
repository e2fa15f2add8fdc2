// Writes the fixtures of e2e/look/ from the page as built now, as look.test.js photographs them:
// run it only when the look of the page is meant to change, and look at every picture before
// committing it. Names of states given as arguments (`node e2e/record-look.js digest`) limit it
// to those.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { ensureBuilt, launchBrowser, serveDist } from './support.js'
import {
  fixturePath,
  largeTextPath,
  largeTextStates,
  lookDir,
  openLookPage,
  photograph,
  photographBothEnds,
  schemes,
  states,
  undoNamedChanges,
} from './look.js'

const only = process.argv.slice(2)
ensureBuilt()
const server = await serveDist()
const browser = await launchBrowser()
const scratch = mkdtempSync(join(tmpdir(), 'parvola-look-'))
try {
  mkdirSync(lookDir, { recursive: true })
  for (const scheme of schemes) {
    for (const [state, reach] of Object.entries(states)) {
      if (only.length > 0 && !only.includes(state)) continue
      const page = await openLookPage(browser.context, server.origin, scheme)
      await reach(page, scratch)
      await undoNamedChanges(page)
      writeFileSync(fixturePath(state, scheme), await photograph(page))
      await page.close()
      console.log(`${state}-${scheme}`)
    }
  }
  const largeText = await launchBrowser({ textScale: 1.5 })
  for (const [state, ends] of Object.entries(largeTextStates)) {
    if (only.length > 0 && !only.includes(state)) continue
    const page = await openLookPage(largeText.context, server.origin, 'light')
    await states[state](page, scratch)
    await undoNamedChanges(page)
    const shots = await photographBothEnds(page, ends)
    for (const end of ends) writeFileSync(largeTextPath(state, end), shots[end])
    await page.close()
    console.log(`${state}-150`)
  }
  await largeText.close()
} finally {
  await browser.close()
  await server.close()
  rmSync(scratch, { recursive: true, force: true })
}
