// A time-stamp for a file opened with the program, by keyboard and through the host's dialogs: the
// request written beside the file, answered by a TSA of the test's own with `openssl ts -reply`,
// and that reply (and others) checked against the file's digest; the record then carries it. With
// SM3 made too, the request is for SM3 once picked by keyboard, and the reply to it is held to the
// run's SM3. The test's root is the only trusted one (SSL_CERT_FILE), never the machine's.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import {
  answerFileDialog,
  Host,
  removeDir,
  sha256sum,
  startXvfb,
  tempDir,
  testDisplay,
  windowNamed,
  xrun,
} from './lib/harness.mjs'

const display = testDisplay(97)
let xvfb
let dataHome
let files
let tsa
let host
let window
let path
let digest

const xdotool = (...args) => xrun(display, 'xdotool', args.map(String))
const openssl = (...args) => execFileSync('openssl', args, { cwd: tsa, encoding: 'utf8', stdio: 'pipe' })

before(async () => {
  xvfb = await startXvfb(display)
  dataHome = tempDir()
  files = tempDir('parvola-e2e-stamp-')
  tsa = tempDir('parvola-e2e-tsa-')
  execFileSync('sh', [join(import.meta.dirname, '..', 'timestamp', 'make_fixtures.sh'), tsa])
  path = join(files, '合約 第一版.pdf')
  writeFileSync(path, 'the contract as deposited\n')
  digest = await sha256sum(path)
  host = await Host.launch({
    display,
    dataHome,
    commandLine: [path],
    // The test's root alone: its file, and a folder of no certificates in place of the system's.
    env: { SSL_CERT_FILE: join(tsa, 'root.pem'), SSL_CERT_DIR: files },
  })
  window = windowNamed(display, '^Parvola$')
  await host.evaluate(`document.getElementById('modeYes').click()`)
  await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digest)}`, 20000)
})

after(async () => {
  if (host) await host.close().catch(() => {})
  await xvfb?.stop()
  for (const dir of [dataHome, files, tsa]) if (dir) removeDir(dir)
})

// axe-core's findings over the whole page in the host's own web view, with every rule it runs by
// default; the page's browser suite sees no host, so the time-stamp line is checked here.
const axeSource = readFileSync(join(import.meta.dirname, '..', '..', 'page', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8')
const axeViolations = () =>
  host.evaluate(`${axeSource}
    const { violations } = await window.axe.run(document)
    return violations.map(({ id, nodes }) => ({ id, targets: nodes.map((node) => node.target.join(' ')) }))`)

const answer = () =>
  host.evaluate(`return {
    verdict: document.querySelector('.timeStampAnswer .checkAnswer')?.textContent ?? null,
    details: Object.fromEntries([...document.querySelectorAll('.timeStampDetails dt')]
      .map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
    notice: document.querySelector('.modal-content p')?.textContent ?? null,
    status: document.querySelector('[role="status"]').textContent,
  }`)
const focused = () => host.evaluate(`return document.activeElement?.textContent?.trim() ?? null`)
const button = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(text)})`

async function pressKey(key, expectedFocus) {
  xdotool('key', '--clearmodifiers', key)
  for (let i = 0; i < 40 && (await focused()) !== expectedFocus; i++) await sleep(100)
  assert.equal(await focused(), expectedFocus)
}

// The reply of the test's TSA to a request file, as a service would send it back.
function reply(request, out) {
  openssl('ts', '-reply', '-config', 'ts.cnf', '-section', 'v2', '-queryfile', request, '-out', out)
  return out
}

describe('a time-stamp for the file', () => {
  it('has its request saved beside the file, which openssl reads back with the digest', async () => {
    const request = join(files, '合約 第一版.pdf.tsq')
    await host.chooseFiles([request])
    await host.evaluate(`${button('保存時間戳請求')}.click()`)
    await host.until(`return document.querySelector('[role="status"]').textContent === '已保存時間戳請求'`)
    const text = openssl('ts', '-query', '-in', request, '-text')
    assert.match(text, /Hash Algorithm: sha256/)
    assert.match(text, /Certificate required: yes/)
    const dumped = [...text.matchAll(/^\s+\d{4} - (.*?)(?:\s{3}|$)/gm)].map((m) => m[1].replace(/[ -]/g, '')).join('')
    assert.equal(`0x${dumped}`, digest)
  })

  it('checks the reply to it by keyboard in the real dialog: 相符, trusted, with time and serial', async () => {
    const tsr = reply(join(files, '合約 第一版.pdf.tsq'), join(files, '合約 第一版.pdf.tsr'))
    const serial = openssl('ts', '-reply', '-in', tsr, '-text').match(/Serial number: (0x[0-9A-F]+)/)[1]
    xdotool('windowfocus', '--sync', window)
    await host.evaluate(`document.querySelector('.checkButton + .checkButton').focus()`)
    await pressKey('Tab', '核對時間戳')
    const opened = host.events.length
    xdotool('key', 'Return')
    await host.waitFor('file-chooser-dialog', (event) => host.events.indexOf(event) >= opened)
    await answerFileDialog(display, tsr)
    await host.until(`return document.querySelector('.timeStampAnswer') !== null`, 20000)
    const { verdict, details, status } = await answer()
    assert.match(verdict, /^✓ 相符：\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/)
    assert.equal(status, verdict.slice(2))
    assert.equal(details['序號'], serial)
    assert.equal(details['本機信任'], '受信任')
    assert.equal(details['簽名'], '有效')
    assert.equal(details['時間戳機構'], 'CN=Parvola test TSA,O=Parvola 測試')
    assert.match(details['時間（UTC）'], /Z$/)
    // The details are one step on, behind a disclosure the keyboard opens.
    xdotool('windowfocus', '--sync', window)
    await host.evaluate(`${button('核對時間戳')}.focus()`)
    await pressKey('Tab', '保存時間戳請求')
    await pressKey('Tab', '時間戳詳情')
    xdotool('key', 'Return')
    await host.until(`return document.querySelector('.detailsToggle').ariaExpanded === 'true'`)
  })

  it('reads right to axe-core with the time-stamp line, its verdict and open details shown', async () => {
    const named = await host.evaluate(`return [...document.querySelectorAll('.timeStampRow button, .detailsToggle')]
      .map((b) => [b.textContent, b.getAttribute('aria-controls'), b.getAttribute('aria-expanded')])`)
    assert.deepEqual(named, [
      ['核對時間戳', null, null],
      ['保存時間戳請求', null, null],
      ['時間戳詳情', 'timeStampFacts', 'true'],
    ])
    assert.deepEqual(await axeViolations(), [])
  })

  it('keeps the checked token in the record saved afterwards, which sha256sum -c still accepts', async () => {
    const record = join(files, '合約 第一版.pdf.sha256.txt')
    await host.chooseFiles([record])
    await host.evaluate(`document.querySelector('.checkButton + .checkButton').click()`)
    await host.until(`return document.querySelector('[role="status"]').textContent === '已保存記錄'`)
    const text = readFileSync(record, 'utf8')
    assert.match(text, /^# 時間戳：相符：/m)
    assert.match(text, /^# 時間戳機構：CN=Parvola test TSA,O=Parvola 測試$/m)
    assert.match(text, /^# 時間戳本機信任：受信任$/m)
    const checked = execFileSync('sha256sum', ['-c', '--strict', '合約 第一版.pdf.sha256.txt'], {
      cwd: files,
      encoding: 'utf8',
    })
    assert.equal(checked, '合約 第一版.pdf: OK\n')
  })

  it('answers 不相符 for another file’s token and refuses what is no token', async () => {
    await host.chooseFiles([join(tsa, 'other.tsr')])
    await host.evaluate(`${button('核對時間戳')}.click()`)
    await host.until(`return document.querySelector('.timeStampAnswer .checkAnswer')?.textContent.startsWith('✗')`)
    assert.match((await answer()).verdict, /^✗ 不相符：時間戳記的不是此文件/)

    const junk = join(files, 'junk.tsr')
    writeFileSync(junk, Buffer.alloc(10 * 1024 * 1024, 0x5a))
    await host.chooseFiles([junk])
    await host.evaluate(`${button('核對時間戳')}.click()`)
    await host.until(`return document.querySelector('.modal-content p') !== null`)
    assert.equal((await answer()).notice, '文件過大，不是時間戳')
  })
})

describe('a time-stamp for the file with SM3 made as well', () => {
  // The focused control as a keyboard user meets it: its kind and its name.
  const stop = () =>
    host.evaluate(`const control = document.activeElement
      const name = control.getAttribute('aria-label') ?? control.labels?.[0]?.textContent ?? control.textContent
      return (control.type === 'radio' ? 'radio ' + (control.checked ? '(checked) ' : '') : '') + name.trim()`)
  async function pressFor(key, expected) {
    xdotool('key', '--clearmodifiers', key)
    for (let i = 0; i < 40 && (await stop()) !== expected; i++) await sleep(100)
    assert.equal(await stop(), expected)
  }
  const sm3 = () => `0x${openssl('dgst', '-sm3', '-r', path).split(' ')[0]}`

  before(async () => {
    // The notice the last token left is closed first.
    await host.evaluate(`document.querySelector('.modal-content .btnBtom')?.click()`)
    await host.until(`return document.querySelector('.modal-content') === null`)
    await host.evaluate(`document.getElementById('makeSm3').click()`)
    await host.chooseFiles([path])
    await host.evaluate(`document.querySelector('.fileUpload').click()`)
    await host.until(`return document.getElementById('sm3Value')?.value === ${JSON.stringify(sm3())}`, 20000)
  })

  it('picks SM3 for the request by keyboard and saves it through the real dialog', async () => {
    xdotool('windowfocus', '--sync', window)
    await host.evaluate(`${button('核對時間戳')}.focus()`)
    await pressFor('Tab', '保存時間戳請求（SHA-256）')
    await pressFor('Tab', 'radio (checked) SHA-256')
    await pressFor('Right', 'radio (checked) SM3')
    await pressFor('shift+Tab', '保存時間戳請求（SM3）')
    // A name of its own, typed whole into the real save dialog's name field.
    const request = join(files, 'sm3-request.tsq')
    xdotool('key', 'Return')
    const dialog = windowNamed(display, '^保存記錄$')
    // Keys sent while the dialog is still being built are lost.
    await sleep(700)
    xdotool('windowfocus', '--sync', dialog)
    xdotool('key', '--clearmodifiers', 'ctrl+a')
    xdotool('type', '--delay', '15', request)
    await sleep(400)
    xdotool('key', 'Return')
    await host.until(`return document.querySelector('[role="status"]').textContent === '已保存 SM3 時間戳請求'`, 20000)
    const text = openssl('ts', '-query', '-in', request, '-text')
    assert.match(text, /Hash Algorithm: sm3/)
    const dumped = [...text.matchAll(/^\s+\d{4} - (.*?)(?:\s{3}|$)/gm)].map((m) => m[1].replace(/[ -]/g, '')).join('')
    assert.equal(`0x${dumped}`, sm3())
  })

  it('holds the reply to that request to the SM3 of the run: 相符', async () => {
    const tsr = reply(join(files, 'sm3-request.tsq'), join(files, 'sm3-request.tsr'))
    await host.chooseFiles([tsr])
    await host.evaluate(`${button('核對時間戳')}.click()`)
    await host.until(`return document.querySelector('.timeStampAnswer .checkAnswer')?.textContent.startsWith('✓')`, 20000)
    const { verdict, details } = await answer()
    assert.match(verdict, /^✓ 相符：/)
    assert.equal(details['文件摘要（SM3）'], '相符')
  })

  it('reads right to axe-core with the choice of the request shown', async () => {
    const group = await host.evaluate(`const group = document.querySelector('.requestAlgorithm')
      return [group.getAttribute('role'), document.getElementById(group.getAttribute('aria-labelledby')).textContent,
        [...group.querySelectorAll('input')].map((input) => input.labels[0].textContent.trim())]`)
    assert.deepEqual(group, ['radiogroup', '時間戳請求的摘要：', ['SHA-256', 'SM3']])
    assert.deepEqual(await axeViolations(), [])
  })
})
