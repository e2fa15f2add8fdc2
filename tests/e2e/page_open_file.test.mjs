// A file handed to the program on its command line (`parvola FILE`, as a file manager's "Open with"
// does), its record saved through the host's save dialog and checked by sha256sum -c, and the
// file's change noticed before its old digest is copied.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { sha256sum } from './lib/harness.mjs'
import { readCard } from './lib/card.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(83, { launch: false, files: 'parvola-e2e-open-' })
const { files, host } = program
const path = join(files, '合約 第一版.pdf')
let digest

program.onReady(async () => {
  writeFileSync(path, 'the contract as deposited\n')
  digest = await sha256sum(path)
  await program.launch({ commandLine: [path] })
})

const card = () => readCard(host, ['list', 'field', 'notice', 'status'])

describe('a file opened with the program', () => {
  it('is named as waiting at once, read only once the agreement is ticked, then digested', async () => {
    await host.until(`return document.querySelector('.waitingFile') !== null`)
    await sleep(500)
    assert.deepEqual(await card(), {
      list: ['合約 第一版.pdf'],
      field: '',
      notice: null,
      status: '合約 第一版.pdf：勾選免責聲明條款後生成 SHA-256 碼',
    })
    assert.equal(
      await host.evaluate(`return document.querySelector('.waitingNote').textContent`),
      '勾選免責聲明條款後生成 SHA-256 碼',
    )
    await host.evaluate(`document.getElementById('modeYes').click()`)
    await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digest)}`, 20000)
    assert.deepEqual((await card()).list, ['合約 第一版.pdf'])
    assert.equal(await host.evaluate(`return document.querySelector('.waitingFile')`), null)
  })

  it('has its record saved where the dialog says, which sha256sum -c accepts beside it', async () => {
    const record = join(files, '合約 第一版.pdf.sha256.txt')
    await host.chooseFiles([record])
    await host.evaluate(`document.querySelector('.checkButton + .checkButton').click()`)
    await host.until(`return document.querySelector('[role="status"]').textContent === '已保存記錄'`)
    const checked = execFileSync('sha256sum', ['-c', '--strict', '合約 第一版.pdf.sha256.txt'], {
      cwd: files,
      encoding: 'utf8',
    })
    assert.equal(checked, '合約 第一版.pdf: OK\n')
    const text = readFileSync(record, 'utf8')
    assert.match(text, new RegExp(`^# SHA-256 碼：${digest}$`, 'm'))
    assert.match(text, /^# 大小：26 位元組$/m)
  })

  it('lets the digest go instead of copying it once the file has changed', async () => {
    appendFileSync(path, 'a clause added later\n')
    await host.evaluate(`document.querySelector('.copyCode button').click()`)
    await host.until(`return document.querySelector('.modal-content p') !== null`)
    assert.deepEqual(await card(), {
      list: [],
      field: '',
      notice: '文件在生成 SHA-256 碼後已變更或移走，請重新選擇文件',
      status: '',
    })
    assert.notEqual(await host.clipboardText(), digest)
  })
})

// Each start-up file the rules refuse, and what the window shows once the agreement is ticked:
// the notice of a choice or drop of it, or nothing listed for a location that is no local file
// (named on stderr instead). None of them is read.
const kNameNotice = '文件名稱含有無法顯示的字元，請重新命名後再選擇文件'
const refusals = [
  ['a file of a refused type', () => join(files, 'setup.exe'), '暫不支持該文件類型'],
  [
    'a name that is not UTF-8, named by a file URI',
    () => {
      writeFileSync(Buffer.concat([Buffer.from(`${files}/`), Buffer.from([0xff, 0xfe]), Buffer.from('.pdf')]), 'x')
      return `file://${encodeURI(files)}/%FF%FE.pdf`
    },
    kNameNotice,
  ],
  ['a file URI of another host', () => `file://elsewhere${encodeURI(path)}`, null],
]
for (const [what, argument, notice] of refusals) {
  it(`refuses ${what} as a choice of it would be`, async () => {
    writeFileSync(join(files, 'setup.exe'), 'not a document')
    await program.launch({ commandLine: [argument()] })
    await host.evaluate(`document.getElementById('modeYes').click()`)
    if (notice) await host.until(`return document.querySelector('.modal-content p') !== null`)
    else await sleep(500)
    assert.deepEqual(await card(), { list: [], field: '', notice, status: '' })
    if (!notice) assert.match(host.stderr, /not a file on this machine, not taken: 'file:\/\/elsewhere\//)
  })
}
