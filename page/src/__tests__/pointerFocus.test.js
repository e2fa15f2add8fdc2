import { afterEach, expect, it } from 'vitest'
import { markPointerFocus } from '../pointerFocus.js'

afterEach(() => {
  document.body.innerHTML = ''
})

// The mark outlives a blur and a focus by script (the window's own re-focus after a click that
// brought it back) and goes with the first key.
it('marks the pressed control until a key is pressed', () => {
  document.body.innerHTML =
    '<button id="a"><span>複製碼</span></button><div role="button" id="b"></div><p id="c"></p>'
  const stop = markPointerFocus()
  const [a, b, c] = ['a', 'b', 'c'].map((id) => document.getElementById(id))
  const press = (el) => el.dispatchEvent(new Event('pointerdown', { bubbles: true }))
  const marked = () =>
    [a, b].filter((el) => el.classList.contains('clickFocused')).map((el) => el.id)

  press(a.firstChild)
  a.focus()
  a.blur()
  a.focus()
  expect(marked()).toEqual(['a'])
  press(b)
  expect(marked()).toEqual(['b'])
  press(c)
  expect(marked()).toEqual([])
  press(a)
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true }))
  expect(marked()).toEqual([])
  press(b)
  stop()
  expect(marked()).toEqual([])
  press(b)
  expect(marked()).toEqual([])
})
