import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { connectProgramWindow } from '../programWindow.js'
import { events } from '../../protocol.js'
import { fakeShell } from '../../testing/fakeShell.js'

// A card with a hidden file input and a control not shown yet, as the page has, and a shell that
// records.
let card
let shell
let connection

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
const announced = () => shell.sent('__announce').map(({ text }) => text)

beforeEach(() => {
  document.body.innerHTML = `
    <div class="content">
      <input id="first" type="checkbox" />
      <div role="button" tabindex="0" id="middle"><input type="file" style="display: none" /></div>
      <button id="last">copy</button>
      <div style="display: none"><button>paste</button></div>
    </div>`
  card = document.querySelector('.content')
  shell = fakeShell()
  connection = connectProgramWindow(shell, card)
})

afterEach(() => {
  connection?.disconnect()
  document.body.innerHTML = ''
})

const tab = (init) => {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  document.activeElement.dispatchEvent(event)
  return event
}

describe('Tab in the program window', () => {
  it.each([
    ['Tab on the last stop', 'last', { key: 'Tab' }, 'first'],
    ['Shift+Tab on the first stop', 'first', { key: 'Tab', shiftKey: true }, 'last'],
    [
      "WebKitGTK's Shift+Tab on the first stop",
      'first',
      { key: 'Unidentified', code: 'Tab', shiftKey: true },
      'last',
    ],
  ])('goes round the card: %s', (_, from, init, to) => {
    document.getElementById(from).focus()
    expect(tab(init).defaultPrevented).toBe(true)
    expect(document.activeElement.id).toBe(to)
  })

  it.each([
    ['Tab inside the card', 'middle', { key: 'Tab' }, false],
    ['Shift+Tab on the last stop', 'last', { key: 'Tab', shiftKey: true }, false],
    ['another key on the last stop', 'last', { key: 'Enter' }, false],
    ['Tab while a dialog makes the card inert', 'last', { key: 'Tab' }, true],
  ])('leaves the browser its own move: %s', (_, from, init, inert) => {
    document.getElementById(from).focus()
    card.inert = inert
    expect(tab(init).defaultPrevented).toBe(false)
    expect(document.activeElement.id).toBe(from)
  })
})

describe('the focus coming back to the view', () => {
  it('focuses the focused control anew, so a screen reader hears it', () => {
    const control = document.getElementById('middle')
    control.focus()
    const focused = vi.fn()
    control.addEventListener('focus', focused)
    shell.deliver(events.focusReturned, null)
    expect(focused).toHaveBeenCalledTimes(1)
    expect(document.activeElement).toBe(control)
  })

  it('holds what the page says while the window is without the keyboard, and says it after the focus', async () => {
    connection.announce('已複製')
    expect(announced()).toEqual(['已複製'])
    window.dispatchEvent(new Event('blur'))
    connection.announce('已生成 SHA-256 碼')
    connection.announce('已複製')
    await frame()
    expect(announced()).toEqual(['已複製'])
    shell.deliver(events.focusReturned, null)
    expect(announced()).toEqual(['已複製'])
    await frame()
    expect(announced()).toEqual(['已複製', '已生成 SHA-256 碼', '已複製'])
    connection.announce('已複製')
    expect(announced()).toEqual(['已複製', '已生成 SHA-256 碼', '已複製', '已複製'])
  })

  it('stops listening when disconnected, and is nothing without a shell', () => {
    connection.disconnect()
    expect(shell.listenerCount()).toBe(0)
    document.getElementById('last').focus()
    expect(tab({ key: 'Tab' }).defaultPrevented).toBe(false)
    connection = null
    expect(connectProgramWindow(undefined, card)).toBeNull()
  })
})
