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
  it('is read only once the agreement is ticked, then listed with its digest', async () => {
    await sleep(500)
    assert.deepEqual(await card(), { list: [], field: '', notice: null, status: '' })
    await host.evaluate(`document.getElementById('modeYes').click()`)
    await host.until(`return document.getElementById('hashValue').value === ${JSON.stringify(digest)}`, 20000)
    assert.deepEqual((await card()).list, ['合約 第一版.pdf'])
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

it('gives a file of a refused type the notice of a choice', async () => {
  const refused = join(files, 'setup.exe')
  writeFileSync(refused, 'not a document')
  await program.launch({ commandLine: [refused] })
  await host.evaluate(`document.getElementById('modeYes').click()`)
  await host.until(`return document.querySelector('.modal-content p') !== null`)
  assert.deepEqual(await card(), { list: [], field: '', notice: '暫不支持該文件類型', status: '' })
})
