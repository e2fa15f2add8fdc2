import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'

vi.mock('../clipboard.js', async (importOriginal) => {
  const real = await importOriginal()
  return {
    ...real,
    toClipboard: vi.fn(async () => ({ action: 'copy' })),
    fromClipboard: vi.fn(async () => `0x${'ab'.repeat(32)}`),
  }
})

import { toClipboard } from '../clipboard.js'
import App from '../App.vue'
import { fakeShell } from '../testing/fakeShell.js'

// The host's side of the card as the program has it: a start-up file, the re-check of the listed
// file's stamp, and the record's save dialog. The shell answers each command from `answers`.
const kDigest = `0x${'ab'.repeat(32)}`
const kSm3 = `0x${'5e'.repeat(32)}`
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
    // Its name only is asked for on load, which reads nothing of it.
    expect(shell.invoked.filter(([name]) => name !== '__setGate')).toEqual([
      ['__startupFileName', {}],
    ])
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

  it('is listed as waiting before the tick, with nothing of it read', async () => {
    wrapper.unmount()
    answers.__startupFileName = { name: '合約.pdf' }
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    expect($('.waitingFile .uploadedFiles').textContent).toBe(
      '合約.pdf勾選免責聲明條款後生成 SHA-256 碼',
    )
    expect(shell.sent('__announce')).toEqual([
      { text: '合約.pdf：勾選免責聲明條款後生成 SHA-256 碼' },
    ])
    expect(asked('__takeStartupFile')).toEqual([])
    expect($('#hashValue').value).toBe('')
    await startedWith()
    expect($('.waitingFile')).toBeNull()
    expect($('.uploadedFiles').firstChild.textContent).toBe('合約.pdf')
  })

  it('waits no more once the tick found it refused', async () => {
    wrapper.unmount()
    answers.__startupFileName = { name: 'setup.exe' }
    wrapper = mount(App, { attachTo: document.body })
    await flushPromises()
    expect($('.waitingFile')).not.toBeNull()
    await tick()
    expect([$('.waitingFile'), $('[role="status"]').textContent]).toEqual([null, ''])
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

  // The compare and save buttons are hidden with the digest the notice lets go; the copy button
  // stays and gets the focus back.
  it.each([
    ['.copyCode button', '.copyCode button'],
    ['.checkButton', '.fileUpload'],
    ['.checkButton + .checkButton', '.fileUpload'],
  ])('gives the focus after the notice from %s to %s', async (pressed, focused) => {
    await startedWith()
    answers.__checkFile = 'changed'
    $(pressed).focus()
    $(pressed).click()
    await flushPromises()
    expect(notice()).toBe(kChanged)
    // The notice's SHA-256 wraps as one word and still reads as the text says.
    expect($('.modal-content p .oneWord').textContent).toBe('SHA-256')
    $('.modal-content button').click()
    await flushPromises()
    expect(document.activeElement).toBe($(focused))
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
    // Shown on the button as the copy is, until another file is listed.
    expect($('.checkButton + .checkButton').textContent).toBe('已保存')
    $('.btnRemove').click()
    await startedWith('其他.pdf')
    expect($('.checkButton + .checkButton').textContent).toBe('保存記錄')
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
    expect($('.checkButton + .checkButton').textContent).toBe('保存記錄')
  })

  it('is not offered without a host', async () => {
    wrapper.unmount()
    delete window.__PARVOLA__
    wrapper = mount(App, { attachTo: document.body })
    expect(document.querySelectorAll('.checkButton')).toHaveLength(1)
  })
})

describe('a time-stamp token', () => {
  // The host's answer for a token over this digest, good in every respect.
  const token = {
    imprint: 'matches',
    signature: 'valid',
    timeStampingUsage: true,
    trust: 'trusted',
    algorithm: 'SHA-256',
    tsa: 'CN=Parvola test TSA',
    tsaFromCertificate: false,
    timeLocal: '2026-12-18T03:42:57+08:00',
    timeUtc: '2026-12-17T19:42:57Z',
    serial: '0x2A',
    policy: '1.2.3.4.1',
    signatureDetail: '',
    trustDetail: '',
  }
  const buttonNamed = (text) =>
    [...document.querySelectorAll('button')].find((b) => b.textContent === text)
  const checkToken = async () => {
    buttonNamed('核對時間戳').click()
    await flushPromises()
  }
  const verdict = () => $('.timeStampAnswer .checkAnswer')?.textContent ?? null

  it('is checked by the host against the digests of its run, its verdict said and its details kept', async () => {
    await startedWith()
    answers.__checkTimeStamp = { outcome: 'checked', token }
    await checkToken()
    // The run alone: the host holds the token to the digests that run made.
    expect(asked('__checkTimeStamp')).toEqual([['__checkTimeStamp', { run: 4 }]])
    expect(asked('__checkFile')).toHaveLength(1)
    expect(verdict()).toBe('✓ 相符：2026-12-18T03:42:57+08:00')
    expect($('[role="status"]').textContent).toBe('相符：2026-12-18T03:42:57+08:00')
    expect(asked('__announce').at(-1)?.[1]).toEqual({ text: '相符：2026-12-18T03:42:57+08:00' })
    const details = [...document.querySelectorAll('.timeStampDetails dt')].map(
      (dt) => dt.textContent,
    )
    expect(details).toContain('本機信任')
    expect($('.detailsToggle').getAttribute('aria-expanded')).toBe('false')
    $('.detailsToggle').click()
    await flushPromises()
    expect($('.detailsToggle').getAttribute('aria-expanded')).toBe('true')

    $('.checkButton + .checkButton').click()
    await flushPromises()
    const [[, { text }]] = asked('__saveRecord')
    expect(text).toContain('\n# 時間戳：相符：2026-12-18T03:42:57+08:00\n')
    expect(text).toContain('\n# 時間戳機構：CN=Parvola test TSA\n')
    expect(text).toContain('\n# 時間戳序號：0x2A\n')
  })

  it('belongs to the digest it was checked against', async () => {
    await startedWith()
    answers.__checkTimeStamp = { outcome: 'checked', token: { ...token, imprint: 'differs' } }
    await checkToken()
    expect(verdict()).toBe('✗ 不相符：時間戳記的不是此文件（2026-12-18T03:42:57+08:00）')
    // A dropped file takes the card's place: its record carries no verdict on the earlier file.
    shell.deliver('parvola://file-drop-choice', hostRun(5, '新.pdf'))
    await flushPromises()
    expect(verdict()).toBe(null)
    shell.deliver('parvola://digest-finished', { run: 5, digest: `0x${'cd'.repeat(32)}` })
    await flushPromises()
    expect(verdict()).toBe(null)
    $('.checkButton + .checkButton').click()
    await flushPromises()
    expect(asked('__saveRecord')[0][1].text).not.toContain('時間戳')
  })

  it.each([
    [{ outcome: 'refused', refusal: 'not-time-stamp' }, '該文件不是 RFC 3161 時間戳'],
    [{ outcome: 'refused', refusal: 'too-large' }, '文件過大，不是時間戳'],
    [{ outcome: 'refused', refusal: 'rejected' }, '該文件是時間戳服務的拒絕答覆，其中沒有時間戳'],
    [{ outcome: 'failed' }, '無法核對時間戳'],
    [() => Promise.reject(new Error('gone')), '無法核對時間戳'],
    [{ outcome: 'cancelled' }, null],
  ])('shows a notice and no verdict for %j', async (answer, shown) => {
    await startedWith()
    answers.__checkTimeStamp = answer
    await checkToken()
    expect([verdict(), notice()]).toEqual([null, shown])
  })

  it('lets the digest go when the host finds its run is no longer the latest', async () => {
    await startedWith()
    answers.__checkTimeStamp = { outcome: 'changed' }
    await checkToken()
    expect([verdict(), notice()]).toEqual([
      null,
      '文件在生成 SHA-256 碼後已變更或移走，請重新選擇文件',
    ])
    expect($('#hashValue').value).toBe('')
  })

  it('is not checked once the file changed', async () => {
    await startedWith()
    answers.__checkFile = 'changed'
    await checkToken()
    expect(asked('__checkTimeStamp')).toEqual([])
    expect(notice()).toBe('文件在生成 SHA-256 碼後已變更或移走，請重新選擇文件')
  })
})

describe('a time-stamp request', () => {
  const saveRequest = async () => {
    ;[...document.querySelectorAll('button')]
      .find((b) => b.textContent === '保存時間戳請求')
      .click()
    await flushPromises()
  }

  it('is saved by the host for the SHA-256 of its run, beside the file', async () => {
    await startedWith()
    answers.__saveTimeStampRequest = 'saved'
    await saveRequest()
    expect(asked('__saveTimeStampRequest')).toEqual([
      ['__saveTimeStampRequest', { run: 4, algorithm: 'sha256', name: '合約.pdf.tsq' }],
    ])
    expect($('[role="status"]').textContent).toBe('已保存時間戳請求')
    expect($('.requestAlgorithm')).toBeNull()
  })

  it('is for SM3 when the run made it and the user picks it, until another file', async () => {
    answers.__takeStartupFile = () => hostRun(4, '合約.pdf')
    await tick()
    shell.deliver('parvola://digest-finished', { run: 4, digest: kDigest, sm3: kSm3 })
    await flushPromises()
    const choices = [...document.querySelectorAll('.requestAlgorithm input')]
    expect($('.requestAlgorithm').getAttribute('role')).toBe('radiogroup')
    expect(choices.map((input) => [input.value, input.checked])).toEqual([
      ['sha256', true],
      ['sm3', false],
    ])
    const saveButton = () =>
      [...document.querySelectorAll('button')].find((b) => b.textContent === '保存時間戳請求')
    expect(saveButton().getAttribute('aria-label')).toBe('保存時間戳請求（SHA-256）')
    choices[1].click()
    await flushPromises()
    expect(saveButton().getAttribute('aria-label')).toBe('保存時間戳請求（SM3）')
    answers.__saveTimeStampRequest = 'saved'
    await saveRequest()
    expect(asked('__saveTimeStampRequest').at(-1)[1]).toEqual({
      run: 4,
      algorithm: 'sm3',
      name: '合約.pdf.tsq',
    })
    expect($('[role="status"]').textContent).toBe('已保存 SM3 時間戳請求')
    // The next file's request is for SHA-256 again until the user picks otherwise.
    shell.deliver('parvola://file-drop-choice', hostRun(5, '新.pdf'))
    await flushPromises()
    shell.deliver('parvola://digest-finished', { run: 5, digest: kDigest, sm3: kSm3 })
    await flushPromises()
    await saveRequest()
    expect(asked('__saveTimeStampRequest').at(-1)[1].algorithm).toBe('sha256')
  })

  it('lets the digest go when the file changed while the save dialog was open', async () => {
    await startedWith()
    answers.__saveTimeStampRequest = 'changed'
    await saveRequest()
    expect(notice()).toBe('文件在生成 SHA-256 碼後已變更或移走，請重新選擇文件')
    expect($('#hashValue').value).toBe('')
  })

  it.each([
    ['failed', '無法保存時間戳請求'],
    ['cancelled', null],
  ])('says nothing but a notice when the save %s', async (outcome, shown) => {
    await startedWith()
    answers.__saveTimeStampRequest = outcome
    await saveRequest()
    expect(notice()).toBe(shown)
    expect($('[role="status"]').textContent).not.toBe('已保存時間戳請求')
  })
})
