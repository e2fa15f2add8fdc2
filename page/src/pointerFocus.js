// The focus ring is for the keyboard. A browser rings a text field that a click focused (the
// digest field), and rings it again when the program's window focuses it anew after its dialog or
// another window had the keyboard (see programWindow.js). So a control the pointer pressed keeps
// the class `clickFocused` (whose ring the styles hide) until a key is pressed anywhere, not only
// until it loses the focus.

const kControls = 'input, button, [role="button"]'

/** Starts marking pressed controls in `root`; returns the function that stops it. */
export function markPointerFocus(root = document) {
  let marked = null
  const unmark = () => {
    marked?.classList.remove('clickFocused')
    marked = null
  }
  const onPointerDown = (event) => {
    unmark()
    marked = event.target.closest?.(kControls) ?? null
    marked?.classList.add('clickFocused')
  }
  root.addEventListener('pointerdown', onPointerDown, true)
  root.addEventListener('keydown', unmark, true)
  return () => {
    unmark()
    root.removeEventListener('pointerdown', onPointerDown, true)
    root.removeEventListener('keydown', unmark, true)
  }
}
