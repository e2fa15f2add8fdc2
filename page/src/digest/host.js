// The host's own digest runs. Inside the program's window the host reads and hashes the files the
// user picks in its chooser or drops on the window, and announces each run as shell events; the
// page takes those results instead of reading the file itself. Elsewhere (a plain browser, the
// browser tests) there is no shell and everything here is inert.

export const hostEvents = Object.freeze({
  started: 'parvola://digest-started',
  progress: 'parvola://digest-progress',
  finished: 'parvola://digest-finished',
  failed: 'parvola://digest-failed',
  dropChoice: 'parvola://file-drop-choice',
})

/** A run nobody claims within this time is stopped, so the host does not read for nothing. */
export const kUnclaimedRunMs = 3000

function abortError() {
  return new DOMException('The digest was cancelled', 'AbortError')
}

// WebKitGTK gives a File's modification time in whole seconds, other engines in milliseconds;
// the host's time is compared at the precision the File has.
function sameTime(hostMs, fileMs) {
  if (hostMs === fileMs) return true
  return fileMs % 1000 === 0 && Math.floor(hostMs / 1000) * 1000 === fileMs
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
    shell.invoke('__cancelDigest', { run: id }).catch(() => {})
  }
  const forget = (run) => {
    clearTimeout(run.unclaimedTimer)
    runs.delete(run.id)
  }
  const announce = (id, info) => {
    const run = { id, info, done: 0, outcome: null, watcher: null, claimed: false }
    run.unclaimedTimer = setTimeout(() => {
      if (run.claimed) return
      forget(run)
      if (!run.outcome) cancelOnHost(id)
    }, kUnclaimedRunMs)
    runs.set(id, run)
    return run
  }
  const settle = (id, outcome) => {
    // A file the host could not open fails without having started; a drop may still name it.
    const run = runs.get(id) ?? (outcome.reason ? announce(id, null) : null)
    if (!run) return
    run.outcome = outcome
    if (run.watcher) run.watcher.settled()
  }

  const stops = [
    shell.listen(hostEvents.started, ({ payload }) => {
      const { run: id, source, name, size, modified } = payload
      announce(id, { source, name, size, modified })
    }),
    shell.listen(hostEvents.progress, ({ payload }) => {
      const run = runs.get(payload.run)
      if (!run) return
      run.done = payload.done
      run.watcher?.progress(payload.done, payload.total)
    }),
    shell.listen(hostEvents.finished, ({ payload }) => settle(payload.run, { digest: payload.digest })),
    shell.listen(hostEvents.failed, ({ payload }) => settle(payload.run, { reason: payload.reason })),
    shell.listen(hostEvents.dropChoice, ({ payload }) => onDropChoice?.(payload)),
  ]

  // The claimed run as the page's digest engine sees one: a function of (onProgress, signal)
  // that settles with the digest text, as the page's own engine does for a File.
  const claim = (run) => {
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
        else if (run.done > 0) onProgress?.(run.done, run.info?.size)
      })
  }

  return {
    /**
     * The host's run of a file picked in its chooser, matched by name, size and modification
     * time, or null when the host did not see this file.
     */
    claimChosen(file) {
      for (const run of [...runs.values()].reverse()) {
        const info = run.info
        if (run.claimed || info?.source !== 'chooser') continue
        if (info.name === file.name && info.size === file.size && sameTime(info.modified, file.lastModified)) {
          return claim(run)
        }
      }
      return null
    },
    /** The host's run of a dropped file, by the number the drop choice named. */
    claimDrop(id) {
      const run = runs.get(id)
      return run && !run.claimed ? claim(run) : null
    },
    /** Stops a run that the page will not show, such as that of a refused file. */
    dismiss(id) {
      const run = runs.get(id)
      if (run) forget(run)
      if (id != null && !run?.outcome) cancelOnHost(id)
    },
    /** Stops the unclaimed chooser runs, once a choice has been decided without them. */
    dismissChosen() {
      for (const run of [...runs.values()]) {
        if (!run.claimed && run.info?.source === 'chooser') this.dismiss(run.id)
      }
    },
    disconnect() {
      for (const stop of stops) stop()
      for (const run of runs.values()) clearTimeout(run.unclaimedTimer)
      runs.clear()
    },
  }
}
