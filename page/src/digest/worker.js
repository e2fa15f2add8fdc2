// Digests one file off the page thread; the page terminates this worker to cancel a run.
import { createSHA256 } from 'hash-wasm'
import { hashSlices } from './sliceHash.js'

// Progress is posted at most this often, so a fast run does not flood the page with messages.
const kProgressIntervalMs = 50

self.onmessage = async ({ data: { file } }) => {
  try {
    const hasher = await createSHA256()
    let lastPost = 0
    const hex = await hashSlices(file, hasher, {
      onProgress(done, total) {
        const now = performance.now()
        if (now - lastPost < kProgressIntervalMs && done < total) return
        lastPost = now
        self.postMessage({ kind: 'progress', done, total })
      },
    })
    self.postMessage({ kind: 'done', hex })
  } catch (error) {
    self.postMessage({
      kind: 'failed',
      name: error?.name ?? 'Error',
      message: String(error?.message ?? error),
    })
  }
}
