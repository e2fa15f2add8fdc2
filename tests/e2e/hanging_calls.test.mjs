// A share that stops answering after the file was read (tests/support/hanging_fs.c): its stat, the
// creation of a record or the record's write never answer. The window keeps answering, copy and
// save say so after a bounded wait (about 3 s for the file's stat, 5 s for the record's write),
// and closing the window ends the program within 2 s with status 0. A share that is full takes
// neither a record nor a time-stamp request, and keeps nothing of either.
import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { Host, removeDir, startXvfb, tempDir, testDisplay } from './lib/harness.mjs'

const display = testDisplay(90)
const kContent = 'bytes on a share that stops answering\n'
const kNoAnswerNotice = '文件所在的位置沒有回應，請稍後再試'
const kRecordFailedNotice = '無法保存記錄'
const kRequestFailedNotice = '無法保存時間戳請求'
const digestOf = (text) => `0x${createHash('sha256').update(text).digest('hex')}`

let xvfb
let dataHome
const shares = []

const mountedAt = (point) =>
  readFileSync('/proc/self/mounts', 'utf8')
    .split('\n')
    .some((line) => line.split(' ')[1] === point.replaceAll(' ', '\\040'))

// Mounts the file system with this call hanging; resolves with the share, or with why it cannot.
async function mount(hang) {
  const program = process.env.PARVOLA_E2E_HANGING_FS
  if (!program) return { skip: 'libfuse3 was not found when the build was configured' }
  if (!existsSync('/dev/fuse')) return { skip: 'this machine has no /dev/fuse' }
  const folder = tempDir('parvola-e2e-hanging-')
  const point = join(folder, 'share')
  const log = join(folder, 'calls.log')
  mkdirSync(point)
  const server = spawn(program, [`--hang=${hang}`, log, point, 'report.pdf'], { stdio: 'ignore' })
  for (let i = 0; i < 50 && !mountedAt(point); i++) await sleep(100)
  const share = { folder, point, log, server, file: (name) => join(point, name) }
  shares.push(share)
  if (!mountedAt(point)) return { skip: 'FUSE cannot mount here' }
  share.calls = (call) =>
    existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((line) => line.startsWith(`${call} `)).length : 0
  return share
}

const probe = await mount('open')
const skip = probe.skip ?? false
if (skip) console.log(`# skipped: ${skip}`)

before(async () => {
  if (skip) return
  xvfb = await startXvfb(display)
  dataHome = tempDir()
})

after(async () => {
  await xvfb?.stop()
  for (const share of shares) {
    try {
      execFileSync('fusermount3', ['-u', '-z', share.point], { stdio: 'ignore' })
    } catch {}
    share.server.kill('SIGKILL')
    for (let i = 0; i < 50 && mountedAt(share.point); i++) await sleep(100)
    if (!mountedAt(share.point)) removeDir(share.folder)
  }
  if (dataHome) removeDir(dataHome)
})

const notice = (host) => host.evaluate(`return document.querySelector('.modal-content p')?.textContent ?? null`)

// Clicks a control and gives the notice it ends in, with how long it took to come.
async function noticeAfter(host, selector) {
  const began = Date.now()
  await host.evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`)
  await host.until(`return document.querySelector('.modal-content p') !== null`, 15000)
  const text = await notice(host)
  const ms = Date.now() - began
  await host.evaluate(`document.querySelector('.btnBtom').click()`)
  await host.until(`return document.querySelector('.modal-content') === null`)
  return { text, ms }
}

// The window still answers: a script round trip and the agreement's checkbox both work.
async function stillAnswers(host) {
  await host.evaluate(`document.getElementById('modeYes').click()`)
  await host.until(`return !document.getElementById('modeYes').checked`)
  await host.evaluate(`document.getElementById('modeYes').click()`)
  await host.until(`return document.getElementById('modeYes').checked`)
}

async function closesAtOnce(host) {
  await host.request('close')
  const result = await Promise.race([host.exited, sleep(2000).then(() => null)])
  assert.ok(result, 'the program was still running 2 s after its window was closed')
  assert.equal(result.signal, null, result.stderr)
  assert.equal(result.code, 0, result.stderr)
}

it('says the file does not answer when its stat hangs, on copy and on save, and closes at once', { skip }, async () => {
  const share = await mount('stat')
  if (share.skip) return
  const host = await Host.launch({ display, dataHome, commandLine: [share.file('report.pdf')] })
  await host.evaluate(`document.getElementById('modeYes').click()`)
  await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digestOf(kContent))}`, 20000)
  share.server.kill('SIGUSR1')
  const waits = []
  for (const control of ['.copyCode button', '.checkButton + .checkButton']) {
    const { text, ms } = await noticeAfter(host, control)
    assert.equal(text, kNoAnswerNotice, control)
    waits.push(ms)
    await stillAnswers(host)
  }
  console.log(`# notices after ${waits.join(' and ')} ms`)
  // One hung stat for the file at most, however often it was looked at.
  assert.equal(share.calls('stat'), 1)
  assert.notEqual(await host.clipboardText(), digestOf(kContent), 'copied a digest nobody could vouch for')
  await closesAtOnce(host)
})

for (const hang of ['create', 'write']) {
  it(`says the record was not saved when its ${hang} on the share hangs, and closes at once`, { skip }, async () => {
    const share = await mount(hang)
    if (share.skip) return
    const files = tempDir('parvola-e2e-hanging-file-')
    const path = join(files, 'report.pdf')
    writeFileSync(path, kContent)
    const host = await Host.launch({ display, dataHome, commandLine: [path] })
    try {
      await host.evaluate(`document.getElementById('modeYes').click()`)
      await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digestOf(kContent))}`, 20000)
      await host.chooseFiles([share.file('report.pdf.sha256.txt')])
      const { text, ms } = await noticeAfter(host, '.checkButton + .checkButton')
      console.log(`# ${hang}: notice after ${ms} ms`)
      assert.equal(text, kRecordFailedNotice)
      assert.equal(share.calls('create'), 1)
      await stillAnswers(host)
      await closesAtOnce(host)
    } finally {
      removeDir(files)
    }
  })
}

it('says neither a record nor a time-stamp request was saved on a full share, and leaves none', { skip }, async () => {
  const share = await mount('full')
  if (share.skip) return
  const files = tempDir('parvola-e2e-full-file-')
  const path = join(files, 'report.pdf')
  writeFileSync(path, kContent)
  const host = await Host.launch({ display, dataHome, commandLine: [path] })
  try {
    await host.evaluate(`document.getElementById('modeYes').click()`)
    await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digestOf(kContent))}`, 20000)
    const saves = [
      ['report.pdf.sha256.txt', '.checkButton + .checkButton', kRecordFailedNotice],
      ['report.pdf.tsq', '.timeStampRow .checkButton + .checkButton', kRequestFailedNotice],
    ]
    for (const [name, control, expected] of saves) {
      await host.chooseFiles([share.file(name)])
      const { text } = await noticeAfter(host, control)
      assert.equal(text, expected, name)
    }
    // Each went to a file of its own beside the target, which was taken away again; the target
    // was never made.
    assert.equal(share.calls('create'), 2)
    assert.equal(share.calls('unlink'), 2)
    for (const [name] of saves) assert.equal(existsSync(share.file(name)), false, name)
    await stillAnswers(host)
    await closesAtOnce(host)
  } finally {
    removeDir(files)
  }
})
