// Checking a fingerprint in the real program: the expected text comes from the X clipboard, pasted
// with Ctrl+V through XTEST or taken by a real click on the paste control, and neither the field
// nor the clipboard changes.
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { offerOnClipboard, sha256sum, windowNamed, xrun } from './lib/harness.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(87, { files: 'parvola-e2e-compare-' })
const { display, files, host } = program
let window
let digest
let stopOffering = async () => {}

const xdotool = (...args) => xrun(display, 'xdotool', args.map(String))

program.onReady(async () => {
  window = windowNamed(display, '^Parvola$')
  const path = join(files, '合約.pdf')
  writeFileSync(path, 'the deposited contract\n')
  digest = await sha256sum(path)
  await host.evaluate(`document.getElementById('modeYes').click()`)
  await host.chooseFiles([path])
  await host.evaluate(`document.querySelector('.fileUpload').click()`)
  await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digest)}`, 20000)
})

after(async () => {
  await stopOffering()
})

async function offer(text) {
  await stopOffering()
  stopOffering = offerOnClipboard(display, text)
  // xclip owns the selection once it has read its input.
  for (let i = 0; i < 50 && clipboard() !== text; i++) await sleep(50)
}

function clipboard() {
  try {
    return xrun(display, 'xclip', ['-o', '-selection', 'clipboard'])
  } catch {
    return null
  }
}

const seen = () =>
  host.evaluate(`return {
    answer: document.querySelector('.checkAnswer')?.textContent ?? null,
    status: document.querySelector('[role="status"]').textContent,
    notice: document.querySelector('.modal-content p')?.textContent ?? null,
    field: document.getElementById('hashValue').value,
  }`)

async function answerBecomes(expected) {
  await host.until(`return document.querySelector('.checkAnswer')?.textContent === ${JSON.stringify(expected)}`)
}

describe('a fingerprint from the X clipboard', () => {
  it('is compared on Ctrl+V, with the first differing digit named', async () => {
    const changed = `${digest.slice(0, 12)}${digest[12] === 'a' ? 'b' : 'a'}${digest.slice(13)}`
    await offer(`${changed.slice(2).toUpperCase()}  合約.pdf\n`)
    xdotool('windowfocus', '--sync', window)
    xdotool('key', '--clearmodifiers', 'ctrl+v')
    // Without SM3 made, the answer adds that the paste may be an SM3 fingerprint.
    const hint = '若為 SM3 碼，請勾選「同時生成 SM3 碼」後重新選擇文件'
    await answerBecomes(`✗ 不相符：第 11 位起不同${hint}`)
    assert.deepEqual(await seen(), {
      answer: `✗ 不相符：第 11 位起不同${hint}`,
      status: `不相符：第 11 位起不同。${hint}`,
      notice: null,
      field: digest,
    })
  })

  it("is taken by a click on the paste control, as certutil's whole output", async () => {
    const certutil = `SHA256 hash of C:\\合約.pdf:\r\n${digest.slice(2)}\r\nCertUtil: -hashfile command completed successfully.\r\n`
    await offer(certutil)
    const [x, y] = await host.evaluate(`
      const box = document.querySelector('.checkButton').getBoundingClientRect()
      return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]`)
    xdotool('mousemove', '--window', window, x, y)
    xdotool('click', '1')
    await answerBecomes('✓ 相符')
    assert.deepEqual(await seen(), { answer: '✓ 相符', status: '相符', notice: null, field: digest })
    assert.equal(clipboard(), certutil)
  })

  // On Linux names are compared exactly: "合約.PDF" is another file's line.
  it("reads a SHA256SUMS list of several files by the file's own line", async () => {
    const other = 'c3b9fb78a452ce2fc90cff1608510235503e3b727683b71c7fefee54198bad63'
    const listed = `${other}  合約.PDF\n${digest.slice(2)}  deposit/合約.pdf\n${'0'.repeat(64)}  b.zip\n`
    await offer(listed)
    xdotool('windowfocus', '--sync', window)
    xdotool('key', '--clearmodifiers', 'ctrl+v')
    await answerBecomes('✓ 相符')
    await offer(`${other}  合約.PDF\n${'0'.repeat(64)}  b.zip\n`)
    xdotool('key', '--clearmodifiers', 'ctrl+v')
    await host.until(`return document.querySelector('.modal-content p') !== null`)
    const { answer, notice, field } = await seen()
    assert.deepEqual({ answer, notice, field }, { answer: null, notice: '貼上的清單中沒有此文件的 SHA-256 碼', field: digest })
    await host.evaluate(`document.querySelector('.modal-content button').click()`)
    await host.until(`return document.querySelector('.modal-content') === null`)
  })

  it('opens the notice for a text without a fingerprint', async () => {
    await offer('請核對 SHA-256 碼')
    xdotool('windowfocus', '--sync', window)
    xdotool('key', '--clearmodifiers', 'ctrl+v')
    await host.until(`return document.querySelector('.modal-content p') !== null`)
    const { answer, notice, field } = await seen()
    assert.deepEqual({ answer, notice, field }, { answer: null, notice: '貼上的文字中沒有 SHA-256 碼', field: digest })
  })
})
