// The page at large text sizes and where more contrast is asked for. WebKitGTK turns the desktop's
// text size into a zoom of the whole page in the same 800 x 600 window and reports GTK's
// HighContrast themes as prefers-contrast: more; both are emulated here the same way.
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { readFileSync } from 'node:fs'
import { after, before, describe, it } from 'node:test'
import { browserSuite, launchBrowser } from './support.js'
import {
  largeTextPath,
  largeTextStates,
  lookDigest,
  openLookPage,
  photographBothEnds,
  states,
  undoNamedChanges,
} from './look.js'
import { differingPixels } from './pixels.js'

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js')
const suite = browserSuite()

// Browsers at larger text, started once for the file.
const largeText = {}
before(async () => {
  for (const textScale of [1.5, 2]) largeText[textScale] = await launchBrowser({ textScale })
})
after(async () => {
  for (const browser of Object.values(largeText)) await browser.close()
})

async function open(state, scheme, { textScale = 1, ...options } = {}) {
  const browser = textScale === 1 ? suite.browser : largeText[textScale]
  const page = await openLookPage(browser.context, suite.server.origin, scheme, options)
  await states[state](page, suite.scratch)
  await page.evaluate(() => window.__look.realTimers())
  return page
}

// Every stop Tab reaches, in order, with its box once it has the focus.
async function tabWalk(page) {
  // Tab starts from the card's heading, before its first stop, unless a dialog holds the focus.
  await page.evaluate(() => {
    const heading = document.querySelector('.cardTitle')
    if (heading.closest('[inert]')) return
    heading.tabIndex = -1
    heading.focus()
    heading.removeAttribute('tabindex')
  })
  const seen = []
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab')
    const stop = await page.evaluate(() => {
      const active = document.activeElement
      // Past the last stop a browser's Tab leaves the page.
      if (active === document.body) return null
      const box = active.getBoundingClientRect()
      const style = getComputedStyle(active)
      return {
        name:
          active.getAttribute('aria-label') || active.textContent.trim().slice(0, 12) || active.id,
        box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
        view: { width: innerWidth, height: innerHeight },
        outline: `${style.outlineWidth} ${style.outlineStyle} ${style.outlineColor}`,
      }
    })
    if (!stop || seen.some((each) => each.name === stop.name)) break
    seen.push(stop)
  }
  return seen
}

describe('more contrast, as GTK HighContrast asks for it', () => {
  for (const [state, scheme] of [
    ['start', 'light'],
    ['digest', 'light'],
    ['progress', 'light'],
    ['matches', 'light'],
    ['differs', 'light'],
    ['notice', 'light'],
    ['terms', 'light'],
    ['digest', 'dark'],
    ['differs', 'dark'],
  ]) {
    it(`keeps text at 7:1 and every axe rule in the ${state} state, ${scheme} scheme`, async () => {
      const page = await open(state, scheme, { contrast: 'more' })
      try {
        await page.addScriptTag({ path: axeScript })
        const found = await page.evaluate(async () => {
          const { violations } = await window.axe.run(document, {
            rules: { 'color-contrast-enhanced': { enabled: true } },
          })
          return violations.map(({ id, nodes }) => ({
            id,
            targets: nodes.map((node) => node.target.join(' ')),
          }))
        })
        assert.deepEqual(found, [])
      } finally {
        await page.close()
      }
    })
  }

  it('rings every stop in a 3 px black ring', async () => {
    const page = await open('digest', 'light', { contrast: 'more' })
    try {
      const walk = await tabWalk(page)
      assert.equal(walk.length, 8, JSON.stringify(walk))
      for (const stop of walk)
        assert.equal(`${stop.name}: ${stop.outline}`, `${stop.name}: 3px solid rgb(0, 0, 0)`)
    } finally {
      await page.close()
    }
  })
})

describe('large text', () => {
  for (const textScale of [1.5, 2]) {
    for (const [state, sm3] of [
      ['digest', false],
      ['terms', false],
      ['digest', true],
    ]) {
      it(`reaches every stop whole and in view at ${textScale * 100} % text, ${state} state${sm3 ? ' with SM3' : ''}`, async () => {
        const page = await open(state, 'light', { textScale, sm3 })
        try {
          if (sm3) await page.waitForSelector('#sm3Value')
          const walk = await tabWalk(page)
          // With SM3 its field and its copy control come before the choice.
          assert.equal(walk.length, state === 'terms' ? 2 : sm3 ? 10 : 8, JSON.stringify(walk))
          for (const { name, box, view } of walk) {
            // Within a pixel: the zoomed page's edges fall between device pixels.
            const inView =
              box.left >= -1 &&
              box.top >= -1 &&
              box.right <= view.width + 1 &&
              box.bottom <= view.height + 1
            assert.ok(inView, `${name} ${JSON.stringify(box)} in ${JSON.stringify(view)}`)
          }
          const overlapping = await page.evaluate(() => {
            const selector =
              'input:not([type="file"]), button, [tabindex]:not([tabindex="-1"]), label, .uploadedFiles, .checkAnswer, h1, h3, p'
            const boxes = [...document.querySelectorAll(selector)]
              .filter((each) => each.checkVisibility() && !each.closest('[inert]'))
              .map((each) => [each, each.getBoundingClientRect()])
            const pairs = []
            for (const [a, boxA] of boxes) {
              for (const [b, boxB] of boxes) {
                if (
                  a === b ||
                  a.contains(b) ||
                  b.contains(a) ||
                  boxA.width === 0 ||
                  boxB.width === 0
                )
                  continue
                const overlap =
                  boxA.left < boxB.right - 1 &&
                  boxB.left < boxA.right - 1 &&
                  boxA.top < boxB.bottom - 1 &&
                  boxB.top < boxA.bottom - 1
                if (overlap) pairs.push(`${a.className || a.tagName} / ${b.className || b.tagName}`)
              }
            }
            return pairs
          })
          assert.deepEqual(overlapping, [])
          const wide = await page.evaluate(() => document.documentElement.scrollWidth - innerWidth)
          assert.ok(wide <= 1, `the page is ${wide} px wider than the window`)
        } finally {
          await page.close()
        }
      })
    }
  }

  // Whether the whole of the element's box is in the window, within a pixel.
  const wholeInView = (page, selector) =>
    page.$eval(selector, (el) => {
      const box = el.getBoundingClientRect()
      const inView =
        box.top >= -1 &&
        box.left >= -1 &&
        box.bottom <= innerHeight + 1 &&
        box.right <= innerWidth + 1
      return inView || JSON.stringify({ box, height: innerHeight })
    })

  for (const textScale of [1.5, 2]) {
    it(`brings the compare answer and a notice into view at ${textScale * 100} % text`, async () => {
      const page = await open('digest', 'light', { textScale })
      try {
        const paste = async (text) => {
          await page.evaluate(async (value) => {
            document.scrollingElement.scrollTop = 0
            await navigator.clipboard.writeText(value)
          }, text)
          await page.keyboard.press('Control+V')
        }
        // Pasted at the top of the page, as a person does once the digest shows.
        await paste(lookDigest.toUpperCase())
        await page.waitForSelector('.checkAnswer')
        await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(resolve)))
        assert.equal(await wholeInView(page, '.checkAnswer'), true)
        await paste('no fingerprint here')
        await page.waitForSelector('.modal-content button')
        assert.equal(await wholeInView(page, '.modal-content'), true)
        // "SHA-256" stays on one line, and the notice reads as written.
        assert.equal(
          await page.$eval('.modal-content .oneWord', (el) => el.getClientRects().length),
          1,
        )
        assert.equal(await page.textContent('#noticeMessage'), '貼上的文字中沒有 SHA-256 碼')
      } finally {
        await page.close()
      }
    })
  }

  for (const [state, ends] of Object.entries(largeTextStates)) {
    it(`looks as recorded at 150 % text, ${state} state`, async () => {
      const page = await open(state, 'light', { textScale: 1.5 })
      try {
        await undoNamedChanges(page)
        const shots = await photographBothEnds(page, ends)
        for (const end of ends) {
          const diff = await differingPixels(
            page,
            shots[end],
            readFileSync(largeTextPath(state, end)),
          )
          assert.deepEqual(diff, { count: 0 }, end)
        }
      } finally {
        await page.close()
      }
    })
  }
})
