// The page's client of the host: every command the card sends it and every event the card hears
// from it. Inside the program's window the host shows the file dialog, judges every file chosen
// there or dropped on the window by the gate the page gave it, and reads and hashes only the
// accepted ones, announcing each run as events; the page lists a run by its number and takes its
// result instead of reading the file. Elsewhere (a plain browser, the browser tests) there is no
// shell and there is no client.
import { commands, events } from '../protocol.js'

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
 * Connects to the shell and listens to its events. Returns null without a shell. `onDropChoice({ run, name })`
 * hears of every accepted drop, `onRefused({ notice, name })` of every refused file.
 */
export function connectHost(shell, { onDropChoice, onRefused } = {}) {
  if (!shell?.listen || !shell?.invoke) return null
  // The runs the page lists, by number, until they settle or the page lets them go.
  const runs = new Map()
  // What the host said when it opened the latest run's file.
  let lastStarted = null

  const cancelOnHost = (id) => {
    shell.invoke(commands.cancelDigest, { run: id }).catch(() => {})
  }
  const settle = (id, outcome) => {
    const run = runs.get(id)
    if (!run) return
    run.outcome = outcome
    run.watcher?.settled()
  }

  const stops = [
    shell.listen(events.digestStarted, ({ payload }) => {
      lastStarted = payload
      const run = runs.get(payload.run)
      if (!run) return
      run.size = payload.size
      // The host's clock of the read starts here.
      run.watcher?.progress(run.done, run.size, 0)
    }),
    shell.listen(events.digestProgress, ({ payload }) => {
      const run = runs.get(payload.run)
      if (!run) return
      run.done = payload.done
      run.watcher?.progress(payload.done, payload.total, payload.elapsed)
    }),
    shell.listen(events.digestFinished, ({ payload }) =>
      settle(payload.run, { digest: payload.digest, sm3: payload.sm3 ?? null }),
    ),
    shell.listen(events.digestFailed, ({ payload }) =>
      settle(payload.run, { reason: payload.reason }),
    ),
    shell.listen(events.fileDropChoice, ({ payload }) => onDropChoice?.(payload)),
    shell.listen(events.fileRefused, ({ payload }) => onRefused?.(payload)),
  ]

  return {
    /**
     * Tells the host what the page lets through (the agreement, and the accepted extensions) and
     * whether its later runs make SM3 beside SHA-256.
     */
    setGate(agreed, extensions, sm3 = false) {
      shell.invoke(commands.setGate, { agreed, extensions: [...extensions], sm3 }).catch(() => {})
    },
    /**
     * Asks the host to show its file dialog, filtered by `accept`. Resolves with the accepted
     * file's `{ run, name }`, or null when the user cancelled, the file was refused (its notice
     * comes as an event) or a dialog is open already.
     */
    choose(accept) {
      return shell.invoke(commands.chooseFile, { accept }).catch(() => null)
    },
    /**
     * The host's run with this number as the page's digest engine sees one: a function of
     * (onProgress, signal) that settles with the digest text, or `{ digest, sm3 }` when the run
     * made SM3 too. Aborting it stops the run. `onProgress(done, total, elapsedMs)` gets the time
     * since the host began reading, as the host timed it.
     */
    watch(id) {
      const run = { id, size: null, done: 0, outcome: null, watcher: null }
      runs.set(id, run)
      return (onProgress, signal) =>
        new Promise((resolve, reject) => {
          const end = () => {
            runs.delete(id)
            signal?.removeEventListener('abort', onAbort)
          }
          const onAbort = () => {
            end()
            if (!run.outcome) cancelOnHost(id)
            reject(abortError())
          }
          if (signal?.aborted) return onAbort()
          signal?.addEventListener('abort', onAbort)
          run.watcher = {
            progress: (done, total, elapsedMs) => onProgress?.(done, total, elapsedMs),
            settled: () => {
              end()
              const { digest, sm3 } = run.outcome
              if (digest) resolve(sm3 ? { digest, sm3 } : digest)
              else reject(new HostDigestError(run.outcome.reason))
            },
          }
          if (run.outcome) run.watcher.settled()
        })
    },
    /**
     * The size and modification time (ms since 1970) the host stamped the run's file with when it
     * opened it, or null for a run not started (any more).
     */
    startedOf(id) {
      return lastStarted?.run === id
        ? { size: lastStarted.size, modified: lastStarted.modified }
        : null
    },
    /**
     * The file the program was started with (opened from a file manager), judged like a choice:
     * its `{ run, name }` once, and null afterwards, when refused (its notice comes as an event)
     * or when there was none. Ask only once the gate is set.
     */
    takeStartupFile() {
      return shell.invoke(commands.takeStartupFile, {}).catch(() => null)
    },
    /**
     * The name of the file the program was started with while it waits to be taken, or null;
     * nothing of the file is read for it.
     */
    startupFileName() {
      return shell.invoke(commands.startupFileName, {}).then(
        (waiting) => (typeof waiting?.name === 'string' && waiting.name ? waiting.name : null),
        () => null,
      )
    },
    /**
     * Whether the file of a finished run is still the one it digested: "same", "changed", "gone"
     * or "no-answer". A host that cannot tell answers "same", as the card did before it could ask.
     */
    checkFile(id) {
      return shell.invoke(commands.checkFile, { run: id }).then(
        (state) => state ?? 'same',
        () => 'same',
      )
    },
    /**
     * Saves text about run's file through the system's save dialog, proposing name in the folder
     * of that file (which only the host knows): "saved", "cancelled", "changed" (the file changed
     * before the write; nothing written) or "failed" (also when the host finds the text says
     * other facts than its run found).
     */
    saveRecord(text, name, run) {
      return shell.invoke(commands.saveRecord, { text, name, run }).catch(() => 'failed')
    },
    /**
     * Shows the host's file dialog for a time-stamp token and checks it against the digests run
     * made: `{ outcome: 'checked', token }`, `{ outcome: 'refused', refusal }`,
     * `{ outcome: 'cancelled' }`, `{ outcome: 'changed' }` (run is no longer the latest finished
     * one) or `{ outcome: 'failed' }`.
     */
    checkTimeStamp(run) {
      return shell.invoke(commands.checkTimeStamp, { run }).then(
        (answer) => answer ?? { outcome: 'failed' },
        () => ({ outcome: 'failed' }),
      )
    },
    /**
     * Saves an RFC 3161 request for run's digest in algorithm ("sha256", or "sm3" when the run
     * made it) through the save dialog beside run's file: "saved", "cancelled", "changed" or
     * "failed".
     */
    saveTimeStampRequest(run, algorithm, name) {
      return shell
        .invoke(commands.saveTimeStampRequest, { run, algorithm, name })
        .catch(() => 'failed')
    },
    disconnect() {
      for (const stop of stops) stop()
      runs.clear()
    },
  }
}
