// The card as a mouse user sees it, state by state: each state is reached with real mouse clicks
// and the real file chooser, and photographed at 800 x 600. The fixtures in look/ hold the pixels
// that these states must keep.
import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { utimesSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

export const lookDir = fileURLToPath(new URL('./look/', import.meta.url))
export const schemes = ['light', 'dark']

// The digest run is held where the test wants it: the page's timers wait until the test lets them
// run, and the digest worker's answers wait until released. Progress comes only from the test, so
// the bar always shows the same share.
function holdTheRun() {
  const [realSetTimeout, realClearTimeout] = [window.setTimeout, window.clearTimeout]
  const timers = new Map()
  let nextTimer = 1
  window.setTimeout = (callback, _ms, ...args) => {
    timers.set(nextTimer, () => callback(...args))
    return nextTimer++
  }
  window.clearTimeout = (id) => timers.delete(id)
  const held = []
  let handler = null
  const PageWorker = window.Worker
  window.Worker = class extends PageWorker {
    set onmessage(listener) {
      handler = (event) => listener.call(this, event)
      super.onmessage = (event) => {
        if (event.data?.kind !== 'progress') held.push(event)
      }
    }
  }
  window.__look = {
    // Gives the page its own timers back, for tools that need them (axe-core).
    realTimers() {
      window.setTimeout = realSetTimeout
      window.clearTimeout = realClearTimeout
    },
    runTimers() {
      const due = [...timers.values()]
      timers.clear()
      for (const run of due) run()
    },
    progress: (done, total) => handler?.({ data: { kind: 'progress', done, total } }),
    release() {
      for (const event of held.splice(0)) handler?.(event)
    },
    heldAnswers: () => held.length,
  }
}

const kFileName = '季度 報告.pdf'
const kFileBytes = Buffer.from('Parvola look fixture\n')
export const lookDigest = `0x${createHash('sha256').update(kFileBytes).digest('hex')}`

async function listFile(page, scratch) {
  const path = join(scratch, kFileName)
  writeFileSync(path, kFileBytes)
  utimesSync(path, 1_700_000_000, 1_700_000_000)
  await page.click('#modeYes')
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.fileUpload')])
  await chooser.setFiles(path)
  await page.waitForSelector('.filesListStyle')
  await page.waitForFunction(() => window.__look.heldAnswers() > 0)
}

// Each state: how to reach it from a freshly loaded page.
export const states = {
  async start() {},
  async listed(page, scratch) {
    await listFile(page, scratch)
  },
  async progress(page, scratch) {
    await listFile(page, scratch)
    await page.evaluate(() => {
      window.__look.progress(8, 20)
      window.__look.runTimers()
    })
    await page.waitForSelector('.digestProgress')
  },
  async digest(page, scratch) {
    await listFile(page, scratch)
    await page.evaluate(() => window.__look.release())
    await page.waitForFunction(() => document.getElementById('hashValue').value !== '')
  },
  // A fingerprint on the clipboard, pasted and compared: the same one, and one that differs from
  // digit 19 on.
  async matches(page, scratch) {
    await states.digest(page, scratch)
    await compareFromClipboard(page, lookDigest.toUpperCase().replace('0X', ''))
  },
  async differs(page, scratch) {
    await states.digest(page, scratch)
    await compareFromClipboard(page, `${lookDigest.slice(0, 20)}0${lookDigest.slice(21)}`)
  },
  async notice(page) {
    await page.click('.fileUpload')
    await page.waitForSelector('.modal-content h3')
  },
  async terms(page) {
    await page.click('text=《免責聲明條款》')
    await page.waitForSelector('.modal-content h1')
  },
}

// Pasted with Ctrl+V, so that no control changes its look on the way (the paste control's own
// click is the keyboard suite's).
async function compareFromClipboard(page, text) {
  await page.evaluate((value) => navigator.clipboard.writeText(value), text)
  await page.keyboard.press('Control+V')
  await page.waitForSelector('.checkAnswer')
}

// The changes a mouse user may see: the glyph forms that the page's language brings, the darker
// grey of " 幫助 ", which now reads at 4.5:1, and what the SM3 choice adds below the card (the
// choice itself, last in the row below the card, and after a mismatch the hint that the paste may
// be an SM3 fingerprint). All are put back as the pictures have them, after checking that they are
// there, so that everything else must match to the pixel.
export async function undoNamedChanges(page) {
  const help = '.title > :last-child'
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-Hant')
  assert.equal(await page.$eval(help, (el) => getComputedStyle(el).color), 'rgb(112, 112, 112)')
  const sm3 = await page.evaluate(() => {
    const choice = document.querySelector('.sm3Choice')
    const row = choice?.parentElement
    return {
      label: choice?.textContent.trim(),
      belowCard: choice
        ? choice.getBoundingClientRect().top >=
          document.querySelector('.content').getBoundingClientRect().bottom
        : false,
      last: row?.lastElementChild === choice,
      hint: document.querySelector('.sm3Hint')?.textContent ?? null,
    }
  })
  assert.deepEqual(
    { label: sm3.label, belowCard: sm3.belowCard, last: sm3.last },
    { label: '同時生成 SM3 碼', belowCard: true, last: true },
  )
  if (sm3.hint !== null) assert.match(sm3.hint, /^若為 SM3 碼/)
  await page.evaluate((selector) => {
    document.documentElement.lang = 'en'
    document.querySelector(selector).style.color = '#ABABAB'
    for (const added of document.querySelectorAll('.sm3Choice, .sm3Hint'))
      added.style.display = 'none'
  }, help)
}

/**
 * Opens the page in the given scheme with the run held, ready for a state of `states`. contrast
 * 'more' is what WebKitGTK reports under GTK's HighContrast themes.
 */
export async function openLookPage(
  context,
  origin,
  scheme,
  { contrast = 'no-preference', sm3 = false } = {},
) {
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin })
  const page = await context.newPage()
  // Choosers are caught only once something listens; listening from the start leaves no race.
  page.on('filechooser', () => {})
  await page.addInitScript(holdTheRun)
  // The SM3 choice as a user left it at an earlier start; the browser keeps it between pages.
  await page.addInitScript((on) => localStorage.setItem('parvola.makeSm3', on ? 'on' : 'off'), sm3)
  await page.emulateMedia({ colorScheme: scheme, contrast })
  await page.goto(`${origin}/`)
  await page.waitForSelector('.content')
  return page
}

/** The viewport once the pointer has left the card, so no hover shows. */
export async function photograph(page) {
  await page.mouse.move(2, 2)
  // Two frames, so any style change from the last click has been painted.
  await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
  )
  return page.screenshot({ type: 'png' })
}

// The dialogs look the same in either scheme and the terms box hides the card, so the terms are one
// picture for both.
export const fixturePath = (state, scheme) =>
  join(lookDir, state === 'terms' ? 'terms.png' : `${state}-${scheme}.png`)

// At 150 % text the card with a digest is taller than the window: it is photographed at the top
// and scrolled to its end, in the light scheme; the dialogs, which fit, at the top only.
export const largeTextStates = {
  digest: ['top', 'end'],
  differs: ['top', 'end'],
  notice: ['top'],
  terms: ['top'],
}
export const largeTextPath = (state, end) => join(lookDir, `${state}-150-${end}.png`)

/** The window at the top of the page and, where the page is taller, scrolled to its end. */
export async function photographBothEnds(page, ends) {
  const scrollTo = (y) =>
    page.evaluate(async (to) => {
      document.scrollingElement.scrollTop = to
      await new Promise((resolve) => requestAnimationFrame(resolve))
      return document.scrollingElement.scrollTop
    }, y)
  assert.equal(await scrollTo(0), 0)
  const shots = { top: await photograph(page) }
  if (ends.includes('end')) {
    assert.ok((await scrollTo(100000)) > 0, 'the page is taller than the window')
    shots.end = await photograph(page)
    await scrollTo(0)
  }
  return shots
}
