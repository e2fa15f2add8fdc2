// SM3 beside SHA-256 in the real program: the choice is kept in the program's own profile across
// starts, one run gives both digests as openssl and sha256sum do, and the record, saved through the
// real GTK save dialog with nothing but Return pressed, lands beside the file, where cksum -c checks
// both of its lines.
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { Host, removeDir, sha256sum, startXvfb, tempDir, testDisplay, windowNamed, xrun } from './lib/harness.mjs'

const display = testDisplay(89)
let xvfb
let dataHome
let files
let host
let path
let folder

before(async () => {
  xvfb = await startXvfb(display)
  dataHome = tempDir()
  files = tempDir('parvola-e2e-sm3-')
  // A folder of its own, which is neither the working directory nor one the dialog knows.
  folder = join(files, '存證 資料')
  mkdirSync(folder)
  path = join(folder, '季度 報告.pdf')
  writeFileSync(path, 'a report deposited with its SM3 fingerprint\n')
  host = await Host.launch({ display, dataHome })
})

after(async () => {
  if (host) await host.close().catch(() => {})
  await xvfb?.stop()
  if (dataHome) removeDir(dataHome)
  if (files) removeDir(files)
})

const status = () => host.evaluate(`return document.querySelector('[role="status"]').textContent`)
const sm3sum = (file) => `0x${execFileSync('openssl', ['dgst', '-sm3', '-r', file], { encoding: 'utf8' }).split(' ')[0]}`

describe('SM3 beside SHA-256', () => {
  it('is turned on, said, and kept by the program across a restart', async () => {
    await host.until(`return document.getElementById('makeSm3') !== null`)
    assert.equal(await host.evaluate(`return document.getElementById('makeSm3').checked`), false)
    await host.evaluate(`document.getElementById('makeSm3').click()`)
    await host.until(`return document.querySelector('[role="status"]').textContent === '已開啟同時生成 SM3 碼'`)
    await host.close()
    host = await Host.launch({ display, dataHome })
    await host.until(`return document.getElementById('makeSm3') !== null`)
    assert.equal(await host.evaluate(`return document.getElementById('makeSm3').checked`), true)
  })

  it('gives both digests of one run, as sha256sum and openssl dgst -sm3 do', async () => {
    await host.evaluate(`document.getElementById('modeYes').click()`)
    await host.chooseFiles([path])
    await host.evaluate(`document.querySelector('.fileUpload').click()`)
    await host.until(`return document.getElementById('sm3Value')?.value.length === 66`, 20000)
    const shown = await host.evaluate(`return {
      sha256: document.getElementById('hashValue').value,
      sm3: document.getElementById('sm3Value').value,
    }`)
    assert.deepEqual(shown, { sha256: await sha256sum(path), sm3: sm3sum(path) })
    assert.equal(await status(), '已生成 SHA-256 碼和 SM3 碼')
  })

  it("saves the record beside the file through the real dialog's defaults, and cksum -c checks both lines", async () => {
    const record = join(folder, '季度 報告.pdf.sha256.txt')
    await host.evaluate(`document.querySelector('.checkButton + .checkButton').click()`)
    const dialog = windowNamed(display, '^保存記錄$')
    // Keys sent while the dialog is still being built are lost.
    await sleep(700)
    xrun(display, 'xdotool', ['windowfocus', '--sync', dialog])
    xrun(display, 'xdotool', ['key', 'Return'])
    await host.until(`return document.querySelector('[role="status"]').textContent === '已保存記錄'`, 20000)
    assert.ok(existsSync(record), `no record in ${folder}`)
    const checked = spawnSync('cksum', ['-c', '季度 報告.pdf.sha256.txt'], { cwd: folder, encoding: 'utf8' })
    assert.deepEqual([checked.status, checked.stdout, checked.stderr], [0, '季度 報告.pdf: OK\n季度 報告.pdf: OK\n', ''])
    const lines = readFileSync(record, 'utf8').trimEnd().split('\n')
    assert.deepEqual(lines.slice(-2), [
      `SHA256 (季度 報告.pdf) = ${(await sha256sum(path)).slice(2)}`,
      `SM3 (季度 報告.pdf) = ${sm3sum(path).slice(2)}`,
    ])
  })
})
