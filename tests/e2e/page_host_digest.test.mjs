// The host's own digest through the real program: files chosen in the host's chooser or dropped
// on the window are read and hashed by the host, whose results the page shows.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'

import { answerFileDialog, dragFiles, sha256sum } from './lib/harness.mjs'
import { readCard } from './lib/card.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(82, { files: 'parvola-e2e-files-' })
const { display, files, host } = program

program.onReady(async () => {
  // Record what the host announces, and count the page's own digest workers.
  await host.evaluate(`
    window.hostEvents = []
    for (const name of ['started', 'progress', 'finished', 'failed']) {
      window.__PARVOLA__.listen('parvola://digest-' + name, ({ event, payload }) =>
        window.hostEvents.push([event.slice('parvola://digest-'.length), payload]))
    }
    window.pageWorkers = 0
    const PageWorker = window.Worker
    window.Worker = class extends PageWorker {
      constructor(...args) { super(...args); window.pageWorkers++ }
    }`)
})

const card = () => readCard(host)

async function closeNotice() {
  await host.evaluate(`document.querySelector('.btnBtom')?.click()`)
}

function fixture(name, content) {
  const dir = join(files, String(Math.random()).slice(2))
  mkdirSync(dir)
  const path = join(dir, name)
  writeFileSync(path, content)
  return path
}

const hostFinished = (digest) =>
  host.evaluate(`return window.hostEvents.some(([kind, p]) => kind === 'finished' && p.digest === ${JSON.stringify(digest)})`)

// Chooses through the real dialog, as a person does: Ctrl+L, the path, Return.
async function chooseInDialog(path) {
  const opened = host.events.length
  await host.evaluate(`document.querySelector('.fileUpload').click()`)
  await host.waitFor('file-chooser-dialog', (event) => host.events.indexOf(event) >= opened)
  await answerFileDialog(display, path)
}

// Chooses through a queued answer, which the host checks and digests like the dialog's.
async function choose(path) {
  await host.chooseFiles([path])
  const chosen = host.events.length
  await host.evaluate(`document.querySelector('.fileUpload').click()`)
  await host.waitFor('file-chooser', (event) => host.events.indexOf(event) >= chosen)
}

const reset = () => host.evaluate(`
  document.querySelector('.btnBtom')?.click()
  document.querySelector('.btnRemove')?.click()
  window.hostEvents.length = 0`)

describe('chosen files', () => {
  before(() => host.evaluate(`document.getElementById('modeYes').click()`))
  after(() => host.evaluate(`document.getElementById('modeYes').click()`))

  const kMiB = 1024 * 1024
  for (const [title, name, bytes, how] of [
    ['an empty file', 'empty.pdf', Buffer.alloc(0), choose],
    ['a file one byte short of the block size', 'short.zip', Buffer.alloc(kMiB - 1, 's'), choose],
    ['a file of exactly the block size, through the dialog', 'exact %41 #.zip', Buffer.alloc(kMiB, 'e'), chooseInDialog],
    ['a file one byte past two blocks', 'long.7z', Buffer.alloc(2 * kMiB + 1, 'l'), choose],
  ]) {
    it(`shows the host's digest of ${title}`, async () => {
      const path = fixture(name, bytes)
      await how(path)
      const digest = await host.until(`return document.getElementById('hashValue').value`, 30000)
      assert.equal(digest, await sha256sum(path))
      assert.deepEqual(await card(), { list: [name], field: digest, notice: null })
      assert.ok(await hostFinished(digest), 'the host digested the file')
      assert.equal(await host.evaluate('return window.pageWorkers'), 0, 'the page read nothing itself')
      await reset()
    })
  }

  it('digests a sparse file past 4 GiB with progress in the row', async () => {
    const path = join(files, 'huge.zip')
    await promisify(execFile)('truncate', ['-s', '5G', path])
    const expected = sha256sum(path)
    await choose(path)
    const progress = await host.until(`return document.querySelector('.progressText')?.textContent`, 10000)
    assert.match(progress, /^\d{1,3}%$/)
    const digest = await host.until(`return document.getElementById('hashValue').value`, 120000)
    assert.equal(digest, await expected)
    assert.ok(await hostFinished(digest))
    rmSync(path)
    await reset()
  })

  for (const [what, change] of [
    ['removed', (path) => rmSync(path)],
    ['replaced', (path) => {
      writeFileSync(`${path}.new`, 'other')
      renameSync(`${path}.new`, path)
    }],
  ]) {
    it(`gives no digest when the file is ${what} while it is read`, async () => {
      const path = join(files, `${what}.zip`)
      await promisify(execFile)('truncate', ['-s', '6G', path])
      await choose(path)
      await host.until(`return window.hostEvents.some(([kind]) => kind === 'progress')`, 10000)
      change(path)
      const failure = await host.until(
        `return window.hostEvents.find(([kind]) => kind === 'failed' || kind === 'finished')`, 120000)
      assert.deepEqual(failure[0], 'failed')
      assert.equal(failure[1].reason, 'changed')
      await sleep(300)
      assert.deepEqual(await card(), { list: [`${what}.zip`], field: '', notice: '無法讀取該文件' })
      rmSync(path, { force: true })
      await reset()
    })
  }
})

describe('drops', () => {
  it('asks for the agreement before taking a dropped file', async () => {
    await dragFiles(host, display, [fixture('early.pdf', 'early')])
    await host.until(`return document.querySelector('.modal-content p')?.textContent`)
    assert.deepEqual(await card(), { list: [], field: '', notice: '請勾選免責聲明條款' })
    await closeNotice()
    await host.evaluate(`document.getElementById('modeYes').click()`)
  })

  it("shows the host's digest of one dropped file", async () => {
    const path = fixture('季度 報告 #1.zip', Buffer.alloc(9 * 1024 * 1024 + 5, 'z'))
    await dragFiles(host, display, [path])
    const digest = await host.until(`return document.getElementById('hashValue').value`, 30000)
    assert.equal(digest, await sha256sum(path))
    assert.deepEqual(await card(), { list: ['季度 報告 #1.zip'], field: digest, notice: null })
    assert.ok(await hostFinished(digest), 'the host digested the file')
    assert.equal(await host.evaluate('return window.pageWorkers'), 0, 'the page read nothing itself')
  })

  it('refuses a dropped file of another type, keeping the listed one', async () => {
    const before = await card()
    await dragFiles(host, display, [fixture('setup.exe', 'MZ')])
    await host.until(`return document.querySelector('.modal-content p')?.textContent`)
    assert.deepEqual(await card(), { ...before, notice: '暫不支持該文件類型' })
    await closeNotice()
  })

  it('asks for one file when several are dropped', async () => {
    const before = await card()
    await dragFiles(host, display, [fixture('one.pdf', '1'), fixture('two.pdf', '2')])
    await host.until(`return document.querySelector('.modal-content p')?.textContent`)
    assert.deepEqual(await card(), { ...before, notice: '請只選擇一個文件' })
    await closeNotice()
  })

  it('gives no digest for a dropped folder', async () => {
    const dir = join(files, 'folder.zip')
    mkdirSync(dir)
    await host.evaluate(`document.querySelector('.btnRemove')?.click()`)
    await dragFiles(host, display, [dir])
    await host.until(`return window.hostEvents.some(([kind, p]) => kind === 'failed' && p.reason === 'not-a-file')`)
    await host.until(`return document.querySelector('.modal-content p')?.textContent`)
    assert.deepEqual(await card(), { list: ['folder.zip'], field: '', notice: '無法讀取該文件' })
    await closeNotice()
  })

  // An item that names no file of this machine is ignored like a dropped link; a name the page
  // cannot carry gets the notice it gets on every route. Neither reaches the host's digest.
  const notUtf8 = () => {
    const dir = join(files, String(Math.random()).slice(2))
    mkdirSync(dir)
    writeFileSync(Buffer.concat([Buffer.from(`${dir}/`), Buffer.from([0xff, 0xfe]), Buffer.from('.pdf')]), 'bytes')
    return `file://${encodeURI(dir)}/%FF%FE.pdf`
  }
  const faultyDrops = [
    ['a file URI of another host', () => `file://otherhost${encodeURI(fixture('remote.pdf', 'remote'))}`, null],
    ['an item with a NUL inside', () => `file://${encodeURI(fixture('short.pdf', 'short'))}\u0000.exe`, null],
    ['a name that is not UTF-8', notUtf8, '文件名稱含有無法顯示的字元，請重新命名後再選擇文件'],
  ]
  for (const [what, uri, notice] of faultyDrops) {
    it(`takes no digest of ${what}`, async () => {
      await reset()
      await host.evaluate(`
        window.dropped = false
        window.stopDropped?.()
        window.stopDropped = window.__PARVOLA__.listen('parvola://file-drop', () => { window.dropped = true })`)
      await dragFiles(host, display, [], { uris: [uri()] })
      await host.until(`return window.dropped`)
      if (notice) await host.until(`return document.querySelector('.modal-content p')?.textContent`)
      await sleep(500)
      assert.deepEqual(await card(), { list: [], field: '', notice })
      assert.deepEqual(await host.evaluate(`return window.hostEvents.map(([kind]) => kind)`), [])
      await closeNotice()
    })
  }
})
