// The host's own digest through the real program: files dropped on the window become choices and
// are digested by the host, whose results the page shows.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'

import { dragFiles, Host, removeDir, startXvfb, tempDir, testDisplay } from './lib/harness.mjs'

const display = testDisplay(81)
let xvfb
let dataHome
let files
let host

const sha256sum = async (path) =>
  `0x${(await promisify(execFile)('sha256sum', ['-b', path])).stdout.split(' ')[0]}`

before(async () => {
  xvfb = await startXvfb(display)
  dataHome = tempDir()
  files = tempDir('parvola-e2e-files-')
  host = await Host.launch({ display, dataHome })
  await host.until(`return document.querySelector('.content') !== null`)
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

after(async () => {
  if (host) await host.close().catch(() => {})
  await xvfb?.stop()
  if (dataHome) removeDir(dataHome)
  if (files) removeDir(files)
})

const card = () =>
  host.evaluate(`
    const notice = document.querySelector('.modal-content p')
    return {
      list: [...document.querySelectorAll('.uploadedFiles')].map((name) => name.firstChild.textContent),
      field: document.getElementById('hashValue').value,
      notice: notice ? notice.textContent : null,
    }`)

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
    await sleep(300)
    const state = await card()
    assert.equal(state.field, '')
    await closeNotice()
  })
})
