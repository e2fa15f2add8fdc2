import { ref } from 'vue'

// A run that finishes sooner than this never shows progress, so small files do not flicker.
const kProgressDelayMs = 500

/**
 * The digest run of the listed file: at most one goes at a time, and a newer run or a cancel drops
 * every outcome of the one before. `progressPercent` is the run's whole percent once it has taken
 * long enough to show, null otherwise.
 */
export function useDigestRun() {
  const progressPercent = ref(null)
  let current = null

  function end() {
    clearTimeout(current.progressTimer)
    current = null
    progressPercent.value = null
  }

  function cancel() {
    if (!current) return
    current.controller.abort()
    end()
  }

  /**
   * Starts `engine(onProgress, signal)`, which settles with the digest text: the page's own reading
   * of a File, or the host's run of the same file. `size` is the file's size where it is known
   * already. Only the current run's outcome reaches `onDigest(text)` or `onFailure(error)`.
   */
  function start(size, engine, { onDigest, onFailure }) {
    cancel()
    const run = { controller: new AbortController(), progressTimer: 0, done: 0, total: size }
    const percent = () =>
      run.total > 0 ? Math.min(100, Math.floor((run.done / run.total) * 100)) : 0
    current = run
    run.progressTimer = setTimeout(() => {
      if (current === run) progressPercent.value = percent()
    }, kProgressDelayMs)
    const onProgress = (done, total) => {
      run.done = done
      if (total != null) run.total = total
      if (current === run && progressPercent.value !== null) progressPercent.value = percent()
    }
    engine(onProgress, run.controller.signal).then(
      (text) => {
        if (current !== run) return
        end()
        onDigest(text)
      },
      (error) => {
        // A cancelled run is gone already; any other failure means these are not the file's bytes.
        if (current !== run) return
        end()
        onFailure(error)
      },
    )
  }

  return { progressPercent, start, cancel }
}
