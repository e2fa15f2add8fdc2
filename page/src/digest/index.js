// The page's digest API: one Worker per run, so a cancelled run stops reading at once.
import DigestWorker from './worker.js?worker&inline'

/**
 * Resolves with the digest text ("0x" and 64 lowercase hex digits) of the complete contents of
 * `file`; with `sm3`, with `{ digest, sm3 }`, both texts from the same read. `onProgress(doneBytes,
 * totalBytes)` reports the run; aborting `signal` terminates it and rejects with an AbortError. A
 * failed or short read rejects; no partial digest is ever returned.
 */
export function digest(file, onProgress, signal, { sm3 = false } = {}) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new DOMException('The digest was cancelled', 'AbortError'))
      return
    }
    const worker = new DigestWorker()
    const finish = () => {
      worker.terminate()
      signal?.removeEventListener('abort', onAbort)
    }
    const onAbort = () => {
      finish()
      reject(new DOMException('The digest was cancelled', 'AbortError'))
    }
    signal?.addEventListener('abort', onAbort)
    worker.onmessage = ({ data }) => {
      if (data.kind === 'progress') {
        onProgress?.(data.done, data.total)
      } else if (data.kind === 'done') {
        finish()
        resolve(
          data.sm3Hex ? { digest: `0x${data.hex}`, sm3: `0x${data.sm3Hex}` } : `0x${data.hex}`,
        )
      } else {
        finish()
        const error = new Error(data.message)
        error.name = data.name
        reject(error)
      }
    }
    worker.onerror = (event) => {
      finish()
      reject(new Error(event.message || 'The digest worker failed'))
    }
    worker.postMessage(sm3 ? { file, sm3 } : { file })
  })
}
