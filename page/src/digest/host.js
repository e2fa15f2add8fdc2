// The host's own digest runs. Inside the program's window the host shows the file dialog, reads
// and hashes the file the user picks there or drops on the window, and announces each run as shell
// events; the page claims a run by its number and takes its result instead of reading the file.
// Elsewhere (a plain browser, the browser tests) there is no shell and everything here is inert.
import { commands, events } from '../protocol.js'

/** A run nobody claims within this time is stopped, so the host does not read for nothing. */
export const kUnclaimedRunMs = 3000

function abortError() {
  return new DOMException('The digest was cancelled', 'AbortError')
}

/** Raised for a run that the host ended without a digest; `reason` says why. */
export class HostDigestError extends Error {
  constructor(reason) {
    super(`the host gave no digest: ${reason}`)
    this.name = 'HostDigestError'
    this.reason = reason
  }
}

/**
 * Listens to the shell's digest events. Returns null without a shell. `onDropChoice({ count, run,
 * name })` hears every drop on the window.
 */
export function connectHostDigests(shell, { onDropChoice } = {}) {
  if (!shell?.listen || !shell?.invoke) return null
  // Runs by number, from their announcement until they are claimed and settled, or dropped.
  const runs = new Map()

  const cancelOnHost = (id) => {
    shell.invoke(commands.cancelDigest, { run: id }).catch(() => {})
  }
  const forget = (run) => {
    clearTimeout(run.unclaimedTimer)
    runs.delete(run.id)
  }
  // A run already known keeps its state: announcing it again must not lose its claim.
  const announce = (id, size, modified = null) => {
    if (runs.has(id)) return runs.get(id)
    const run = { id, size, modified, done: 0, outcome: null, watcher: null, claimed: false }
    run.unclaimedTimer = setTimeout(() => {
      if (run.claimed) return
      forget(run)
      if (!run.outcome) cancelOnHost(id)
    }, kUnclaimedRunMs)
    runs.set(id, run)
    return run
  }
  const settle = (id, outcome) => {
    // A file the host could not open fails without having started; a choice may still name it.
    const run = runs.get(id) ?? (outcome.reason ? announce(id, null) : null)
    if (!run) return
    run.outcome = outcome
    if (run.watcher) run.watcher.settled()
  }

  const stops = [
    shell.listen(events.digestStarted, ({ payload }) =>
      announce(payload.run, payload.size, payload.modified),
    ),
    shell.listen(events.digestProgress, ({ payload }) => {
      const run = runs.get(payload.run)
      if (!run) return
      run.done = payload.done
      run.watcher?.progress(payload.done, payload.total)
    }),
    shell.listen(events.digestFinished, ({ payload }) => settle(payload.run, { digest: payload.digest })),
    shell.listen(events.digestFailed, ({ payload }) => settle(payload.run, { reason: payload.reason })),
    shell.listen(events.fileDropChoice, ({ payload }) => onDropChoice?.(payload)),
  ]

  return {
    /**
     * Asks the host to show its file dialog, filtered by `accept`. Resolves with the chosen file's
     * `{ run, name, size }`, or null when the user cancelled (or a dialog is open already).
     */
    choose(accept) {
      return shell.invoke(commands.chooseFile, { accept }).catch(() => null)
    },
    /**
     * The host's run with this number as the page's digest engine sees one: a function of
     * (onProgress, signal) that settles with the digest text. Null for a run the page does not
     * know (any more).
     */
    claim(id) {
      const run = runs.get(id)
      if (!run || run.claimed) return null
      run.claimed = true
      clearTimeout(run.unclaimedTimer)
      return (onProgress, signal) =>
        new Promise((resolve, reject) => {
          const end = () => {
            forget(run)
            signal?.removeEventListener('abort', onAbort)
          }
          const onAbort = () => {
            end()
            if (!run.outcome) cancelOnHost(run.id)
            reject(abortError())
          }
          if (signal?.aborted) return onAbort()
          signal?.addEventListener('abort', onAbort)
          run.watcher = {
            progress: (done, total) => onProgress?.(done, total),
            settled: () => {
              end()
              if (run.outcome.digest) resolve(run.outcome.digest)
              else reject(new HostDigestError(run.outcome.reason))
            },
          }
          if (run.outcome) run.watcher.settled()
          else if (run.done > 0) onProgress?.(run.done, run.size)
        })
    },
    /** The modification time the host stamped the run's file with, in ms since 1970, or null. */
    modifiedOf(id) {
      return runs.get(id)?.modified ?? null
    },
    /**
     * The file the program was started with (opened from a file manager), as a choice: its
     * `{ run, name, size }` once, and null afterwards or when there was none.
     */
    takeStartupFile() {
      return shell.invoke(commands.takeStartupFile, {}).catch(() => null)
    },
    /**
     * Whether the file of a finished run is still the one it digested: "same", "changed" or
     * "gone". A host that cannot tell answers "same", as the card did before it could ask.
     */
    checkFile(id) {
      return shell.invoke(commands.checkFile, { run: id }).then(
        (state) => state ?? 'same',
        () => 'same',
      )
    },
    /**
     * Saves text through the system's save dialog, proposing name: "saved", "cancelled", or
     * "failed".
     */
    saveRecord(text, name) {
      return shell.invoke(commands.saveRecord, { text, name }).catch(() => 'failed')
    },
    /** Stops a run that the page will not show, such as that of a refused file. */
    dismiss(id) {
      const run = runs.get(id)
      if (run) forget(run)
      if (id != null && !run?.outcome) cancelOnHost(id)
    },
    disconnect() {
      for (const stop of stops) stop()
      for (const run of runs.values()) clearTimeout(run.unclaimedTimer)
      runs.clear()
    },
  }
}
