// Digests one file off the page thread; the page terminates this worker to cancel a run.
import { createSHA256, createSM3 } from 'hash-wasm'
import { hashSlices } from './sliceHash.js'

// Progress is posted at most this often, so a fast run does not flood the page with messages.
const kProgressIntervalMs = 50

// Both hashes fed from the same slices, so the file is read once; the digest is SHA-256's.
function bothHashes(sha256, sm3) {
  return {
    init() {
      sha256.init()
      sm3.init()
    },
    update(bytes) {
      sha256.update(bytes)
      sm3.update(bytes)
    },
    digest: (format) => sha256.digest(format),
  }
}

self.onmessage = async ({ data: { file, sm3 } }) => {
  try {
    const sha256 = await createSHA256()
    const sm3Hasher = sm3 ? await createSM3() : null
    let lastPost = 0
    const hex = await hashSlices(file, sm3Hasher ? bothHashes(sha256, sm3Hasher) : sha256, {
      onProgress(done, total) {
        const now = performance.now()
        if (now - lastPost < kProgressIntervalMs && done < total) return
        lastPost = now
        self.postMessage({ kind: 'progress', done, total })
      },
    })
    self.postMessage(
      sm3Hasher ? { kind: 'done', hex, sm3Hex: sm3Hasher.digest('hex') } : { kind: 'done', hex },
    )
  } catch (error) {
    self.postMessage({
      kind: 'failed',
      name: error?.name ?? 'Error',
      message: String(error?.message ?? error),
    })
  }
}
