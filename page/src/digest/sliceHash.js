// The digest loop, kept free of Worker and DOM so it runs the same in the page and under Node.

/** Bytes read per slice: large enough to amortise each read, small enough to keep memory flat. */
export const kSliceBytes = 4 * 1024 * 1024

/** Raised when fewer or more bytes were hashed than the file reported, e.g. it changed while read. */
export class IncompleteReadError extends Error {
  constructor(hashed, expected) {
    super(`hashed ${hashed} of ${expected} bytes`)
    this.name = 'IncompleteReadError'
  }
}

function abortError() {
  return new DOMException('The digest was cancelled', 'AbortError')
}

/**
 * Feeds every byte of `blob` to `hasher` (init/update/digest, as hash-wasm's hashers have) and returns
 * its lowercase hex digest. The read of slice k+1 is started before slice k is hashed, so reading and
 * hashing overlap; at most two slices are held at any time.
 *
 * `onProgress(hashedBytes, totalBytes)` follows every slice; `signal` stops the loop between slices.
 */
export async function hashSlices(blob, hasher, { sliceBytes = kSliceBytes, onProgress, signal } = {}) {
  const total = blob.size
  const readAt = (offset) => blob.slice(offset, Math.min(offset + sliceBytes, total)).arrayBuffer()

  hasher.init()
  let hashed = 0
  let pending = total > 0 ? readAt(0) : null
  for (let offset = 0; pending; ) {
    const current = await pending
    if (signal?.aborted) throw abortError()
    offset += sliceBytes
    pending = offset < total ? readAt(offset) : null
    // A rejected read that nobody awaits yet must not surface as an unhandled rejection.
    pending?.catch(() => {})
    hasher.update(new Uint8Array(current))
    hashed += current.byteLength
    // Hand the slice's memory back now: the collector frees large buffers late, and a long run
    // would otherwise hold many slices at once.
    current.transfer?.(0)
    onProgress?.(hashed, total)
  }
  if (hashed !== total) throw new IncompleteReadError(hashed, total)
  return hasher.digest('hex')
}
