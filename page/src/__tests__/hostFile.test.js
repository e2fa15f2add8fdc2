import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'

vi.mock('../clipboard.js', async (importOriginal) => {
  const real = await importOriginal()
  return { ...real, toClipboard: vi.fn(async () => ({ action: 'copy' })) }
})

import { toClipboard } from '../clipboard.js'
import App from '../App.vue'
import { fakeShell } from '../testing/fakeShell.js'

// The host's side of the card as the program has it: a start-up file, the re-check of the listed
// file's stamp, and the record's save dialog. The shell answers each command from `answers`.
const kDigest = `0x${'ab'.repeat(32)}`
const kModified = Date.UTC(2026, 11, 17, 7, 2, 3)
const $ = (selector) => document.querySelector(selector)
let shell
let answers
let wrapper

beforeEach(() => {
  answers = { __takeStartupFile: null, __checkFile: 'same', __saveRecord: 'saved' }
  shell = fakeShell(answers)
  window.__PARVOLA__ = shell
  toClipboard.mockClear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  wrapper = mount(App, { attachTo: document.body })
})

afterEach(() => {
  wrapper.unmount()
  document.body.innerHTML = ''
  delete window.__PARVOLA__
  vi.restoreAllMocks()
})

const asked = (cmd) => shell.invoked.filter(([name]) => name === cmd)
const notice = () => $('.modal-content p')?.textContent ?? null

// The host answers with the accepted file's run; its worker announces the run once the file is open.
function hostRun(run, name) {
  queueMicrotask(() =>
    shell.deliver('parvola://digest-started', {
      run,
      source: 'chooser',
      name,
      size: 3,
      modified: kModified,
    }),
  )
  return { run, name }
}

async function tick() {
  $('#modeYes').click()
  await flushPromises()
}

// A file the program was started with, listed and digested once the agreement is ticked.
async function startedWith(name = '合約.pdf') {
  answers.__takeStartupFile = () => hostRun(4, name)
  await tick()
  shell.deliver('parvola://digest-finished', { run: 4, digest: kDigest })
  await flushPromises()
}

describe('a file the program was started with', () => {
  it('is asked for only once the agreement is ticked, then listed and digested', async () => {
    expect(shell.invoked.filter(([name]) => name !== '__setGate')).toEqual([])
    await startedWith()
    expect(shell.invoked.findLast(([name]) => name === '__setGate')?.[1].agreed).toBe(true)
    const order = shell.invoked.map(([name]) => name)
    expect(order.lastIndexOf('__setGate')).toBeLessThan(order.indexOf('__takeStartupFile'))
    expect(asked('__takeStartupFile')).toHaveLength(1)
    expect($('.uploadedFiles').firstChild.textContent).toBe('合約.pdf')
    expect($('#hashValue').value).toBe(kDigest)
    await tick()
    await tick()
    expect(asked('__takeStartupFile')).toHaveLength(1)
  })

  it('of a refused type gets the choice notice from the host, and nothing is listed', async () => {
    answers.__takeStartupFile = () => {
      shell.deliver('parvola://file-refused', { notice: 'type', name: 'setup.exe' })
      return null
    }
    await tick()
    expect(notice()).toBe('暫不支持該文件類型')
    expect($('.filesListStyle')).toBeNull()
  })
})

describe('the listed file checked again', () => {
  const kChanged = '文件在生成 SHA-256 碼後已變更或移走，請重新選擇文件'

  it.each(['changed', 'gone'])(
    'lets the digest go when the file is %s, instead of copying it',
    async (state) => {
      await startedWith()
      answers.__checkFile = state
      $('.copyCode button').click()
      await flushPromises()
      expect(asked('__checkFile')).toEqual([['__checkFile', { run: 4 }]])
      expect(toClipboard).not.toHaveBeenCalled()
      expect(notice()).toBe(kChanged)
      expect([$('#hashValue').value, $('.filesListStyle')]).toEqual(['', null])
    },
  )

  it('copies and compares a file that is still the same', async () => {
    await startedWith()
    $('.copyCode button').click()
    await flushPromises()
    expect(toClipboard).toHaveBeenCalledWith(kDigest)
    const paste = new Event('paste', { bubbles: true, cancelable: true })
    paste.clipboardData = { getData: () => kDigest.toUpperCase() }
    document.body.dispatchEvent(paste)
    await flushPromises()
    expect($('.checkAnswer').textContent).toBe('✓ 相符')
    expect(asked('__checkFile')).toHaveLength(2)
  })

  it('gives no answer to a compare once the file changed', async () => {
    await startedWith()
    answers.__checkFile = 'changed'
    const paste = new Event('paste', { bubbles: true, cancelable: true })
    paste.clipboardData = { getData: () => kDigest }
    document.body.dispatchEvent(paste)
    await flushPromises()
    expect([$('.checkAnswer'), notice()]).toEqual([null, kChanged])
  })
})

describe('the record', () => {
  it('is saved through the host with the file, its times, the digest and the sums line', async () => {
    await startedWith()
    $('.checkButton + .checkButton').click()
    await flushPromises()
    const [[, { text, name }]] = asked('__saveRecord')
    expect(name).toBe('合約.pdf.sha256.txt')
    expect(text).toContain('# 文件：合約.pdf\n# 大小：3 位元組\n')
    expect(text).toContain('（UTC 2026-12-17T07:02:03Z）')
    expect(text).toContain(`# SHA-256 碼：${kDigest}\n`)
    expect(text.endsWith(`${kDigest.slice(2)}  合約.pdf\n`)).toBe(true)
    expect($('[role="status"]').textContent).toBe('已保存記錄')
  })

  it.each([
    ['failed', '無法保存記錄'],
    ['cancelled', null],
  ])('says nothing but a notice when the save %s', async (outcome, shown) => {
    await startedWith()
    answers.__saveRecord = outcome
    $('.checkButton + .checkButton').click()
    await flushPromises()
    expect(notice()).toBe(shown)
    expect($('[role="status"]').textContent).not.toBe('已保存記錄')
  })

  it('is not offered without a host', async () => {
    wrapper.unmount()
    delete window.__PARVOLA__
    wrapper = mount(App, { attachTo: document.body })
    expect(document.querySelectorAll('.checkButton')).toHaveLength(1)
  })
})
