// What the Orca screen reader says while a person uses the real program by keyboard alone: the
// Tab walk round the card, both dialogs, the host's file dialog closing (cancelled and chosen), the
// digest's arrival, every copy, the check of a pasted fingerprint, the window activated again and
// the verdict on a time-stamp token picked in the host's file dialog (made by a TSA of the test's
// own, whose root alone the program trusts).
// Keys go in through XTEST (xdotool); the assertions read Orca's own debug log, which holds every
// utterance, and wait for the words rather than for a time. The cases follow one another as one
// person's session.
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { copyFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, it } from 'node:test'

import {
  answerFileDialog,
  programPath,
  removeDir,
  sha256sum,
  startXvfb,
  tempDir,
  testDisplay,
  windowNamed,
  xrun,
} from './lib/harness.mjs'
import { startScreenReader, waitForAccessible } from './lib/screen_reader.mjs'

const display = testDisplay(88)
let xvfb
let dataHome
let files
let tsa
let session
let program

const said = () => session.speech

// Orca itself sometimes stops running its loop on a loaded machine (its log ends after a focus
// event), which is no fault of ours. Orca logs every key it gets, so a lone Shift that brings no new
// line within a generous time tells a stuck Orca from a missing utterance.
class OrcaStuck extends Error {}

async function hear(expected, since) {
  try {
    return await said().waitFor(expected, { since })
  } catch (error) {
    const line = said().lineMark()
    xrun(display, 'xdotool', ['key', 'shift'])
    const alive = await said()
      .waitForLine(/./, { since: line, timeoutMs: 20000 })
      .then(() => true, () => false)
    throw alive ? error : new OrcaStuck(`Orca logged nothing for a key within 20 s after: ${error.message}`)
  }
}

// Presses a key and waits until Orca says something matching expected; resolves with all it said.
async function press(key, expected) {
  const mark = said().mark()
  xrun(display, 'xdotool', ['key', '--clearmodifiers', key])
  await hear(expected, mark)
  return said().since(mark)
}

// When the window has the keyboard back, GTK reports WebKit's own unnamed view as focused first
// (Orca says "grayed." for it unless a newer focus overtakes it in its queue); what Orca says last
// must be the page's control.
function focusLastOnTheControl(utterances) {
  const control = utterances.lastIndexOf('請選擇文件 push button.')
  const view = Math.max(utterances.lastIndexOf('grayed.'), utterances.lastIndexOf('Parvola frame.'))
  assert.ok(control > view, JSON.stringify(utterances))
}

async function startSession() {
  dataHome = tempDir()
  session = await startScreenReader({ display, dataHome })
  // The test's root is the only trusted one, never the machine's store.
  const trust = { SSL_CERT_FILE: join(tsa, 'root.pem'), SSL_CERT_DIR: tsa }
  program = spawn(programPath, [], { env: { ...session.env, ...trust }, stdio: 'ignore' })
  // The card's last control is in the accessible tree: the page is there to be walked.
  await waitForAccessible(session.env, { application: 'parvola', role: 'push button', name: '複製碼' })
  xrun(display, 'xdotool', ['windowactivate', '--sync', windowNamed(display, '^Parvola$')])
}

async function stopSession() {
  if (program && program.exitCode === null) {
    const gone = new Promise((resolve) => program.once('exit', resolve))
    program.kill('SIGTERM')
    await gone
  }
  await session?.stop()
  if (dataHome) removeDir(dataHome)
  dataHome = undefined
}

// The cases are one person's session, so after a stuck Orca the whole flow runs again, once, from a
// fresh Orca and program up to the case that was cut short.
const done = []
let restarted = false
function step(name, body) {
  it(name, async () => {
    try {
      await body()
    } catch (error) {
      if (!(error instanceof OrcaStuck) || restarted) throw error
      restarted = true
      process.stderr.write(`${error.message}\nOrca is stuck: starting Orca and Parvola again and replaying the session from its first case\n`)
      await stopSession()
      await startSession()
      for (const earlier of done) await earlier()
      await body()
    }
    done.push(body)
  })
}

before(async () => {
  if (!programPath) throw new Error('PARVOLA_PROGRAM is not set; run the tests through ctest')
  xvfb = await startXvfb(display)
  files = tempDir('parvola-e2e-speech-')
  tsa = tempDir('parvola-e2e-speech-tsa-')
  execFileSync('sh', [join(import.meta.dirname, '..', 'timestamp', 'make_fixtures.sh'), tsa])
  await startSession()
})

after(async () => {
  await stopSession()
  await xvfb?.stop()
  for (const dir of [files, tsa]) if (dir) removeDir(dir)
})

step('names every Tab stop round the card, with none unnamed between the last and the first', async () => {
  await press('Tab', '我已閱讀並同意 check box not checked')
  await press('Tab', '《免責聲明條款》 push button')
  await press('Tab', '請選擇文件 push button')
  await press('Tab', 'SHA-256 碼 read only entry')
  await press('Tab', '複製碼 push button')
  await press('Tab', '同時生成 SM3 碼 check box not checked')
  // Orca speaks each focus it hears; the first after the SM3 choice must be the agreement.
  const wrapped = await press('Tab', /check box|grayed|frame/)
  assert.match(wrapped[0], /^我已閱讀並同意 check box/)
  const back = await press('shift+Tab', /check box|grayed|frame/)
  assert.match(back[0], /^同時生成 SM3 碼 check box/)
  await press('Tab', '我已閱讀並同意 check box')
})

step('reads the terms and the notice as dialogs and says where the focus returns', async () => {
  await press('Tab', '《免責聲明條款》 push button')
  // The terms are the dialog's description: Orca reads them as it opens.
  const terms = await press('Return', '本服務平台')
  assert.match(terms.join(' '), /Parvola使用條款 dialog.*本服務平台/)
  await press('Escape', '《免責聲明條款》 push button')
  await press('Tab', '請選擇文件 push button')
  const notice = await press('Return', '確認 push button')
  assert.match(notice.join(' '), /alert 提醒\. 請勾選免責聲明條款 確認 push button/)
  await press('Return', '請選擇文件 push button')
})

step('says where the focus is when the file dialog closes, cancelled or with a file chosen', async () => {
  await press('shift+Tab', '《免責聲明條款》 push button')
  await press('shift+Tab', '我已閱讀並同意 check box not checked')
  await press('space', 'checked')
  await press('Tab', '《免責聲明條款》 push button')
  await press('Tab', '請選擇文件 push button')
  await press('Return', 'file chooser')
  focusLastOnTheControl(await press('Escape', '請選擇文件 push button'))

  // A name beyond ASCII is pasted into the dialog in one key, which Orca's key handling cannot
  // slow into the entry's completion.
  const file = join(files, '報告.pdf')
  writeFileSync(file, 'the bytes of a small report\n')
  await press('Return', 'file chooser')
  const mark = said().mark()
  await answerFileDialog(display, file)
  await hear('請選擇文件 push button', mark)
  await hear('notification 已生成 SHA-256 碼', mark)
  focusLastOnTheControl(said().since(mark))
})

step('says the digest field with its digest, and "已複製" on every copy', async () => {
  const digest = await sha256sum(join(files, '報告.pdf'))
  await press('Tab', '移除 報告.pdf')
  const field = await press('Tab', 'SHA-256 碼 read only entry')
  assert.ok(field.some((text) => text.includes(digest)), JSON.stringify(field))
  await press('Tab', '複製碼 push button')
  await press('Return', '已複製')
  assert.equal(xrun(display, 'xclip', ['-o', '-selection', 'clipboard']), digest)
  const again = await press('Return', '已複製')
  assert.deepEqual(again, ['notification 已複製.'])
})

step('says what the check of the pasted fingerprint found, and goes round to the first stop after the record', async () => {
  await press('Tab', '貼上比對 SHA-256 碼 push button')
  await press('Return', /notification .*相符/)
  // In the program the record's button follows, the time-stamp line, then the SM3 choice; the
  // first stop comes after.
  await press('Tab', '保存記錄 push button')
  await press('Tab', '核對時間戳 push button')
  await press('Tab', '保存時間戳請求 push button')
  await press('Tab', '同時生成 SM3 碼 check box not checked')
  const wrapped = await press('Tab', /check box|grayed|frame/)
  assert.match(wrapped[0], /^我已閱讀並同意 check box checked/)
})

step('says the focused control again when the window is active again', async () => {
  // Another GTK window (Debian's python3 has GTK's introspection, Orca needs it) takes the focus.
  const window = "w = Gtk.Window(title='elsewhere'); w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()"
  const script = `import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; ${window}`
  const other = spawn('/usr/bin/python3', ['-c', script], { env: session.env, stdio: 'ignore' })
  try {
    const elsewhere = windowNamed(display, '^elsewhere$')
    xrun(display, 'xdotool', ['windowactivate', '--sync', elsewhere])
    await hear('elsewhere frame', 0)
    const mark = said().mark()
    xrun(display, 'xdotool', ['windowactivate', '--sync', windowNamed(display, '^Parvola$')])
    await hear('我已閱讀並同意 check box checked', mark)
    const back = said().since(mark)
    assert.ok(back.lastIndexOf('我已閱讀並同意 check box checked.') > back.lastIndexOf('Parvola frame.'), JSON.stringify(back))
  } finally {
    other.kill()
  }
})

// Under Orca, GTK's dialog now and then lets the Return after a typed path go by (seen with the
// second token: the dialog still open 15 s later, the path whole in its entry). A person presses
// Return again; so does this, once, and says so, only while the dialog is still there.
async function returnAgainIfStillOpen(mark) {
  try {
    await said().waitFor('核對時間戳 push button', { since: mark, timeoutMs: 10000 })
    return
  } catch {}
  let dialog
  try {
    dialog = xrun(display, 'xdotool', ['search', '--onlyvisible', '--name', '^請選擇文件$']).trim().split('\n')[0]
  } catch {
    return
  }
  process.stderr.write('the file dialog was still open 10 s after Return: pressing Return again\n')
  xrun(display, 'xdotool', ['windowfocus', '--sync', dialog])
  xrun(display, 'xdotool', ['key', 'Return'])
}

step('says the verdict on a time-stamp token picked in the file dialog, for this file or another', async () => {
  // The test's TSA answers a request for the listed file, as a service would.
  const openssl = (...args) => execFileSync('openssl', args, { cwd: tsa, stdio: 'pipe' })
  const request = join(tsa, 'report.tsq')
  const token = join(files, 'report.tsr')
  openssl('ts', '-query', '-data', join(files, '報告.pdf'), '-sha256', '-cert', '-out', request)
  openssl('ts', '-reply', '-config', 'ts.cnf', '-section', 'v2', '-queryfile', request, '-out', token)
  // From the agreement back past the SM3 choice and the request to the token's control.
  await press('shift+Tab', '同時生成 SM3 碼 check box')
  await press('shift+Tab', '保存時間戳請求 push button')
  await press('shift+Tab', '核對時間戳 push button')
  // Another file's token, beside the first under a name no other file there begins with: in the
  // TSA's folder the dialog's completion offers other.bin, other.tsq, other.tst and more.
  const othersToken = join(files, 'elsewhere.tsr')
  copyFileSync(join(tsa, 'other.tsr'), othersToken)
  for (const [picked, verdict] of [
    [token, /^notification 相符：\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\.$/],
    [othersToken, /^notification 不相符：時間戳記的不是此文件（\d{4}-/],
  ]) {
    await press('Return', 'file chooser')
    const mark = said().mark()
    await answerFileDialog(display, picked)
    await returnAgainIfStillOpen(mark)
    await hear('核對時間戳 push button', mark)
    const heard = await hear(/notification .*相符/, mark)
    console.log(`# heard: ${heard}`)
    assert.match(heard, verdict)
  }
})
