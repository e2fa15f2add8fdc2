// The focus ring is for the keyboard. A control the pointer pressed keeps the class `clickFocused`
// (whose ring the styles hide) until a key is pressed anywhere, not only until it loses the focus:
// the program's window focuses the clicked control anew when the click brought the window back
// (see programWindow.js), and a browser rings a focus given by script after a blur.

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
