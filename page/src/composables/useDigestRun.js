import { ref } from 'vue'
import { progressText, rateMeter } from '../progressText.js'

// A run that finishes sooner than this never shows progress, so small files do not flicker.
const kProgressDelayMs = 500
// With no news of the read for this long its rate is not known any more, nor the time left. The
// host reports once a 1 MiB block is read, which takes this long at 100 KB/s.
const kStalledMs = 10000

/**
 * The digest run of the listed file: at most one goes at a time, and a newer run or a cancel drops
 * every outcome of the one before. `progress` is `{ percent, width, text }` once the run has taken long
 * enough to show (the whole percent, the bar's width, and the bytes read of the total with the rate and the time
 * left as progressText words them), null otherwise.
 */
export function useDigestRun({ now = () => performance.now() } = {}) {
  const progress = ref(null)
  let current = null

  function end() {
    clearTimeout(current.progressTimer)
    clearTimeout(current.stallTimer)
    current = null
    progress.value = null
  }

  function cancel() {
    if (!current) return
    current.controller.abort()
    end()
  }

  /**
   * Starts `engine(onProgress, signal)`, which settles with the digest text: the page's own reading
   * of a File, or the host's run of the same file. `size` is the file's size where it is known
   * already. `onProgress(done, total, elapsedMs)` takes the time since the read began where the
   * engine measured it, else the page's clock counts from the start. Only the current run's
   * outcome reaches `onDigest(text)` or `onFailure(error)`.
   */
  function start(size, engine, { onDigest, onFailure }) {
    cancel()
    const run = {
      controller: new AbortController(),
      progressTimer: 0,
      stallTimer: 0,
      done: 0,
      total: size,
      meter: rateMeter(),
      stalled: false,
      startedAt: now(),
    }
    const shown = () => ({
      percent: run.total > 0 ? Math.min(100, Math.floor((run.done / run.total) * 100)) : 0,
      // The bar moves by tenths of a percent: one percent of 200 GB is minutes of reading.
      width: run.total > 0 ? Math.min(100, (run.done / run.total) * 100).toFixed(1) : '0.0',
      text: progressText({
        done: run.done,
        total: run.total,
        rate: run.stalled ? null : run.meter.rate,
      }),
    })
    const show = () => {
      if (current === run && progress.value !== null) progress.value = shown()
    }
    const watchForStall = () => {
      clearTimeout(run.stallTimer)
      run.stallTimer = setTimeout(() => {
        run.stalled = true
        show()
      }, kStalledMs)
    }
    current = run
    run.progressTimer = setTimeout(() => {
      if (current === run) progress.value = shown()
    }, kProgressDelayMs)
    watchForStall()
    const onProgress = (done, total, elapsedMs) => {
      run.done = done
      if (total != null) run.total = total
      run.meter.sample(done, elapsedMs ?? now() - run.startedAt)
      run.stalled = false
      watchForStall()
      show()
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

  return { progress, start, cancel }
}
