// The lifecycle every end-to-end file shares: an X display of the file's own, a data home (HOME,
// XDG_* and the profile folder), a folder for the test's own files, and the program launched on
// them before the file's tests; all of it stopped and removed after them.
import { after, before } from 'node:test'
import { Host, removeDir, startXvfb, tempDir, testDisplay } from './harness.mjs'

// The running program's Host for the file to hold once: it speaks to whichever program the last
// launch started, and refuses while none runs.
function currentHost(program) {
  return new Proxy(
    {},
    {
      get(_, key) {
        const host = program.running
        if (!host) throw new Error(`the program is not running (asked for host.${String(key)})`)
        const value = host[key]
        return typeof value === 'function' ? value.bind(host) : value
      },
    },
  )
}

/**
 * Registers the file's before and after hooks and returns the program they keep:
 * `{ display, dataHome, files, host, running, launch(options), onReady(setUp), close() }`.
 * `number` is the file's display number (moved by PARVOLA_TEST_DISPLAY_OFFSET). Options:
 * - `launch`: Host.launch's options for the program started before the tests, or false to start
 *   none (the tests then call `program.launch`);
 * - `files`: a prefix for the files folder, or false for none;
 * - `stopAtEnd`: 'close' closes the window at the end, as a user does; 'kill' kills a program the
 *   tests left running, for files whose tests close it themselves and judge how it ended;
 * - `skip`: true when the file's tests are skipped, so nothing is started.
 */
export function useProgram(
  number,
  { launch = {}, files = false, stopAtEnd = 'close', skip = false } = {},
) {
  const readyHooks = []
  const program = {
    display: testDisplay(number),
    dataHome: tempDir(),
    files: files ? tempDir(files) : null,
    xvfb: null,
    // The Host of the program running now, or null.
    running: null,
    host: null,
    // Starts the program on the file's display and data home, closing the one running, and
    // resolves once its card is on the page.
    async launch(options = {}) {
      await program.close()
      const { display, dataHome } = program
      program.running = await Host.launch({ display, dataHome, ...options })
      await program.running.until(`return document.querySelector('.content') !== null`)
      return program.running
    },
    // Runs setUp once the program is up, before the file's tests. Node runs a file's top-level
    // before hooks side by side, so a hook of the file's own would not wait for the launch.
    onReady(setUp) {
      readyHooks.push(setUp)
    },
    // Closes the running program's window and waits for it to end; resolves { code, stderr }.
    async close() {
      const host = program.running
      program.running = null
      return host?.close()
    },
  }
  program.host = currentHost(program)
  before(async () => {
    if (skip) return
    program.xvfb = await startXvfb(program.display)
    if (launch) await program.launch(launch)
    for (const setUp of readyHooks) await setUp()
  })
  after(async () => {
    if (stopAtEnd === 'kill') {
      await program.running?.stop(0)
      program.running = null
    }
    await program.close().catch(() => {})
    await program.xvfb?.stop()
    removeDir(program.dataHome)
    if (program.files) removeDir(program.files)
  })
  return program
}
