// Keeps the keyboard inside an open dialog: the focus moves to the element marked
// data-first-focus when the dialog opens, Tab and Shift+Tab go round the dialog's own stops, and
// Escape asks to close it (the directive's value), as its button does. A dialog lying under
// another one is inert and leaves the keys to the one on top.
import { isTabKey } from '../keys.js'

const kStops = 'button:not([disabled]), [tabindex]:not([tabindex="-1"])'

function onKey(el, event) {
  if (el.closest('[inert]')) return
  if (event.key === 'Escape') {
    event.preventDefault()
    el._closeDialog()
    return
  }
  if (!isTabKey(event)) return
  const stops = [...el.querySelectorAll(kStops)]
  if (stops.length === 0) return
  const [first, last] = [stops[0], stops.at(-1)]
  const active = document.activeElement
  const leaving = !el.contains(active) || active === (event.shiftKey ? first : last)
  if (!leaving) return
  event.preventDefault()
  ;(event.shiftKey ? last : first).focus()
}

export const vDialogFocus = {
  mounted(el, { value: close }) {
    el._closeDialog = close
    el._dialogKeys = (event) => onKey(el, event)
    document.addEventListener('keydown', el._dialogKeys)
    el.querySelector('[data-first-focus]')?.focus()
  },
  updated(el, { value: close }) {
    el._closeDialog = close
  },
  unmounted(el) {
    document.removeEventListener('keydown', el._dialogKeys)
  },
}
