import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createHash } from 'node:crypto'

vi.mock('../digest/index.js', () => ({ digest: vi.fn() }))
vi.mock('../clipboard.js', async (importOriginal) => {
  const real = await importOriginal()
  return { ...real, toClipboard: vi.fn(real.toClipboard) }
})

import { digest } from '../digest/index.js'
import { toClipboard } from '../clipboard.js'
import App from '../App.vue'
import {
  kClipboardRefusedNotice,
  kNoFingerprintNotice,
  kSeveralFingerprintsNotice,
  kSm3Hint,
  kUnlistedNotice,
} from '../notices.js'

const hex = (content) => createHash('sha256').update(content).digest('hex')
const kDigits = hex('abc')
const $ = (selector) => document.querySelector(selector)
let wrapper

beforeEach(() => {
  digest.mockReset().mockImplementation(async (file) => `0x${hex(await file.text())}`)
  toClipboard.mockClear()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  wrapper = mount(App, { attachTo: document.body })
})

afterEach(() => {
  wrapper.unmount()
  localStorage.clear()
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

async function choose(name, content = 'abc') {
  const transfer = new DataTransfer()
  transfer.items.add(new File([content], name))
  $('#fileInput').files = transfer.files
  $('#fileInput').dispatchEvent(new Event('change'))
  await flushPromises()
}

// Ctrl+V as the browser delivers it, to whatever has the focus.
async function paste(text, target = document.activeElement ?? document.body) {
  const event = new Event('paste', { bubbles: true, cancelable: true })
  event.clipboardData = { getData: (type) => (type === 'text/plain' ? text : '') }
  target.dispatchEvent(event)
  await flushPromises()
  return event
}

const seen = () => ({
  answer: $('.checkAnswer')?.textContent ?? null,
  status: $('[role="status"]').textContent,
  notice: $('.modal-content h3') ? $('.modal-content p').textContent : null,
})

describe('checking a pasted fingerprint', () => {
  beforeEach(async () => {
    $('#modeYes').click()
    await choose('a.pdf')
  })

  it.each([
    ['its own 0x form', `0x${kDigits}`, '✓ 相符', '相符'],
    [
      "Get-FileHash's upper case",
      `SHA256          ${kDigits.toUpperCase()}       C:\\a.pdf`,
      '✓ 相符',
      '相符',
    ],
    [
      'a digest differing at digit 7',
      `${kDigits.slice(0, 6)}${kDigits[6] === '0' ? '1' : '0'}${kDigits.slice(7)}`,
      `✗ 不相符：第 7 位起不同${kSm3Hint}`,
      `不相符：第 7 位起不同。${kSm3Hint}`,
    ],
  ])(
    'answers %s and says so, leaving the field and the clipboard alone',
    async (_, text, answer, status) => {
      const event = await paste(text, $('.copyCode button'))
      expect(seen()).toEqual({ answer, status, notice: null })
      expect(event.defaultPrevented).toBe(true)
      expect($('#hashValue').value).toBe(`0x${kDigits}`)
      expect(toClipboard).not.toHaveBeenCalled()
    },
  )

  it.each([
    ['no fingerprint', 'hello', kNoFingerprintNotice],
    ['two different ones', `0x${kDigits} 0x${hex('other')}`, kSeveralFingerprintsNotice],
    [
      'a list without a line for a.pdf',
      `${kDigits}  b.pdf\n${hex('other')}  c.pdf`,
      kUnlistedNotice,
    ],
    [
      'a list whose a.pdf lines differ',
      `${kDigits}  x/a.pdf\n${hex('other')}  y/a.pdf`,
      kSeveralFingerprintsNotice,
    ],
  ])('opens a notice for a text with %s and forgets the last answer', async (_, text, notice) => {
    await paste(`0x${kDigits}`)
    await paste(text)
    expect(seen()).toMatchObject({ answer: null, notice })
  })

  // The list's line for the listed file decides, by its name as this system compares names.
  it.each([
    ['its own line', `${hex('other')}  b.pdf\n${kDigits}  docs/a.pdf\n`, '✓ 相符'],
    [
      'its own line, differing at digit 1',
      `${kDigits}  b.pdf\n${hex('x')}  a.pdf\n`,
      `✗ 不相符：第 ${[...hex('x')].findIndex((c, i) => c !== kDigits[i]) + 1} 位起不同${kSm3Hint}`,
    ],
    ['a line of another case, not this file here', `${kDigits}  b.pdf\n${hex('x')}  A.PDF\n`, null],
  ])('compares a pasted list of several files by %s', async (_, text, answer) => {
    await paste(text)
    expect(seen().answer).toBe(answer)
    expect(seen().notice).toBe(answer ? null : kUnlistedNotice)
  })

  it('forgets the answer when another file is listed, and hides the control without a digest', async () => {
    await paste(kDigits)
    await choose('b.pdf', 'other')
    expect(seen().answer).toBeNull()
    expect($('.checkRow').style.display).toBe('')
    $('.btnRemove').click()
    await flushPromises()
    expect($('.checkRow').style.display).toBe('none')
    await paste(kDigits)
    expect(seen()).toMatchObject({ answer: null, notice: null })
  })

  it('takes no paste while a dialog holds the page', async () => {
    $('.agreement [role="button"]').click()
    await flushPromises()
    await paste(kDigits)
    expect(seen()).toMatchObject({ answer: null, notice: null })
  })

  it('reads the clipboard for its button, or says how to paste when the browser refuses', async () => {
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { readText: vi.fn() },
    })
    navigator.clipboard.readText.mockResolvedValueOnce(`certutil\r\n${kDigits}\r\n`)
    $('.checkButton').click()
    await flushPromises()
    expect(seen().answer).toBe('✓ 相符')
    navigator.clipboard.readText.mockRejectedValueOnce(
      new DOMException('denied', 'NotAllowedError'),
    )
    $('.checkButton').click()
    await flushPromises()
    expect(seen().notice).toBe(kClipboardRefusedNotice)
  })
})

describe('with SM3 made beside SHA-256', () => {
  const sm3Of = (content) => createHash('sm3').update(content).digest('hex')
  const kSm3 = sm3Of('abc')

  beforeEach(async () => {
    digest.mockImplementation(async (file, _progress, _signal, { sm3 } = {}) => {
      const content = await file.text()
      return sm3 ? { digest: `0x${hex(content)}`, sm3: `0x${sm3Of(content)}` } : `0x${hex(content)}`
    })
    $('#modeYes').click()
    $('#makeSm3').click()
    await flushPromises()
  })

  it('is chosen by a labelled box, said, kept for the next start, and read by the next choice', async () => {
    expect($('#makeSm3').labels[0].textContent.trim()).toBe('同時生成 SM3 碼')
    expect(seen().status).toBe('已開啟同時生成 SM3 碼')
    await choose('a.pdf')
    expect(digest).toHaveBeenLastCalledWith(
      expect.any(File),
      expect.any(Function),
      expect.anything(),
      { sm3: true },
    )
    expect($('#hashValue').value).toBe(`0x${kDigits}`)
    expect($('#sm3Value').value).toBe(`0x${kSm3}`)
    expect($('#sm3Value').getAttribute('aria-label')).toBe('SM3 碼')
    expect(seen().status).toBe('已生成 SHA-256 碼和 SM3 碼')

    wrapper.unmount()
    wrapper = mount(App, { attachTo: document.body })
    expect($('#makeSm3').checked).toBe(true)
    $('#makeSm3').click()
    await flushPromises()
    expect(seen().status).toBe('已關閉同時生成 SM3 碼')
    $('#modeYes').click()
    await choose('a.pdf')
    expect($('#sm3Value')).toBeNull()
    wrapper.unmount()
    wrapper = mount(App, { attachTo: document.body })
    expect($('#makeSm3').checked).toBe(false)
  })

  it.each([
    ['the SHA-256 fingerprint', `0x${kDigits}`, '✓ 相符（SHA-256）'],
    ['the SM3 fingerprint, in upper case', kSm3.toUpperCase(), '✓ 相符（SM3）'],
    [
      'a record holding both',
      `# Parvola\nSHA256 (a.pdf) = ${kDigits}\nSM3 (a.pdf) = ${kSm3}\n`,
      '✓ 相符（SHA-256 與 SM3）',
    ],
    [
      "a list of several files' SM3 lines",
      `SM3 (b.pdf) = ${sm3Of('other')}\nSM3 (a.pdf) = ${kSm3}\n`,
      '✓ 相符（SM3）',
    ],
    [
      'neither',
      `${kDigits.slice(0, 9)}${kDigits[9] === '0' ? '1' : '0'}${kDigits.slice(10)}`,
      '✗ 不相符：第 10 位起不同',
    ],
  ])('compares %s with either and names the one that matched', async (_, text, answer) => {
    await choose('a.pdf')
    await paste(text)
    expect(seen()).toMatchObject({ answer, status: answer.slice(2), notice: null })
  })

  it("takes a record's two lines only when both are this file's", async () => {
    await choose('a.pdf')
    await paste(`SHA256 (a.pdf) = ${kDigits}\nSM3 (a.pdf) = ${sm3Of('other')}\n`)
    expect(seen()).toMatchObject({ answer: null, notice: kSeveralFingerprintsNotice })
  })

  it('copies the SM3 digest with its own control and says so', async () => {
    await choose('a.pdf')
    const copy = $('.sm3Code button')
    expect(copy.textContent).toBe('複製 SM3 碼')
    copy.click()
    await flushPromises()
    expect(toClipboard).toHaveBeenLastCalledWith(`0x${kSm3}`)
    expect(copy.textContent).toBe('已複製')
    expect(seen().status).toBe('已複製 SM3 碼')
  })
})

it('ignores a paste before any digest is shown', async () => {
  await paste(kDigits)
  expect(seen()).toEqual({ answer: null, status: '', notice: null })
  expect($('.checkRow').style.display).toBe('none')
})
