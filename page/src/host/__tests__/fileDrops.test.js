import { afterEach, describe, expect, it } from 'vitest'
import { connectFileDrops, fileEffect } from '../fileDrops.js'
import { fakeShell } from '../../testing/fakeShell.js'

// A shell whose start scripts offer dropFiles, recording what it was handed.
function droppingShell() {
  const shell = fakeShell()
  shell.dropped = []
  shell.dropFiles = (files) => {
    shell.dropped.push(Array.from(files))
    return Promise.resolve(null)
  }
  return shell
}

// A drag event as the web view fires it, over an element of the page.
function dragEvent(
  type,
  { types = [], files = [], effectAllowed = 'all' } = {},
  on = document.body,
) {
  const event = new Event(type, { bubbles: true, cancelable: true })
  const transfer = { types, files, effectAllowed, dropEffect: 'none' }
  Object.defineProperty(event, 'dataTransfer', { value: transfer })
  on.dispatchEvent(event)
  return { event, transfer }
}

const pdf = new File(['%PDF'], 'a.pdf', { type: 'application/pdf' })
const zip = new File(['PK'], 'b.zip')

let connection
afterEach(() => {
  connection?.disconnect()
  connection = null
  document.body.innerHTML = ''
})

describe('the effect a file drag answers with', () => {
  it.each([
    ['all', 'copy'],
    ['uninitialized', 'copy'],
    ['copy', 'copy'],
    ['copyMove', 'copy'],
    ['copyLink', 'copy'],
    ['link', 'link'],
    ['linkMove', 'link'],
    // Move would tell the source to delete its file.
    ['move', 'none'],
    ['none', 'none'],
  ])('%s allowed: %s', (allowed, effect) => {
    expect(fileEffect(allowed)).toBe(effect)
  })
})

describe('drops the page takes', () => {
  it('hovers files with an effect their source allows, and sends a drop of them once', () => {
    const shell = droppingShell()
    connection = connectFileDrops(shell)
    const files = { types: ['Files'], files: [pdf, zip], effectAllowed: 'copyLinkMove' }
    for (const type of ['dragenter', 'dragover']) {
      const { event, transfer } = dragEvent(type, { ...files, effectAllowed: 'linkMove' })
      expect(event.defaultPrevented).toBe(true)
      expect(transfer.dropEffect).toBe('link')
    }
    const { event } = dragEvent('drop', files)
    expect(event.defaultPrevented).toBe(true)
    // Two files go as they are: the host refuses more than one with its notice.
    expect(shell.dropped).toEqual([[pdf, zip]])
    // A drop that names files but hands over no File object sends nothing.
    dragEvent('drop', { types: ['Files'], files: [] })
    expect(shell.dropped).toEqual([[pdf, zip]])
  })

  it.each([
    ['text', { types: ['text/plain'], files: [] }],
    ['a link', { types: ['text/uri-list', 'text/plain'], files: [] }],
    ['files only movable', { types: ['Files'], files: [pdf], effectAllowed: 'move' }],
  ])('refuses %s: no-drop cursor, and the drop sends nothing', (_, drag) => {
    const shell = droppingShell()
    connection = connectFileDrops(shell)
    // Over the paste field too, which would otherwise take dropped text.
    document.body.innerHTML = '<textarea id="paste"></textarea>'
    const field = document.getElementById('paste')
    const { event, transfer } = dragEvent('dragover', drag, field)
    expect(event.defaultPrevented).toBe(true)
    expect(transfer.dropEffect).toBe('none')
    expect(dragEvent('drop', drag, field).event.defaultPrevented).toBe(true)
    expect(shell.dropped).toEqual([])
    expect(field.value).toBe('')
  })

  it('leaves drags to the host where the shell offers no dropFiles, and stops on disconnect', () => {
    expect(connectFileDrops(fakeShell())).toBeNull()
    expect(connectFileDrops(undefined)).toBeNull()
    const over = dragEvent('dragover', { types: ['Files'], files: [pdf] })
    expect(over.event.defaultPrevented).toBe(false)

    const shell = droppingShell()
    connectFileDrops(shell).disconnect()
    const drop = dragEvent('drop', { types: ['Files'], files: [pdf] })
    expect(drop.event.defaultPrevented).toBe(false)
    expect(shell.dropped).toEqual([])
  })
})
