import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createHash } from 'node:crypto'
import { createSHA256 } from 'hash-wasm'
import { hashSlices } from '../digest/sliceHash.js'

// The card runs against the real slice loop; the Worker around it is what the browser suites cover.
vi.mock('../digest/index.js', () => ({ digest: vi.fn() }))
vi.mock('../clipboard.js', async (importOriginal) => {
  const real = await importOriginal()
  return { toClipboard: vi.fn(real.toClipboard) }
})

import { digest } from '../digest/index.js'
import { toClipboard } from '../clipboard.js'
import App from '../App.vue'
import { fakeShell } from '../testing/fakeShell.js'

const kNameNotice = '文件名稱含有無法顯示的字元，請重新命名後再選擇文件'

// Runs still going; a step counts as done once they have settled.
let pending = []
const realDigest = (file, onProgress, signal) => {
  const running = createSHA256().then(
    async (hasher) => `0x${await hashSlices(file, hasher, { onProgress, signal })}`,
  )
  pending.push(running)
  return running
}
const digestText = (content) => `0x${createHash('sha256').update(content).digest('hex')}`

const $ = (selector) => document.querySelector(selector)
let wrapper
let log

beforeEach(() => {
  pending = []
  digest.mockReset().mockImplementation(realDigest)
  toClipboard.mockClear()
  log = vi.spyOn(console, 'log').mockImplementation(() => {})
  wrapper = mount(App, { attachTo: document.body })
})

afterEach(() => {
  wrapper.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.restoreAllMocks()
})

// The user's actions, each settled as far as the page settles it by itself.
const act = {
  tick: async () => $('#modeYes').click(),
  clickArea: async () => $('.fileUpload').click(),
  choose: async (name, content = 'abc') => {
    const transfer = new DataTransfer()
    if (name !== null) transfer.items.add(new File([content], name))
    $('#fileInput').files = transfer.files
    $('#fileInput').dispatchEvent(new Event('change'))
  },
  copy: async () => $('.copyCode button').click(),
  remove: async () => $('.btnRemove').click(),
  confirmNotice: async () => $('.btnBtom').click(),
}

async function run(steps) {
  for (const [name, ...args] of steps) {
    await act[name](...args)
    await Promise.allSettled(pending)
    await flushPromises()
  }
}

function cardState() {
  return {
    list: [...document.querySelectorAll('.filesListStyle .uploadedFiles')].map(
      (name) => name.firstChild.textContent,
    ),
    field: $('#hashValue').value,
    label: $('.copyCode button').textContent,
    input: [...$('#fileInput').files].map((file) => file.name),
    notice: $('.modal-content h3') ? $('.modal-content p').textContent : null,
  }
}

const start = { list: [], field: '', label: '複製碼', input: [], notice: null }
// The input is cleared after every choice, so that choosing the same file again counts.
const withPdf = {
  list: ['a.pdf'],
  field: digestText('abc'),
  label: '複製碼',
  input: [],
  notice: null,
}

describe('the card', () => {
  it('renders its texts byte-exact and its three values only in elements', () => {
    const [left, right] = $('.title').children
    expect([left.textContent, right.textContent]).toEqual([' 生成hash碼 ', ' 幫助 '])
    expect($('#uploadButton').textContent).toBe('請選擇文件')
    expect($('#fileInput').getAttribute('accept')).toBe('.ofd,.docx,.jpg,.pdf')
    expect($('#fileInput').multiple).toBe(false)
    const agreement = $('#modeYes').parentElement
    expect(agreement.childNodes[1].textContent).toBe(' 我已閱讀並同意')
    expect(agreement.lastElementChild.textContent).toBe('《免責聲明條款》')
    expect($('#modeYes').checked).toBe(false)
    expect($('#hashValue').placeholder).toBe('')
    expect([...$('.container').children].map((el) => el.className)).toEqual([
      'content',
      'visuallyHidden',
    ])
  })

  it.each([
    ['page start', [], start],
    [
      'a click on the choose area without agreement',
      [['clickArea']],
      { ...start, notice: '請勾選免責聲明條款' },
    ],
    [
      'a click after ticking and unticking',
      [['tick'], ['tick'], ['clickArea']],
      { ...start, notice: '請勾選免責聲明條款' },
    ],
    ['an accepted file', [['tick'], ['choose', 'a.pdf']], withPdf],
    [
      'a refused file after an accepted one',
      [['tick'], ['choose', 'a.pdf'], ['copy'], ['choose', 'Report.PDF']],
      { ...withPdf, label: '已複製', notice: '暫不支持該文件類型' },
    ],
    ['a change without a file', [['tick'], ['choose', 'a.pdf'], ['choose', null]], withPdf],
    [
      'a copy with a digest',
      [['tick'], ['choose', 'a.pdf'], ['copy']],
      { ...withPdf, label: '已複製' },
    ],
    ['a copy with an empty field', [['copy']], start],
    ['remove', [['tick'], ['choose', 'a.pdf'], ['copy'], ['remove']], start],
    [
      'the same file again after remove',
      [['tick'], ['choose', 'a.pdf'], ['copy'], ['remove'], ['choose', 'a.pdf']],
      withPdf,
    ],
    ['confirming the notice', [['clickArea'], ['confirmNotice']], start],
  ])('after %s', async (_, steps, expected) => {
    await run(steps)
    expect(cardState()).toEqual(expected)
  })

  it('keeps the checkbox and the last notice text through remove and a closed notice', async () => {
    await run([['tick'], ['choose', 'x.docx'], ['choose', 'x.doc'], ['confirmNotice'], ['remove']])
    expect($('#modeYes').checked).toBe(true)
    await run([['tick'], ['clickArea']])
    expect(cardState().notice).toBe('請勾選免責聲明條款')
  })

  it('opens exactly one chooser per click on the area, its icon or its prompt', async () => {
    await run([['tick']])
    const click = vi.spyOn($('#fileInput'), 'click')
    for (const target of ['.fileUpload', '.iconStyle', '#uploadButton']) $(target).click()
    expect(click).toHaveBeenCalledTimes(3)
    expect(cardState().notice).toBeNull()
  })

  it.each([
    ['Report.PDF', '.PDF', false],
    ['photo.jpeg', '.jpeg', false],
    ['README', 'README', false],
    ['data.tar.gz', '.gz', true],
    ['.pdf', '.pdf', true],
    ...['.ofd', '.docx', '.jpg', '.pdf'].map((ext) => [`name${ext}`, ext, true]),
    ...['.png', '.zip', '.rar', '.bz2', '.gz', '.xz', '.zst', '.7z'].map((ext) => [
      `a b${ext}`,
      ext,
      true,
    ]),
  ])('takes %s as extension text %s (accepted: %s)', async (name, extension, accepted) => {
    await run([['tick'], ['choose', name, 'abc']])
    expect(log).toHaveBeenCalledWith('获取选中的文件类型', extension)
    if (accepted) {
      expect(cardState()).toMatchObject({ list: [name], field: digestText('abc'), notice: null })
      expect(log).toHaveBeenLastCalledWith('文件的hash值', digestText('abc'))
    } else {
      expect(cardState()).toEqual({ ...start, notice: '暫不支持該文件類型' })
      expect(log).toHaveBeenCalledTimes(1)
    }
  })

  it('digests the same file chosen twice in a row twice, since the input forgets each choice', async () => {
    await run([['tick'], ['choose', 'a.pdf', 'first'], ['choose', 'a.pdf', 'second']])
    expect(digest).toHaveBeenCalledTimes(2)
    expect($('#fileInput').value).toBe('')
    expect(cardState()).toEqual({ ...withPdf, field: digestText('second') })
  })

  it('gives the digest of the empty message for an empty file', async () => {
    await run([['tick'], ['choose', 'empty.zip', '']])
    expect(cardState().field).toBe(
      '0xe3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855',
    )
  })

  it('copies what the field holds at the click, and nothing once it is empty', async () => {
    await run([['tick'], ['choose', 'a.pdf']])
    $('#hashValue').value = 'edited text'
    await run([['copy']])
    expect(toClipboard).toHaveBeenLastCalledWith('edited text')
    expect(await toClipboard.mock.results[0].value).toMatchObject({
      action: 'copy',
      text: 'edited text',
    })
    $('#hashValue').value = ''
    await run([['copy']])
    expect(toClipboard).toHaveBeenCalledTimes(1)
    expect(cardState().label).toBe('已複製')
  })

  it('shows "複製碼" again when the copy is reported as failed', async () => {
    await run([['tick'], ['choose', 'a.pdf'], ['copy']])
    toClipboard.mockRejectedValueOnce({ action: 'copy' })
    await run([['copy']])
    expect(cardState().label).toBe('複製碼')
  })

  it('leaves nothing of the copy in the document', async () => {
    await run([['tick'], ['choose', 'a.pdf']])
    // The label and the status region say that the copy was made; everything else stays.
    const card = () => $('.content').outerHTML.replace('已複製', '複製碼')
    const before = [document.body.children.length, $('.container').children.length, card()]
    await run([['copy']])
    expect([document.body.children.length, $('.container').children.length, card()]).toEqual(before)
  })

  it('opens the terms from the link without touching the checkbox', async () => {
    $('.agreement [role="button"]').click()
    await flushPromises()
    expect($('#termsTitle').textContent).toBe('Parvola使用條款')
    $('.btnBtom').click()
    await flushPromises()
    expect($('.modal')).toBeNull()
    expect($('#modeYes').checked).toBe(false)
    $('.title > div:last-child').click()
    expect(cardState()).toEqual(start)
  })
})

// Each digest call gets a run that the test settles by hand.
function manualDigests() {
  const runs = []
  digest.mockImplementation(
    (file, onProgress, signal) =>
      new Promise((resolve, reject) => runs.push({ file, onProgress, signal, resolve, reject })),
  )
  return runs
}

describe('the card while a digest runs', () => {
  it('empties the field at once for a new file and drops the result of the replaced run', async () => {
    const runs = manualDigests()
    await run([['tick'], ['choose', 'a.pdf']])
    runs[0].resolve('0xfirst')
    await flushPromises()
    expect(cardState().field).toBe('0xfirst')
    await run([['choose', 'b.pdf']])
    expect(cardState()).toMatchObject({ list: ['b.pdf'], field: '' })
    await run([['choose', 'c.pdf']])
    expect(runs[1].signal.aborted).toBe(true)
    runs[1].resolve('0xsecond')
    await flushPromises()
    expect(cardState()).toMatchObject({ list: ['c.pdf'], field: '' })
    runs[2].resolve('0xthird')
    await flushPromises()
    expect(cardState().field).toBe('0xthird')
  })

  it('cancels a run when its file is replaced or removed, and ignores its late result', async () => {
    const runs = manualDigests()
    await run([['tick'], ['choose', 'a.pdf'], ['choose', 'b.pdf']])
    expect(runs[0].signal.aborted).toBe(true)
    await run([['remove']])
    expect(runs[1].signal.aborted).toBe(true)
    runs[0].resolve('0xlate')
    runs[1].resolve('0xlate')
    await flushPromises()
    expect(cardState()).toEqual(start)
    expect(log).not.toHaveBeenCalledWith('文件的hash值', expect.anything())
  })

  it('keeps the run of the listed file when a refused file is chosen meanwhile', async () => {
    const runs = manualDigests()
    await run([['tick'], ['choose', 'a.pdf'], ['choose', 'b.exe']])
    expect(runs).toHaveLength(1)
    runs[0].resolve('0xdone')
    await flushPromises()
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xdone', input: [] })
  })

  it.each([
    ['a failed read', new DOMException('gone', 'NotFoundError')],
    [
      'a short read',
      Object.assign(new Error('hashed 3 of 5 bytes'), { name: 'IncompleteReadError' }),
    ],
    [
      'a file changed while read',
      Object.assign(new Error('changed'), { name: 'ChangedFileError' }),
    ],
  ])('leaves the field empty and says the file could not be read after %s', async (_, error) => {
    const runs = manualDigests()
    await run([['tick'], ['choose', 'a.pdf']])
    runs[0].reject(error)
    await flushPromises()
    expect(cardState()).toEqual({ ...withPdf, field: '', notice: '無法讀取該文件' })
    expect(log).toHaveBeenCalledTimes(1)
  })

  it('says nothing for a run that was cancelled by a newer choice', async () => {
    const runs = manualDigests()
    await run([['tick'], ['choose', 'a.pdf'], ['choose', 'b.pdf']])
    runs[0].reject(new DOMException('The digest was cancelled', 'AbortError'))
    await flushPromises()
    expect(cardState().notice).toBeNull()
  })

  it('shows progress only for a run longer than half a second, and removes it with the digest', async () => {
    vi.useFakeTimers()
    const runs = manualDigests()
    await run([['tick'], ['choose', 'a.pdf', 'x'.repeat(200)]])
    runs[0].onProgress(50, 200)
    await vi.advanceTimersByTimeAsync(499)
    expect($('.digestProgress')).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect($('.progressText').textContent).toBe('25%')
    runs[0].onProgress(150, 200)
    await flushPromises()
    expect($('.progressText').textContent).toBe('75%')
    expect($('.progressBar').style.width).toBe('75.0%')
    runs[0].resolve('0xdone')
    await flushPromises()
    expect($('.digestProgress')).toBeNull()
    expect(cardState().field).toBe('0xdone')
  })

  it('never shows progress for a run that ends quickly', async () => {
    vi.useFakeTimers()
    const runs = manualDigests()
    await run([['tick'], ['choose', 'a.pdf']])
    runs[0].resolve('0xquick')
    await vi.advanceTimersByTimeAsync(2000)
    expect($('.digestProgress')).toBeNull()
  })
})

describe('the card by keyboard and for a screen reader', () => {
  const key = (target, name, init = {}) =>
    target.dispatchEvent(
      new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...init }),
    )
  const area = () => $('.fileUpload')
  const termsLink = () => $('.agreement [role="button"]')

  it.each([
    ['Enter', 'Enter'],
    ['Space', ' '],
  ])('presses the choose area, the terms link and the remove control with %s', async (_, name) => {
    const chooser = vi.spyOn($('#fileInput'), 'click')
    expect(key(area(), name)).toBe(false)
    await flushPromises()
    expect(cardState().notice).toBe('請勾選免責聲明條款')
    await run([['confirmNotice'], ['tick']])
    key(area(), name)
    expect(chooser).toHaveBeenCalledTimes(1)
    await run([['choose', 'a.pdf']])
    key($('.btnRemove'), name)
    await flushPromises()
    expect(cardState()).toEqual(start)
    key(termsLink(), name)
    await flushPromises()
    expect($('h1#termsTitle')).not.toBeNull()
  })

  it('leaves other keys and a held key alone', async () => {
    await run([['tick']])
    const chooser = vi.spyOn($('#fileInput'), 'click')
    expect(key(area(), 'a')).toBe(true)
    expect(key(area(), 'Tab')).toBe(true)
    expect(key(area(), 'Enter', { repeat: true })).toBe(false)
    expect(chooser).not.toHaveBeenCalled()
  })

  it('ticks the checkbox by a click on its text', async () => {
    $('label[for="modeYes"]').click()
    expect($('#modeYes').checked).toBe(true)
    const chooser = vi.spyOn($('#fileInput'), 'click')
    await run([['clickArea']])
    expect(chooser).toHaveBeenCalledTimes(1)
    expect(cardState().notice).toBeNull()
  })

  it('keeps the result field read-only and named', async () => {
    await run([['tick'], ['choose', 'a.pdf']])
    expect($('#hashValue').readOnly).toBe(true)
    expect($('#hashValue').getAttribute('aria-label')).toBe('SHA-256 碼')
  })

  it('says in the polite status region when the digest lands and when it is copied', async () => {
    const runs = manualDigests()
    const status = () => $('[role="status"]').textContent
    expect($('[role="status"]').getAttribute('aria-live')).toBe('polite')
    await run([['tick'], ['choose', 'a.pdf']])
    expect(status()).toBe('')
    runs[0].resolve('0xdone')
    await flushPromises()
    expect(status()).toBe('已生成 SHA-256 碼')
    await run([['copy']])
    expect(status()).toBe('已複製')
    await run([['choose', 'b.pdf']])
    expect(status()).toBe('')
    runs[1].resolve('0xnext')
    await flushPromises()
    expect(status()).toBe('已生成 SHA-256 碼')
    await run([['remove']])
    expect(status()).toBe('')
  })

  it.each([
    ['Escape', (dialog) => key(dialog, 'Escape')],
    ['its button', (dialog) => dialog.querySelector('.btnBtom').click()],
  ])('gives the focus back to the opener when a dialog closes by %s', async (_, close) => {
    for (const [opener, dialogSelector] of [
      [area, '[role="alertdialog"]'],
      [termsLink, '[role="dialog"]'],
    ]) {
      opener().focus()
      key(opener(), 'Enter')
      await flushPromises()
      const dialog = $(dialogSelector)
      expect(dialog.contains(document.activeElement)).toBe(true)
      expect($('.content').hasAttribute('inert')).toBe(true)
      close(dialog)
      await flushPromises()
      expect($('.modal')).toBeNull()
      expect($('.content').hasAttribute('inert')).toBe(false)
      expect(document.activeElement).toBe(opener())
    }
  })

  it('moves the focus to the choose area when the focused remove control goes', async () => {
    await run([['tick'], ['choose', 'a.pdf']])
    $('.btnRemove').focus()
    key($('.btnRemove'), 'Enter')
    await flushPromises()
    expect(document.activeElement).toBe(area())
  })

  it('names the remove control after the file and the progress bar by its value', async () => {
    vi.useFakeTimers()
    const runs = manualDigests()
    await run([['tick'], ['choose', '季度 報告.pdf', 'x'.repeat(200)]])
    expect($('.btnRemove').getAttribute('aria-label')).toBe('移除 季度 報告.pdf')
    runs[0].onProgress(50, 200)
    await vi.advanceTimersByTimeAsync(500)
    const bar = $('[role="progressbar"]')
    expect(
      ['aria-valuenow', 'aria-valuemin', 'aria-valuemax'].map((name) => bar.getAttribute(name)),
    ).toEqual(['25', '0', '100'])
    expect(bar.getAttribute('aria-label')).toBeTruthy()
    // What the card shows beside the bar is what a screen reader reads for its value.
    expect(bar.getAttribute('aria-valuetext')).toBe('25%，已讀取 50 位元組，共 200 位元組')
    expect($('.progressDetail').textContent).toBe('已讀取 50 位元組，共 200 位元組')
  })
})

describe('the card in the program window, where the host chooses and digests', () => {
  // The shell's channel as the start scripts provide it, driven by the test as the host drives it:
  // every __chooseFile waits for the test to answer it, the way the host answers once its dialog
  // closed and it judged the file by the page's gate.
  let shell
  // The host's file dialogs still open, oldest first, each answered with resolve(choice).
  let dialogs
  const announce = (run, name, size) =>
    shell.deliver('parvola://digest-started', { run, source: 'chooser', name, size, modified: 0 })
  const finish = (run, digest) => shell.deliver('parvola://digest-finished', { run, digest })
  const fail = (run, reason) => shell.deliver('parvola://digest-failed', { run, reason })
  const drop = (choice) => shell.deliver('parvola://file-drop-choice', choice)
  const refuse = (notice, name = null) => shell.deliver('parvola://file-refused', { notice, name })
  const settled = async () => {
    await Promise.allSettled(pending)
    await flushPromises()
  }
  // Clicks the choose area; the dialog's answer comes from answer() below.
  const clickArea = async () => {
    $('.fileUpload').click()
    await settled()
  }
  // Answers the open dialog as the host does: the end of the run a new one replaces, then the
  // answer naming the new run, then (once its worker opened the file) the run's start; null when
  // the user cancelled or the file was refused.
  const answer = async (choice, { replaced, size = 3 } = {}) => {
    if (replaced) fail(replaced, 'superseded')
    dialogs.shift().resolve(choice)
    await settled()
    if (choice) announce(choice.run, choice.name, size)
    await settled()
  }
  const chooseInHost = async (choice, options) => {
    await clickArea()
    await answer(choice, options)
  }
  // Besides the gate, the load asks for the start-up file's name, which acts on nothing.
  const commandsSent = () =>
    shell.invoked.filter(([cmd]) => cmd !== '__setGate' && cmd !== '__startupFileName')
  const gates = () => shell.invoked.filter(([cmd]) => cmd === '__setGate').map(([, args]) => args)
  const cancelled = () =>
    shell.invoked.filter(([cmd]) => cmd === '__cancelDigest').map(([, args]) => args.run)

  beforeEach(() => {
    wrapper.unmount()
    dialogs = []
    shell = fakeShell({
      __chooseFile: () => new Promise((resolve) => dialogs.push({ resolve })),
    })
    window.__PARVOLA__ = shell
    wrapper = mount(App, { attachTo: document.body })
  })
  afterEach(() => {
    delete window.__PARVOLA__
  })

  it('tells the host its gate at the start and whenever the agreement changes', async () => {
    const extensions = [
      '.ofd',
      '.docx',
      '.jpg',
      '.png',
      '.zip',
      '.rar',
      '.bz2',
      '.gz',
      '.xz',
      '.zst',
      '.7z',
      '.pdf',
    ]
    await run([['tick'], ['tick']])
    expect(gates()).toEqual([
      { agreed: false, extensions, sm3: false },
      { agreed: true, extensions, sm3: false },
      { agreed: false, extensions, sm3: false },
    ])
  })

  it("asks the host's dialog instead of opening the input, and shows the digest of the run it names", async () => {
    await run([['tick']])
    const inputClick = vi.spyOn($('#fileInput'), 'click')
    await clickArea()
    // The tick asks first for a file the program was started with; there is none here.
    expect(commandsSent()).toEqual([
      ['__takeStartupFile', {}],
      ['__chooseFile', { accept: '.ofd,.docx,.jpg,.pdf' }],
    ])
    expect(inputClick).not.toHaveBeenCalled()
    await answer({ run: 7, name: 'a.pdf' })
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '', notice: null })
    expect(log).toHaveBeenLastCalledWith('获取选中的文件类型', '.pdf')
    finish(7, '0xfromthehost')
    await settled()
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xfromthehost', notice: null })
    expect(log).toHaveBeenLastCalledWith('文件的hash值', '0xfromthehost')
    expect(digest).not.toHaveBeenCalled()
    expect(cancelled()).toEqual([])
  })

  it.each([
    ['Enter', 'Enter'],
    ['Space', ' '],
  ])("asks the host's dialog when %s presses the choose area", async (_, key) => {
    await run([['tick']])
    $('.fileUpload').dispatchEvent(
      new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }),
    )
    await settled()
    // The tick asks first for a file the program was started with; there is none here.
    expect(commandsSent()).toEqual([
      ['__takeStartupFile', {}],
      ['__chooseFile', { accept: '.ofd,.docx,.jpg,.pdf' }],
    ])
    await answer({ run: 3, name: 'a.pdf' })
    finish(3, '0xbykey')
    await settled()
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xbykey' })
  })

  it('asks the host nothing without the agreement', async () => {
    await clickArea()
    expect(commandsSent()).toEqual([])
    expect(cardState().notice).toBe('請勾選免責聲明條款')
  })

  // Where the host reads dropped File objects, the page takes the drop and hands the files over;
  // the host judges them and names the accepted one's run, as for its own drops.
  it('hands a file dropped on the page to the host and lists the run the host names', async () => {
    wrapper.unmount()
    const sentFiles = []
    shell.dropFiles = (files) => {
      sentFiles.push(Array.from(files))
      return Promise.resolve(null)
    }
    wrapper = mount(App, { attachTo: document.body })
    await run([['tick']])
    const file = new File(['%PDF'], 'a.pdf')
    const event = new Event('drop', { bubbles: true, cancelable: true })
    Object.defineProperty(event, 'dataTransfer', {
      value: { types: ['Files'], files: [file], effectAllowed: 'all', dropEffect: 'none' },
    })
    $('.fileUpload').dispatchEvent(event)
    expect(event.defaultPrevented).toBe(true)
    expect(sentFiles).toEqual([[file]])
    drop({ run: 4, name: 'a.pdf' })
    finish(4, '0xdropped')
    await settled()
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xdropped', notice: null })
    expect(digest).not.toHaveBeenCalled()
  })

  it('leaves the card as it was when the dialog is cancelled', async () => {
    await run([['tick']])
    await chooseInHost({ run: 1, name: 'a.pdf' })
    finish(1, '0xkept')
    await settled()
    await chooseInHost(null)
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xkept', notice: null })
    expect(cancelled()).toEqual([])
  })

  // Look-alikes: the same name and size each time, so only the run's number tells them apart.
  it.each([
    ['a choice replaces a running choice', 'choice', 'choice'],
    ['a drop replaces a running choice', 'choice', 'drop'],
    ['a choice replaces a running drop', 'drop', 'choice'],
  ])('never shows the older digest beside the newer name when %s', async (_, first, second) => {
    await run([['tick']])
    const fieldsSeen = []
    const take = async (how, run, replaced) => {
      if (how === 'choice') {
        await chooseInHost({ run, name: 'same.pdf' }, { replaced })
      } else {
        if (replaced) fail(replaced, 'superseded')
        drop({ run, name: 'same.pdf' })
        shell.deliver('parvola://digest-started', {
          run,
          source: 'drop',
          name: 'same.pdf',
          size: 3,
          modified: 0,
        })
        await settled()
      }
      fieldsSeen.push(cardState().field)
    }
    await take(first, 1)
    await take(second, 2, 1)
    finish(1, '0xolder')
    await settled()
    fieldsSeen.push(cardState().field)
    finish(2, '0xnewer')
    await settled()
    expect(fieldsSeen).toEqual(['', '', ''])
    expect(cardState()).toMatchObject({ list: ['same.pdf'], field: '0xnewer', notice: null })
  })

  it('digests the same file chosen again anew, since the host starts a new run', async () => {
    await run([['tick']])
    await chooseInHost({ run: 1, name: 'a.pdf' })
    finish(1, '0xbefore')
    await chooseInHost({ run: 2, name: 'a.pdf' }, { size: 4 })
    expect(cardState().field).toBe('')
    finish(2, '0xafter')
    await settled()
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xafter' })
  })

  it('lists a choice the host could not open, with the notice and no digest', async () => {
    await run([['tick']])
    await clickArea()
    dialogs.shift().resolve({ run: 9, name: 'folder.pdf' })
    await settled()
    fail(9, 'not-a-file')
    await settled()
    expect(cardState()).toMatchObject({ list: ['folder.pdf'], field: '', notice: '無法讀取該文件' })
  })

  it('shows a file whose open hangs as being read, and still lets it go', async () => {
    vi.useFakeTimers()
    await run([['tick']])
    await clickArea()
    dialogs.shift().resolve({ run: 4, name: 'dead-share.pdf' })
    await vi.advanceTimersByTimeAsync(500)
    expect(cardState()).toMatchObject({ list: ['dead-share.pdf'], field: '', notice: null })
    expect($('.progressText').textContent).toBe('0%')
    await run([['remove']])
    expect(cancelled()).toEqual([4])
    expect(cardState()).toEqual(start)
  })

  // The host judged these before opening anything: it ran nothing and the listed file's run
  // goes on, so the card keeps it and its digest still arrives.
  it.each([
    ['a chosen file of another type', 'choice', ['type', 'b.exe'], '暫不支持該文件類型', '.exe'],
    ['a dropped file before the agreement', 'drop', ['agreement'], '請勾選免責聲明條款', null],
    ['several dropped files', 'drop', ['one-file'], '請只選擇一個文件', null],
    ['a dropped file of another type', 'drop', ['type', 'setup.exe'], '暫不支持該文件類型', '.exe'],
    // A name that is not UTF-8, the same notice whichever way the file came.
    ['a chosen file whose name is no text', 'choice', ['name'], kNameNotice, null],
    ['a dropped file whose name is no text', 'drop', ['name'], kNameNotice, null],
  ])(
    'keeps the listed file and its running digest when the host refuses %s',
    async (_, how, refusal, notice, logged) => {
      await run([['tick']])
      await chooseInHost({ run: 1, name: 'a.pdf' })
      log.mockClear()
      if (how === 'choice') await clickArea()
      refuse(...refusal)
      if (how === 'choice') dialogs.shift().resolve(null)
      await settled()
      expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '', notice })
      if (logged) expect(log).toHaveBeenCalledWith('获取选中的文件类型', logged)
      else expect(log).not.toHaveBeenCalled()
      await run([['confirmNotice']])
      finish(1, '0xstill')
      await settled()
      expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xstill', notice: null })
      expect(cancelled()).toEqual([])
    },
  )

  it('tells the host when the file is removed, and ignores the late result', async () => {
    await run([['tick']])
    await chooseInHost({ run: 1, name: 'a.pdf' })
    await run([['remove']])
    expect(cancelled()).toEqual([1])
    finish(1, '0xlate')
    await settled()
    expect(cardState()).toEqual(start)
  })

  it('leaves the field empty and says so when the host gives no digest', async () => {
    await run([['tick']])
    await chooseInHost({ run: 1, name: 'a.pdf' })
    fail(1, 'changed')
    await settled()
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '', notice: '無法讀取該文件' })
    expect(log).not.toHaveBeenCalledWith('文件的hash值', expect.anything())
  })

  // An announcement heard twice must not make the page forget that it waits for the run.
  it.each([
    ['a chosen file', (run) => chooseInHost({ run, name: 'a.pdf' })],
    [
      'a dropped file',
      async (run) => {
        drop({ run, name: 'a.pdf' })
        shell.deliver('parvola://digest-started', {
          run,
          source: 'drop',
          name: 'a.pdf',
          size: 3,
          modified: 0,
        })
        await settled()
      },
    ],
  ])('shows the digest of %s whose start was announced twice', async (_, take) => {
    await run([['tick']])
    await take(5)
    shell.deliver('parvola://digest-started', {
      run: 5,
      source: 'drop',
      name: 'a.pdf',
      size: 3,
      modified: 0,
    })
    finish(5, '0xonce')
    await settled()
    expect(cardState()).toMatchObject({ list: ['a.pdf'], field: '0xonce', notice: null })
  })

  it("shows the host's progress after half a second", async () => {
    vi.useFakeTimers()
    await run([['tick']])
    await chooseInHost({ run: 1, name: 'a.pdf' })
    const GiB = 1024 ** 3
    shell.deliver('parvola://digest-progress', {
      run: 1,
      done: GiB / 4,
      total: 3 * GiB,
      elapsed: 250,
    })
    await vi.advanceTimersByTimeAsync(499)
    expect($('.digestProgress')).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect($('.progressText').textContent).toBe('8%')
    expect($('.progressBar').style.width).toBe('8.3%')
    // No rate before a second of reading, by the host's clock, whenever its news arrives.
    expect($('.progressDetail').textContent).toBe('已讀取 256 MiB，共 3.00 GiB')
    shell.deliver('parvola://digest-progress', { run: 1, done: GiB, total: 3 * GiB, elapsed: 1000 })
    await flushPromises()
    expect($('.progressText').textContent).toBe('33%')
    expect($('.progressDetail').textContent).toBe(
      '已讀取 1.00 GiB，共 3.00 GiB，每秒 1.00 GiB，剩餘約 2 秒',
    )
    // A read that stops moving no longer promises a time.
    await vi.advanceTimersByTimeAsync(9999)
    expect($('.progressDetail').textContent).toContain('剩餘約')
    await vi.advanceTimersByTimeAsync(1)
    expect($('.progressDetail').textContent).toBe('已讀取 1.00 GiB，共 3.00 GiB')
    expect($('[role="progressbar"]').getAttribute('aria-valuetext')).toBe(
      '33%，已讀取 1.00 GiB，共 3.00 GiB',
    )
    finish(1, '0xdone')
    await flushPromises()
    expect($('.digestProgress')).toBeNull()
  })

  it("lists one dropped file and shows the host's digest", async () => {
    await run([['tick']])
    drop({ run: 5, name: 'report.docx' })
    await flushPromises()
    expect(cardState()).toEqual({ ...start, list: ['report.docx'] })
    expect(log).toHaveBeenLastCalledWith('获取选中的文件类型', '.docx')
    finish(5, '0xdropped')
    await flushPromises()
    expect(cardState()).toEqual({ ...start, list: ['report.docx'], field: '0xdropped' })
  })

  it('lists a dropped file that the host could not open, with no digest', async () => {
    await run([['tick']])
    drop({ run: 9, name: 'folder.zip' })
    fail(9, 'not-a-file')
    await flushPromises()
    expect(cardState()).toMatchObject({ list: ['folder.zip'], field: '', notice: '無法讀取該文件' })
  })

  it('takes no notice of runs it does not list', async () => {
    await run([['tick']])
    announce(4, 'never.pdf', 3)
    finish(4, '0xstray')
    fail(5, 'changed')
    await settled()
    expect(cardState()).toEqual(start)
    expect(cancelled()).toEqual([])
  })

  it("has the host say the digest's arrival and every copy", async () => {
    const said = () =>
      shell.invoked.filter(([cmd]) => cmd === '__announce').map(([, args]) => args.text)
    await run([['tick']])
    await chooseInHost({ run: 1, name: 'a.pdf', size: 3 })
    expect(said()).toEqual([])
    finish(1, '0xlisted')
    await settled()
    await run([['copy'], ['copy']])
    expect(said()).toEqual(['已生成 SHA-256 碼', '已複製', '已複製'])
  })

  it('stops listening when the card goes', async () => {
    expect(shell.listenerCount()).toBeGreaterThan(0)
    wrapper.unmount()
    expect(shell.listenerCount()).toBe(0)
    wrapper = mount(App, { attachTo: document.body })
  })
})
