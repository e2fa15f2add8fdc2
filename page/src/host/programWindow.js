// What the page does only inside the program's window, where it is the window's whole content and
// the host speaks to screen readers for it. WebKitGTK passes neither live-region changes nor a
// control's focus regained with the window on to them, so the host says the page's outcomes and
// the page moves its focus anew when the view has the keyboard again. In a plain browser there is
// no shell: the status region speaks, and Tab goes on to the browser's own controls.

import { isTabKey } from '../keys.js'
import { commands, events } from '../protocol.js'

// The card's own stops, in the order Tab visits them; hidden ones (the file input, a control not
// shown yet) are none.
const kStops =
  'input:not([type="file"]):not([disabled]), button:not([disabled]), [tabindex]:not([tabindex="-1"])'

/**
 * Returns null without a shell. card is the element whose stops Tab goes round: past the last it
 * comes to the first again, as in any native window, instead of resting on the web view itself.
 */
export function connectProgramWindow(shell, card) {
  if (!shell?.listen || !shell?.invoke) return null

  const onKey = (event) => {
    if (!isTabKey(event) || event.defaultPrevented || card.closest('[inert]') || card.inert) return
    const stops = [...card.querySelectorAll(kStops)].filter((stop) => stop.checkVisibility())
    if (stops.length === 0) return
    const [first, last] = [stops[0], stops.at(-1)]
    const from = event.shiftKey ? first : last
    if (document.activeElement !== from) return
    event.preventDefault()
    ;(event.shiftKey ? last : first).focus()
  }
  document.addEventListener('keydown', onKey)

  // While the view is without the keyboard (the host's dialog is open, another window is active),
  // what the page says waits: said at once it would come between the view's own unnamed focus and
  // the page's, and the screen reader would then read both instead of only the page's.
  let away = false
  const held = []
  // A control's blur does not bubble: this is the window's own.
  const onBlur = () => {
    away = true
  }
  window.addEventListener('blur', onBlur)
  const say = (text) => shell.invoke(commands.announce, { text }).catch(() => {})

  // The same control focused again is a focus move a screen reader hears; one merely kept is not.
  const stopListening = shell.listen(events.focusReturned, () => {
    const control = document.activeElement
    if (control && control !== document.body) {
      control.blur()
      control.focus()
    }
    // WebKit reports the focus with the next rendering of the page; what waited is said after it.
    requestAnimationFrame(() =>
      setTimeout(() => {
        away = false
        for (const text of held.splice(0)) say(text)
      }),
    )
  })

  return {
    announce(text) {
      if (away) held.push(text)
      else say(text)
    },
    disconnect() {
      document.removeEventListener('keydown', onKey)
      window.removeEventListener('blur', onBlur)
      stopListening()
    },
  }
}
