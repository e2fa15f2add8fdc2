// The card by keyboard alone in the real program: real key presses through XTEST, the real GTK
// file dialog, the copy read back from the X clipboard. Every focus step must show a ring, and a
// control the mouse pressed none, found in the window's pixels rather than by asking the page.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { answerFileDialog, sha256sum, windowNamed, xrun } from './lib/harness.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(85, { files: 'parvola-e2e-keys-' })
const { display, files, host } = program
let window

const xdotool = (...args) => xrun(display, 'xdotool', args.map(String))

program.onReady(async () => {
  window = windowNamed(display, '^Parvola$')
})

// The window's pixels as { width, height, rgb }.
function capture() {
  const result = spawnSync('import', ['-window', window, '-depth', '8', 'ppm:-'], {
    env: { PATH: process.env.PATH, DISPLAY: `:${display}` },
    maxBuffer: 1 << 24,
    timeout: 10000,
  })
  if (result.status !== 0) throw new Error(`import: ${result.stderr}`)
  const header = result.stdout.subarray(0, 40).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/)
  const [width, height] = [Number(header[1]), Number(header[2])]
  return { width, height, rgb: result.stdout.subarray(header[0].length) }
}

// The ring: a 2 px line of #084CBB, 2 px outside the element. Along the middle half of each side,
// the pixels 1 to 6 px outside the element must show that blue where the picture before did not.
// Where that blue was there already (the digest field's right side lies on the blue copy button)
// the ring cannot be told apart; a side with too few such pixels is not judged.
function ringSides(before, after, box) {
  const blue = (shot, x, y) => {
    const i = (y * shot.width + x) * 3
    const [r, g, b] = shot.rgb.subarray(i, i + 3)
    return Math.abs(r - 8) + Math.abs(g - 76) + Math.abs(b - 187) < 60
  }
  const left = Math.round(box.left)
  const top = Math.round(box.top)
  const right = Math.round(box.right) - 1
  const bottom = Math.round(box.bottom) - 1
  const sides = {
    top: (t, d) => [Math.round(left + (right - left) * t), top - d],
    bottom: (t, d) => [Math.round(left + (right - left) * t), bottom + d],
    left: (t, d) => [left - d, Math.round(top + (bottom - top) * t)],
    right: (t, d) => [right + d, Math.round(top + (bottom - top) * t)],
  }
  const judged = { ringed: [], bare: [] }
  for (const [side, at] of Object.entries(sides)) {
    let [ringed, visible] = [0, 0]
    const samples = 12
    for (let s = 0; s < samples; s++) {
      const t = 0.25 + (0.5 * s) / (samples - 1)
      const band = [1, 2, 3, 4, 5, 6].map((d) => at(t, d))
      if (band.every(([x, y]) => blue(before, x, y))) continue
      visible++
      if (band.some(([x, y]) => blue(after, x, y) && !blue(before, x, y))) ringed++
    }
    if (visible < samples / 2) continue
    if (ringed >= visible * 0.75) judged.ringed.push(side)
    else judged.bare.push(`${side} ${ringed}/${visible}`)
  }
  return judged
}

// What keeps the ring from showing around the element: [] when at least three sides show it.
function ringAround(before, after, box) {
  const { ringed, bare } = ringSides(before, after, box)
  if (bare.length === 0 && ringed.length >= 3) return []
  return bare.length > 0 ? bare : [`only ${ringed.length} sides could be judged`]
}

// Where the controls lie: layout only, asked of the page; the focus is judged from the pixels.
const boxOf = (selector) =>
  host.evaluate(`return document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect().toJSON()`)

let last
// Presses a key and waits until the ring shows around the element.
async function keyTo(key, selector) {
  const before = last ?? capture()
  xdotool('key', '--clearmodifiers', key)
  const box = await boxOf(selector)
  let missing
  for (let i = 0; i < 30; i++) {
    await sleep(150)
    last = capture()
    missing = ringAround(before, last, box)
    if (missing.length === 0) return
  }
  assert.fail(`no ring around ${selector} after ${key}: ${missing.join(', ')}`)
}

// Waits for the GTK dialog that the page's chooser opens, answers it by keyboard, and gives the
// keyboard back to the program's window, as a window manager does when a dialog closes.
async function answerChooser(path, opened) {
  await host.waitFor('file-chooser-dialog', (event) => host.events.indexOf(event) >= opened)
  await answerFileDialog(display, path)
  for (let i = 0; i < 50; i++) {
    try {
      xdotool('search', '--onlyvisible', '--name', '^請選擇文件$')
    } catch {
      break // xdotool fails once no such window is left
    }
    await sleep(100)
  }
  xdotool('windowfocus', '--sync', window)
  last = capture()
}

function fixture(name, content) {
  const dir = join(files, String(Math.random()).slice(2))
  mkdirSync(dir)
  const path = join(dir, name)
  writeFileSync(path, content)
  return path
}

const notice = () => host.evaluate(`return document.querySelector('[role="alertdialog"] p')?.textContent ?? null`)

describe('the card by keyboard alone', () => {
  it('ticks the agreement, chooses a file in the real dialog and copies its sha256sum', async () => {
    xdotool('windowfocus', '--sync', window)
    await sleep(300)
    await keyTo('Tab', '#modeYes')
    xdotool('key', 'space')
    await host.until(`return document.getElementById('modeYes').checked`)
    last = capture()
    await keyTo('Tab', '.agreement [role="button"]')
    const unringed = last
    await keyTo('Tab', '.fileUpload')
    const path = fixture('季度 報告.pdf', 'chosen by keyboard\n')
    const opened = host.events.length
    xdotool('key', 'Return')
    await answerChooser(path, opened)
    const expected = await sha256sum(path)
    await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(expected)}`, 20000)
    // The dialog closed by keyboard gives the choose area its ring back.
    await sleep(300)
    last = capture()
    assert.deepEqual(ringAround(unringed, last, await boxOf('.fileUpload')), [])
    await keyTo('Tab', '.btnRemove')
    await keyTo('Tab', '#hashValue')
    await keyTo('Tab', '.copyCode button')
    xdotool('key', 'Return')
    let copied = ''
    for (let i = 0; i < 50 && copied !== expected; i++) {
      await sleep(100)
      try {
        copied = xrun(display, 'xclip', ['-o', '-selection', 'clipboard'])
      } catch {
        copied = ''
      }
    }
    assert.equal(copied, expected)
  })

  it('gives the refusal notice the focus and closes it with Escape or Enter', async () => {
    // The choose area again, three stops back from the copy button.
    // Off the button, whose colour under the pointer would hide the digest field's ring.
    xdotool('mousemove', '--window', window, 1, 1)
    await sleep(200)
    last = capture()
    await keyTo('shift+Tab', '#hashValue')
    await keyTo('shift+Tab', '.btnRemove')
    await keyTo('shift+Tab', '.fileUpload')
    const opened = host.events.length
    const beforeNotice = last
    xdotool('key', 'Return')
    await answerChooser(fixture('setup.exe', 'not a document'), opened)
    await host.until(`return document.querySelector('[role="alertdialog"]') !== null`)
    assert.equal(await notice(), '暫不支持該文件類型')
    // The notice, ring and all, may be painted before the dialog's window is gone, so its ring is
    // judged against the card as it was before the dialog opened.
    last = beforeNotice
    await keyTo('Tab', '.btnBtom')
    await keyTo('Escape', '.fileUpload')
    assert.equal(await notice(), null)

    // Untick the agreement, and the choose area answers with the other notice.
    await keyTo('shift+Tab', '.agreement [role="button"]')
    await keyTo('shift+Tab', '#modeYes')
    xdotool('key', 'space')
    await host.until(`return !document.getElementById('modeYes').checked`)
    last = capture()
    await keyTo('Tab', '.agreement [role="button"]')
    await keyTo('Tab', '.fileUpload')
    await keyTo('Return', '.btnBtom')
    assert.equal(await notice(), '請勾選免責聲明條款')
    await keyTo('Return', '.fileUpload')
    assert.equal(await notice(), null)
  })
})

// A real button press at the element's middle, as a person clicks.
async function clickOn(selector) {
  const box = await boxOf(selector)
  const [x, y] = [(box.left + box.right) / 2, (box.top + box.bottom) / 2].map(Math.round)
  xdotool('mousemove', '--window', window, x, y)
  xdotool('click', '1')
}

describe('the ring after the mouse', () => {
  // The copy lends the focus to a text area of its own, and a browser rings what it gets back.
  it('shows none on the copy button a click pressed after a start, and shows it by keyboard', async () => {
    await program.launch()
    window = windowNamed(display, '^Parvola$')
    await clickOn('#modeYes')
    await host.until(`return document.getElementById('modeYes').checked`)
    const path = fixture('報告.pdf', 'chosen by the mouse\n')
    const opened = host.events.length
    await clickOn('.fileUpload')
    await answerChooser(path, opened)
    const expected = await sha256sum(path)
    await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(expected)}`, 20000)
    await sleep(300)
    const before = capture()
    const button = '.copyCode button'
    await clickOn(button)
    await host.until(`return document.querySelector('.copyCode button').textContent.trim() === '已複製'`)
    const box = await boxOf(button)
    for (let i = 0; i < 5; i++) {
      await sleep(200)
      const { ringed, bare } = ringSides(before, capture(), box)
      assert.deepEqual(ringed, [], 'a ring around the copy button after a click')
      assert.ok(bare.length >= 3, `too few sides of the copy button to judge: ${bare.join(', ')}`)
    }

    // Off the button, whose colour under the pointer would hide the digest field's ring.
    xdotool('mousemove', '--window', window, 1, 1)
    await sleep(200)
    last = capture()
    await keyTo('shift+Tab', '#hashValue')
    await keyTo('Tab', button)
    // Copied by the keyboard, the button keeps its ring.
    xdotool('key', 'Return')
    await sleep(600)
    assert.deepEqual(ringAround(before, capture(), box), [])
  })
})
