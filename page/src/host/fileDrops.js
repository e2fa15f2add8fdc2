// Drops the page takes itself, where the host reads the paths of the File objects the page sends
// (WebView2 from runtime 113: the start scripts then offer `dropFiles`). Elsewhere the host takes
// drops on its own window (WebKitGTK, an older WebView2) and this does nothing.

/**
 * The effect a file drag answers with, from the source's `effectAllowed`: copy, or else link (the
 * file is only read either way), never move, which would tell the source to delete its file.
 */
export function fileEffect(allowed) {
  if (!allowed || allowed === 'uninitialized' || allowed === 'all') return 'copy'
  if (allowed.startsWith('copy')) return 'copy'
  if (allowed.toLowerCase().includes('link')) return 'link'
  return 'none'
}

const carriesFiles = (transfer) => Array.from(transfer?.types ?? []).includes('Files')

/**
 * Returns null when the shell offers no `dropFiles`. Otherwise every drag over the page is the
 * page's: files get an effect their source allows and, dropped, go to the host once; anything
 * else (text, links) gets the no-drop cursor and nothing happens, as on the host's own window.
 */
export function connectFileDrops(shell, target = window) {
  if (typeof shell?.dropFiles !== 'function') return null

  const effectOf = (transfer) =>
    carriesFiles(transfer) ? fileEffect(transfer.effectAllowed) : 'none'
  // Taken even when refused: left to the web view, a file would be opened as a page, and text
  // would be dropped into the paste field.
  const onOver = (event) => {
    event.preventDefault()
    if (event.dataTransfer) event.dataTransfer.dropEffect = effectOf(event.dataTransfer)
  }
  const onDrop = (event) => {
    event.preventDefault()
    const transfer = event.dataTransfer
    if (!transfer || effectOf(transfer) === 'none' || !transfer.files?.length) return
    shell.dropFiles(transfer.files).catch(() => {})
  }

  // Captured on the window, so that no element of the page takes a drag first.
  target.addEventListener('dragenter', onOver, true)
  target.addEventListener('dragover', onOver, true)
  target.addEventListener('drop', onDrop, true)
  return {
    disconnect() {
      target.removeEventListener('dragenter', onOver, true)
      target.removeEventListener('dragover', onOver, true)
      target.removeEventListener('drop', onDrop, true)
    },
  }
}
