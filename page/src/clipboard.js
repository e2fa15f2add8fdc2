import ClipboardJS from 'clipboard'

/**
 * Copies `text` to the system clipboard through a throw-away trigger button. Resolves with
 * clipboard.js's "success" event and rejects with its "error" event; both arrive within the click,
 * and nothing created here is left in the document afterwards.
 */
export function toClipboard(text, container) {
  // clipboard.js copies from a text area of its own, which takes the focus; it goes back after,
  // ringed only if it was: a focus given by script after a text field's would show the ring even
  // on a control the pointer pressed.
  const focused = document.activeElement
  const ringed = focused?.matches?.(':focus-visible') ?? false
  return new Promise((resolve, reject) => {
    const trigger = document.createElement('button')
    const clipboard = new ClipboardJS(trigger, {
      text: () => text,
      action: () => 'copy',
      container: container ?? document.body,
    })
    clipboard.on('success', (event) => {
      clipboard.destroy()
      resolve(event)
    })
    clipboard.on('error', (event) => {
      clipboard.destroy()
      reject(event)
    })
    document.body.appendChild(trigger)
    trigger.click()
    document.body.removeChild(trigger)
    if (focused !== document.activeElement && focused?.isConnected) {
      focused.focus({ focusVisible: ringed })
    }
  })
}

/**
 * The clipboard's plain text, for a control the user pressed: through the paste command where the
 * view lets the page run it (the program's WebKitGTK view), otherwise through the asynchronous
 * clipboard API, which the browser may refuse (the promise then rejects).
 */
export async function fromClipboard() {
  let pasted = null
  const take = (event) => {
    pasted = event.clipboardData?.getData('text/plain') ?? ''
    event.preventDefault()
    // The card's own paste handler must not take this paste a second time.
    event.stopImmediatePropagation()
  }
  document.addEventListener('paste', take, { capture: true })
  try {
    document.execCommand?.('paste')
  } catch {
    // A browser without the command goes on to the clipboard API.
  } finally {
    document.removeEventListener('paste', take, { capture: true })
  }
  return pasted ?? navigator.clipboard.readText()
}
