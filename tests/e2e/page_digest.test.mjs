// The fingerprint card through the real program: choose, digest, refuse, copy and remove.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, it } from 'node:test'
import { promisify } from 'node:util'

import { sha256sum, xrun } from './lib/harness.mjs'
import { keepConsoleLines, readCard } from './lib/card.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(95, { files: 'parvola-e2e-files-' })
const { display, files, host } = program

program.onReady(async () => {
  await keepConsoleLines(host)
  await host.evaluate(`document.getElementById('modeYes').click()`)
})

const card = () => readCard(host, ['list', 'field', 'label', 'input', 'notice', 'lastLine'])

// Picks the file through the system chooser, as a click on the choose area opens it.
async function choose(path) {
  await host.chooseFiles([path])
  const chooser = host.events.length
  await host.evaluate(`document.querySelector('.fileUpload').click()`)
  await host.waitFor('file-chooser', (event) => host.events.indexOf(event) >= chooser)
}

const fieldFilled = (timeoutMs) =>
  host.until(`return document.getElementById('hashValue').value`, timeoutMs)

async function reset() {
  await host.evaluate(`
    document.querySelector('.btnBtom')?.click()
    document.querySelector('.btnRemove')?.click()`)
}

describe('digest in the real program', () => {
  for (const [title, name, content] of [
    ['an empty file', 'empty.pdf', ''],
    ['a name with spaces and Chinese characters', '季度 報告 第一版.docx', 'quarterly report\n'],
    ['an archive with two extensions', 'data.tar.gz', Buffer.alloc(5 * 1024 * 1024 + 3, 7)],
    ['a file named only by its extension', '.pdf', '%PDF-1.7\n'],
  ]) {
    it(`gives the sha256sum of ${title}`, async () => {
      const dir = join(files, String(Math.random()).slice(2))
      mkdirSync(dir)
      const path = join(dir, name)
      writeFileSync(path, content)
      await choose(path)
      const digest = await fieldFilled(30000)
      assert.equal(digest, await sha256sum(path))
      const state = await card()
      assert.deepEqual(state.list, [name])
      assert.deepEqual(state.lastLine, ['文件的hash值', digest])
      await reset()
    })
  }

  it('digests a sparse file larger than 4 GiB with progress in the row, staying responsive', async () => {
    const path = join(files, 'huge.zip')
    await promisify(execFile)('truncate', ['-s', '5G', path])
    const expected = sha256sum(path)
    await choose(path)
    const progress = await host.until(
      `return document.querySelector('.progressText')?.textContent`,
      10000,
    )
    assert.match(progress, /^\d{1,3}%$/)
    const started = Date.now()
    assert.equal(await host.evaluate(`return document.querySelectorAll('.filesListStyle').length`), 1)
    assert.ok(Date.now() - started < 2000, 'the page did not answer while digesting')
    const digest = await fieldFilled(200000)
    assert.equal(digest, await expected)
    assert.equal(await host.evaluate(`return document.querySelector('.digestProgress')`), null)
    await reset()
  })

  for (const [name, extension] of [
    ['Report.PDF', '.PDF'],
    ['README', 'README'],
  ]) {
    it(`refuses ${name} with the notice`, async () => {
      const path = join(files, name)
      writeFileSync(path, 'text')
      await choose(path)
      await host.until(`return document.querySelector('.modal-content h3') !== null`)
      const state = await card()
      assert.deepEqual(state, {
        list: [],
        field: '',
        label: '複製碼',
        input: false,
        notice: '暫不支持該文件類型',
        lastLine: ['获取选中的文件类型', extension],
      })
      await reset()
    })
  }

  it('copies exactly the digest to the X clipboard and clears everything on remove', async () => {
    const path = join(files, 'copy me.jpg')
    writeFileSync(path, 'pixels')
    await choose(path)
    const digest = await fieldFilled(30000)
    await host.evaluate(`document.querySelector('.copyCode button').click()`)
    await host.until(`return document.querySelector('.copyCode button').textContent === '已複製'`)
    assert.equal(xrun(display, 'xclip', ['-o', '-selection', 'clipboard']), digest)
    assert.equal(await host.clipboardText(), digest)
    await host.evaluate(`document.querySelector('.btnRemove').click()`)
    const state = await card()
    assert.deepEqual({ ...state, lastLine: undefined }, {
      list: [],
      field: '',
      label: '複製碼',
      input: false,
      notice: null,
      lastLine: undefined,
    })
    assert.equal(await host.evaluate(`return document.getElementById('modeYes').checked`), true)
  })
})
