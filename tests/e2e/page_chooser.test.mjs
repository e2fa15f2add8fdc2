// Choosing files the way a person does: a real click on the choose area, then the keyboard in the
// host's GTK file dialog (Ctrl+L, the path, Return). Awkward names must give exactly what sha256sum
// prints; a file that cannot be read must give the notice and no digest; every new choice, drops
// included, replaces the one before it, and the field never shows another file's digest.
import assert from 'node:assert/strict'
import { execFile, execFileSync, spawn } from 'node:child_process'
import { createHash } from 'node:crypto'
import { mkdirSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'

import {
  answerFileDialog,
  baseEnv,
  dragFiles,
  programPath,
  removeDir,
  sha256sum,
  tempDir,
  windowNamed,
  xrun,
} from './lib/harness.mjs'
import { keepConsoleLines, readCard } from './lib/card.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(81, { files: 'parvola-e2e-chooser-' })
const { display, files, host } = program
const kUnreadable = '無法讀取該文件'
// Centres of the card's controls in window coordinates, measured once in the test host; the
// shipped program lays out the same page in the same window.
let spots

const xdotool = (...args) => xrun(display, 'xdotool', args.map(String))

function clickAt(window, [x, y]) {
  xdotool('mousemove', '--window', window, x, y)
  xdotool('click', '1')
}

program.onReady(async () => {
  const centre = (selector) => `
    const box = document.querySelector('${selector}').getBoundingClientRect()
    return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]`
  const card = await host.evaluate(`
    const box = document.querySelector('.content').getBoundingClientRect()
    return [Math.round(box.x + 4), Math.round(box.y + 4)]`)
  spots = {
    card,
    area: await host.evaluate(centre('.fileUpload')),
    agree: await host.evaluate(centre('#modeYes')),
  }
  // The copy button moves down once a file is listed, so it is measured with one listed.
  await host.evaluate(`document.getElementById('modeYes').click()`)
  await host.chooseFiles([place('measure', 'measure.pdf', '')])
  await host.evaluate(`document.querySelector('.fileUpload').click()`)
  await host.until(`return document.querySelector('.filesListStyle') !== null`)
  spots.copy = await host.evaluate(centre('.copyCode button'))
  await host.evaluate(`
    document.querySelector('.btnRemove').click()
    document.getElementById('modeYes').click()`)
  await keepConsoleLines(host)
  clickAt(windowNamed(display, '^Parvola$'), spots.agree)
  await host.until(`return document.getElementById('modeYes').checked`)
})

const card = () => readCard(host, ['list', 'field', 'notice', 'digestLines'])

// After each case: a dialog left open by a failed case is cancelled, the card is cleared.
afterEach(async () => {
  let stray = ''
  try {
    stray = xdotool('search', '--onlyvisible', '--name', '^請選擇文件$').trim().split('\n')[0]
  } catch {}
  if (stray) {
    xdotool('windowfocus', '--sync', stray)
    xdotool('key', 'Escape')
    await sleep(300)
  }
  // The shipped program's case has closed the test host's.
  if (!program.running) return
  await host.evaluate(`
    document.querySelector('.btnBtom')?.click()
    document.querySelector('.btnRemove')?.click()
    window.consoleLines = []`)
})

// Clicks the choose area for real and waits for the host's dialog.
async function openDialog() {
  const opened = host.events.length
  clickAt(windowNamed(display, '^Parvola$'), spots.area)
  await host.waitFor('file-chooser-dialog', (event) => host.events.indexOf(event) >= opened)
}

// Clicks the choose area for real and answers the dialog that opens with this path.
async function chooseInDialog(path) {
  await openDialog()
  await answerFileDialog(display, path)
}

// Presses Escape in the open dialog, as a person cancels it.
async function cancelDialog() {
  const dialog = windowNamed(display, '^請選擇文件$')
  await sleep(700)
  xdotool('windowfocus', '--sync', dialog)
  xdotool('key', 'Escape')
}

const fieldIs = (digest, timeoutMs = 20000) =>
  host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digest)}`, timeoutMs)

// A fresh folder for every case, so that no other name in it can complete the typed one.
function place(folder, name, content) {
  const dir = join(files, String(Math.random()).slice(2), folder)
  mkdirSync(dir, { recursive: true })
  const path = join(dir, name)
  writeFileSync(path, content)
  return path
}

describe('the real file dialog', () => {
  for (const [title, folder, name, content] of [
    ['percent escapes in the name and its folder', 'x%41y', 'a%20b.pdf', 'not empty\n'],
    ['an escape that decodes to a slash', 'f', 'half%2Fhalf.jpg', 'slash'],
    ['"#" and "?"', 'q#?', '#1 report?.docx', 'hash and question'],
    ['spaces and Chinese characters', '資料 夾', '季度 報告.pdf', '季度'],
    ['a leading dot', '.cache', '.hidden.pdf', 'dot'],
    ['an accepted type the dialog does not list', 'z', 'bundle%25.zip', Buffer.alloc(70000, 3)],
    ['quotes, a backslash and a lone percent sign', "it's \\ \"q\"", '100% "final" \\ v2.pdf', 'quoted'],
    ['a combining accent and a character beyond the BMP', 'e\u0301', 'cafe\u0301 \u{1F4C4}.docx', 'emoji'],
    ['JSON and script look-alikes', '<script>', '"},{"run":1}.pdf', 'json'],
  ]) {
    it(`gives the sha256sum of a file with ${title}`, async () => {
      const path = place(folder, name, content)
      await chooseInDialog(path)
      const digest = await host.until(`return document.getElementById('hashValue').value`, 20000)
      assert.equal(digest, await sha256sum(path))
      assert.deepEqual(await card(), { list: [name], field: digest, notice: null, digestLines: 1 })
    })
  }

  it('gives the sha256sum of the file a symbolic link points to, under the link’s name', async () => {
    const target = place('real', 'target.zip', 'the linked bytes')
    const link = join(files, 'link%20me.pdf')
    symlinkSync(target, link)
    await chooseInDialog(link)
    const digest = await host.until(`return document.getElementById('hashValue').value`, 20000)
    assert.equal(digest, await sha256sum(target))
    assert.deepEqual((await card()).list, ['link%20me.pdf'])
  })

  it('cancels without a change when a folder is typed, which the dialog opens instead', async () => {
    const listed = place('kept', 'kept.pdf', 'kept bytes')
    await chooseInDialog(listed)
    const kept = await sha256sum(listed)
    await fieldIs(kept)
    const dir = join(files, 'folder.pdf')
    mkdirSync(dir)
    await chooseInDialog(dir)
    await sleep(500)
    xdotool('key', 'Escape')
    await sleep(800)
    assert.deepEqual(await card(), { list: ['kept.pdf'], field: kept, notice: null, digestLines: 1 })
    // The dialog opens again after the cancel.
    const after = place('after', 'after.pdf', 'after the cancel')
    await chooseInDialog(after)
    await fieldIs(await sha256sum(after))
  })

  it('answers a second request while the dialog is open with null, and one without the key not at all', async () => {
    await openDialog()
    const answer = await host.evaluate(`return await window.__PARVOLA__.invoke('__chooseFile', { accept: '.pdf' })`)
    assert.equal(answer, null)
    await cancelDialog()
    await sleep(800)
    const shown = host.events.length
    await host.evaluate(`
      window.webkit.messageHandlers.parvola.postMessage(
        JSON.stringify({ key: 'not the key', id: 1, cmd: '__chooseFile', args: { accept: '.pdf' } }))`)
    await sleep(1500)
    assert.ok(!host.events.slice(shown).some(({ event }) => event === 'file-chooser-dialog'), 'a dialog opened')
    assert.deepEqual(await card(), { list: [], field: '', notice: null, digestLines: 0 })
  })

  it('gives the new digest of a file chosen again after it was edited', async () => {
    const path = place('edited', 'edited.pdf', 'first version')
    await chooseInDialog(path)
    await fieldIs(await sha256sum(path))
    writeFileSync(path, 'second version, longer')
    await chooseInDialog(path)
    const second = await sha256sum(path)
    await fieldIs(second)
    assert.deepEqual(await card(), { list: ['edited.pdf'], field: second, notice: null, digestLines: 2 })
  })
})

describe('what the host cannot read', () => {
  // Answers as the dialog would (the dialog itself does not return these); the host's run of each
  // fails at once, so the name is listed with the notice and no digest.
  const cases = [
    ['a folder', (path) => mkdirSync(path)],
    ['a pipe, whose read would never end', (path) => void execFileSync('mkfifo', [path])],
    ['a device that never ends', (path) => symlinkSync('/dev/zero', path)],
    ['a file that is missing', () => {}],
  ]
  for (const [title, make] of cases) {
    it(`gives the notice and no digest for ${title}`, async () => {
      await chooseInDialog(place('first', 'first.pdf', 'earlier'))
      await host.until(`return document.getElementById('hashValue').value`, 20000)
      const name = `${String(Math.random()).slice(2)}.pdf`
      const path = join(files, name)
      make(path)
      await host.chooseFiles([path])
      await host.evaluate(`document.querySelector('.fileUpload').click()`)
      await host.until(`return document.querySelector('.modal-content p')?.textContent`, 20000)
      assert.deepEqual(await card(), { list: [name], field: '', notice: kUnreadable, digestLines: 1 })
    })
  }
})

describe('choices that replace each other', () => {
  // Records the card after every shell event the page hears, once the page has handled it.
  before(() =>
    host.evaluate(`
      window.cardSeen = []
      const seen = (event) => setTimeout(() => window.cardSeen.push({
        event,
        list: [...document.querySelectorAll('.uploadedFiles')].map((name) => name.firstChild.textContent),
        field: document.getElementById('hashValue').value,
      }), 0)
      for (const name of ['digest-started', 'digest-progress', 'digest-finished', 'digest-failed', 'file-drop-choice']) {
        window.__PARVOLA__.listen('parvola://' + name, ({ event, payload }) => seen(event.slice(10) + ' ' + payload.run))
      }`),
  )

  it('never shows the first of two look-alike files’ digest beside the second', async () => {
    // The same name, size and modification time in two folders; only the bytes differ, and the
    // first is still being read when the second is chosen.
    const first = place('one', 'look-alike.zip', '')
    const second = place('two', 'look-alike.zip', '')
    await promisify(execFile)('truncate', ['-s', '3G', first, second])
    writeFileSync(second, 'B', { flag: 'r+' })
    const when = new Date(Math.floor(Date.now() / 1000) * 1000)
    for (const path of [first, second]) utimesSync(path, when, when)
    const [firstDigest, secondDigest] = await Promise.all([sha256sum(first), sha256sum(second)])
    await host.evaluate('window.cardSeen.length = 0')
    await chooseInDialog(first)
    await host.until(`return window.cardSeen.some(({ event }) => event.startsWith('digest-started'))`)
    await host.chooseFiles([second])
    await host.evaluate(`document.querySelector('.fileUpload').click()`)
    await fieldIs(secondDigest, 60000)
    const seen = await host.evaluate('return window.cardSeen')
    const secondRun = seen.filter(({ event }) => event.startsWith('digest-started')).at(-1).event.split(' ')[1]
    const fromSecond = seen.findIndex(({ event }) => event === `digest-started ${secondRun}`)
    assert.ok(seen.some(({ event }) => event.startsWith('digest-failed')), 'the first run was replaced')
    for (const state of seen.slice(fromSecond)) {
      assert.notEqual(state.field, firstDigest, JSON.stringify(state))
      assert.ok(['', secondDigest].includes(state.field), JSON.stringify(state))
    }
    assert.deepEqual((await card()).list, ['look-alike.zip'])
  })

  it('takes a drop while the dialog is open, and keeps it when the dialog is cancelled', async () => {
    const dropped = place('dropped', 'dropped.pdf', 'dropped while the dialog is open')
    await openDialog()
    const dialog = windowNamed(display, '^請選擇文件$')
    // Out of the way of the window's middle, where the drag ends.
    xdotool('windowmove', dialog, 700, 600)
    await sleep(500)
    await dragFiles(host, display, [dropped])
    await fieldIs(await sha256sum(dropped))
    await cancelDialog()
    await sleep(800)
    assert.deepEqual(await card(), {
      list: ['dropped.pdf'],
      field: await sha256sum(dropped),
      notice: null,
      digestLines: 1,
    })
  })

  it('replaces a drop made while the dialog is open with the file then chosen there', async () => {
    const dropped = place('dropped', 'dropped.pdf', 'dropped first')
    const chosen = place('chosen', 'chosen.pdf', 'chosen after the drop')
    await openDialog()
    xdotool('windowmove', windowNamed(display, '^請選擇文件$'), 700, 600)
    await sleep(500)
    await dragFiles(host, display, [dropped])
    await fieldIs(await sha256sum(dropped))
    await answerFileDialog(display, chosen)
    await fieldIs(await sha256sum(chosen))
    assert.deepEqual((await card()).list, ['chosen.pdf'])
  })
})

describe('a file that changes just after it is chosen', () => {
  // The host may read the file before the first change lands (its digest is then that of the
  // file as chosen) or after the last; what must never show is a digest of bytes the file never
  // held as a whole, such as the first bytes of a later version.
  it('shows the digest of one whole version of it or the notice, never a mix of versions', async () => {
    for (let round = 0; round < 3; round++) {
      let content = 'start'
      const path = place('growing', 'growing.pdf', content)
      const versions = [await sha256sum(path)]
      await host.chooseFiles([path])
      await host.evaluate(`document.querySelector('.fileUpload').click()`)
      // Each new version is longer and starts differently, so the first bytes of one are never
      // another whole version.
      for (let i = 1; i <= 3; i++) {
        content = `${i}tart${' more'.repeat(i)}`
        writeFileSync(path, content)
        versions.push(`0x${createHash('sha256').update(content).digest('hex')}`)
        await sleep(100)
      }
      assert.equal(versions.at(-1), await sha256sum(path), 'the test knows every version')
      const outcome = await host.until(`
        const notice = document.querySelector('.modal-content p')?.textContent
        const field = document.getElementById('hashValue').value
        return (notice || field) && { notice: notice ?? null, field }`, 20000)
      if (outcome.notice === null) {
        assert.ok(versions.includes(outcome.field), `round ${round}: ${outcome.field}`)
      } else {
        assert.deepEqual(outcome, { notice: kUnreadable, field: '' }, `round ${round}`)
      }
      await host.evaluate(`
        document.querySelector('.btnBtom')?.click()
        document.querySelector('.btnRemove')?.click()`)
    }
  })
})

describe('the shipped program', { skip: !programPath && 'PARVOLA_PROGRAM is not set' }, () => {
  it('copies the sha256sum of a percent-escaped name chosen in its dialog', async () => {
    await program.close()
    const path = place('p%41th', 'final%20cut.pdf', 'shipped bytes\n')
    const home = tempDir()
    const shipped = spawn(programPath, [], { env: baseEnv(display, home), stdio: 'ignore' })
    const exited = new Promise((resolve) => shipped.once('exit', resolve))
    try {
      const window = windowNamed(display, '^Parvola$')
      // The page is there once the card's grey shows where the host showed it.
      const [x, y] = spots.card
      const pixel = () =>
        xrun(display, 'import', ['-window', window, '-crop', `1x1+${x}+${y}`, 'txt:-']).includes('#F5F5F5')
      for (let i = 0; i < 100 && !pixel(); i++) await sleep(200)
      clickAt(window, spots.agree)
      await sleep(300)
      clickAt(window, spots.area)
      await answerFileDialog(display, path)
      const expected = await sha256sum(path)
      let copied = ''
      for (let i = 0; i < 100 && copied !== expected; i++) {
        await sleep(200)
        clickAt(window, spots.copy)
        try {
          copied = xrun(display, 'xclip', ['-o', '-selection', 'clipboard'])
        } catch {
          copied = ''
        }
      }
      assert.equal(copied, expected)
    } finally {
      shipped.kill('SIGTERM')
      await exited
      // WebKit's processes leave shortly after the program.
      await sleep(1500)
      removeDir(home)
    }
  })
})
