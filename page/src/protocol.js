// The page's names for what it and the host say to each other, written by tools/protocolgen
// from src/shell/session/page_protocol.hpp (`cmake --build build --target page_protocol`).
// A test fails when the two differ: change the header, then write this file anew.

/** Commands, page to host: `window.__PARVOLA__.invoke(name, arguments)`. */
export const commands = Object.freeze({
  // {url} → null; sent by the start script of every document
  initialized: '__initialized',
  // {url} → null once the system's default handler has it
  open: '__open',
  // {} → null; the window moves with the pointer
  drag: '__drag',
  // {accept} → {run, name} of the accepted file's run; null if cancelled, refused or already open
  chooseFile: '__chooseFile',
  // {agreed, extensions, sm3} → null; every later hand-over is judged by it
  setGate: '__setGate',
  // {run} → null; nothing more of the run is delivered
  cancelDigest: '__cancelDigest',
  // {} → {run, name, size} of the start-up file's run, the first time; null afterwards or without one
  takeStartupFile: '__takeStartupFile',
  // {run} → "same", "changed" or "gone": whether the run's file is still the one it read
  checkFile: '__checkFile',
  // {text, name, run} → "saved" in the file picked in the save dialog, "cancelled" or "failed"
  saveRecord: '__saveRecord',
  // {text} → null; said by the host where it can, ignored elsewhere
  announce: '__announce',
})

/** Events, host to page: `window.__PARVOLA__.listen(name, handler)`. */
export const events = Object.freeze({
  // {run, source, name, size, modified}: the run opened its file
  digestStarted: 'parvola://digest-started',
  // {run, done, total}: at most every progress interval
  digestProgress: 'parvola://digest-progress',
  // {run, digest, sm3}: the file was read whole
  digestFinished: 'parvola://digest-finished',
  // {run, reason}: the run ends without a digest
  digestFailed: 'parvola://digest-failed',
  // {run, name}: a dropped file was accepted and its run started
  fileDropChoice: 'parvola://file-drop-choice',
  // {notice, name}: a chosen or dropped file was refused; nothing was opened
  fileRefused: 'parvola://file-refused',
  // null: an accepted dropped file's name is not UTF-8
  fileUnreadable: 'parvola://file-unreadable',
  // paths: files are dragged over the window
  fileDropHover: 'parvola://file-drop-hover',
  // paths: files were dropped on the window
  fileDrop: 'parvola://file-drop',
  // null: the drag left the window
  fileDropCancelled: 'parvola://file-drop-cancelled',
  // null: the web view has the keyboard focus back (the window activated, the host's file dialog closed)
  focusReturned: 'parvola://focus-returned',
})
