// A file on a dead share: a FUSE file system (tests/support/hanging_fs.c) whose opens and reads
// never answer, chosen in the real GTK dialog and dropped on the window. Nothing on the window's
// thread may wait for it: the card shows the file as being read, remove and a new choice work,
// a refused hand-over never opens it, and closing the window ends the program within 2 s.
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import {
  answerFileDialog,
  dragFiles,
  removeDir,
  sha256sum,
  tempDir,
  windowNamed,
  xrun,
} from './lib/harness.mjs'
import { readCard } from './lib/card.mjs'
import { useProgram } from './lib/program.mjs'

const files = tempDir('parvola-e2e-dead-share-')
const mountPoint = join(files, 'dead share')
const openLog = join(files, 'opens.log')
const deadPdf = join(mountPoint, 'quarterly report.pdf')
const deadTxt = join(mountPoint, 'notes.txt')
const otherDeadPdf = join(mountPoint, 'annual report.pdf')
const droppedDeadPdf = join(mountPoint, 'budget.pdf')
mkdirSync(mountPoint)

const mounted = (() => {
  const mounts = () => readFileSync('/proc/self/mounts', 'utf8')
  return () => mounts().split('\n').some((line) => line.split(' ')[1] === mountPoint.replaceAll(' ', '\\040'))
})()

// Mounts the file system; resolves with why it could not, or null once it is mounted.
async function mount() {
  const program = process.env.PARVOLA_E2E_HANGING_FS
  if (!program) return 'libfuse3 was not found when the build was configured'
  if (!existsSync('/dev/fuse')) return 'this machine has no /dev/fuse'
  const fs = spawn(program, [openLog, mountPoint, 'quarterly report.pdf', 'notes.txt', 'annual report.pdf', 'budget.pdf'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  let stderr = ''
  fs.stderr.on('data', (chunk) => (stderr += chunk))
  let exited = false
  fs.once('exit', () => (exited = true))
  for (let i = 0; i < 50 && !exited && !mounted(); i++) await sleep(100)
  if (!mounted()) {
    fs.kill('SIGKILL')
    return `FUSE cannot mount here: ${stderr.trim() || 'no mount appeared'}`
  }
  fileSystem = fs
  return null
}

let fileSystem
const skip = (await mount()) ?? false
if (skip) console.log(`# skipped: ${skip}`)
// The program starts inside the case, once the mount is known to be there; one still running at
// the end is killed, since it may wait on the dead share.
const program = useProgram(84, { launch: false, stopAtEnd: 'kill', skip })
const { display, host } = program

const xdotool = (...args) => xrun(display, 'xdotool', args.map(String))
const opens = () =>
  existsSync(openLog)
    ? readFileSync(openLog, 'utf8')
        .split('\n')
        .filter((line) => line.startsWith('open '))
        .map((line) => line.slice('open '.length))
    : []

after(async () => {
  if (fileSystem) {
    // Lazily, since the program's stopped workers may still wait in the kernel; killing the file
    // system then ends their calls.
    try {
      execFileSync('fusermount3', ['-u', '-z', mountPoint], { stdio: 'ignore' })
    } catch {}
    fileSystem.kill('SIGKILL')
    for (let i = 0; i < 50 && mounted(); i++) await sleep(100)
  }
  if (!mounted()) removeDir(files)
})

async function clickOn(selector) {
  const [x, y] = await host.evaluate(`
    const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect()
    return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]`)
  xdotool('mousemove', '--window', windowNamed(display, '^Parvola$'), x, y)
  xdotool('click', '1')
}

// Clicks the choose area for real and answers the host's GTK dialog with this path.
async function chooseInDialog(path) {
  const opened = host.events.length
  await clickOn('.fileUpload')
  await host.waitFor('file-chooser-dialog', (event) => host.events.indexOf(event) >= opened)
  await answerFileDialog(display, path)
}

const card = () => readCard(host, ['list', 'field', 'progress', 'notice'])

async function confirmNotice() {
  await clickOn('.btnBtom')
  await host.until(`return document.querySelector('.modal-content') === null`)
}

it('keeps the window answering while the open of a chosen or dropped file hangs, and closes at once', { skip }, async () => {
  await program.launch()
  await clickOn('#modeYes')
  await host.until(`return document.getElementById('modeYes').checked`)

  // Chosen in the dialog: the host's worker sits in the open, the window does not.
  await chooseInDialog(deadPdf)
  for (let i = 0; i < 100 && opens().length < 1; i++) await sleep(100)
  assert.deepEqual(opens(), ['/quarterly report.pdf'], 'the host never opened the chosen file')
  await host.until(`return document.querySelector('.progressText')?.textContent === '0%'`)
  assert.deepEqual(await card(), { list: ['quarterly report.pdf'], field: '', progress: '0%', notice: null })

  // Remove works; the same file again, while its open still hangs, is refused as unreadable
  // without a second open (one hung process per file at most); another file of the share is
  // opened; and a new choice of a readable file supersedes the hung run.
  await clickOn('.btnRemove')
  await host.until(`return document.querySelector('.uploadedFiles') === null`)
  await chooseInDialog(deadPdf)
  await host.until(`return document.querySelector('.modal-content p')?.textContent === '無法讀取該文件'`)
  await confirmNotice()
  assert.equal(opens().length, 1, 'a file whose open hangs was opened again')
  await chooseInDialog(otherDeadPdf)
  for (let i = 0; i < 100 && opens().length < 2; i++) await sleep(100)
  assert.deepEqual(opens(), ['/quarterly report.pdf', '/annual report.pdf'])
  const readable = join(files, 'readable.pdf')
  writeFileSync(readable, 'bytes on a live disk\n')
  await chooseInDialog(readable)
  const expected = await sha256sum(readable)
  await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(expected)}`, 20000)
  assert.deepEqual(await card(), { list: ['readable.pdf'], field: expected, progress: null, notice: null })

  // Refused hand-overs open nothing and leave the listed file and its digest as they are.
  const refusedDrops = [
    [[deadTxt], '暫不支持該文件類型'],
    [[deadPdf, deadTxt], '請只選擇一個文件'],
  ]
  for (const [paths, notice] of refusedDrops) {
    await dragFiles(host, display, paths)
    await host.until(`return document.querySelector('.modal-content p')?.textContent === ${JSON.stringify(notice)}`)
    await confirmNotice()
  }
  await chooseInDialog(deadTxt)
  await host.until(`return document.querySelector('.modal-content p')?.textContent === '暫不支持該文件類型'`)
  await confirmNotice()
  await clickOn('#modeYes')
  await host.until(`return !document.getElementById('modeYes').checked`)
  await dragFiles(host, display, [deadPdf])
  await host.until(`return document.querySelector('.modal-content p')?.textContent === '請勾選免責聲明條款'`)
  await confirmNotice()
  assert.equal(opens().length, 2, 'a refused file was opened')
  assert.deepEqual(await card(), { list: ['readable.pdf'], field: expected, progress: null, notice: null })

  // Dropped once accepted: opened by the worker, listed as being read.
  await clickOn('#modeYes')
  await host.until(`return document.getElementById('modeYes').checked`)
  await dragFiles(host, display, [droppedDeadPdf])
  for (let i = 0; i < 100 && opens().length < 3; i++) await sleep(100)
  assert.equal(opens().length, 3, 'the host never opened the dropped file')
  await host.until(`return document.querySelector('.progressText')?.textContent === '0%'`)
  assert.deepEqual(await card(), { list: ['budget.pdf'], field: '', progress: '0%', notice: null })

  // Closing ends the program within 2 s, with status 0, while three opens still hang.
  await host.request('close')
  const result = await Promise.race([host.exited, sleep(2000).then(() => null)])
  assert.ok(result, 'the program was still running 2 s after its window was closed')
  assert.equal(result.signal, null, result.stderr)
  assert.equal(result.code, 0, result.stderr)
})
