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

/** Raised when a file's modification time moved while it was read: its bytes may be of two versions. */
export class ChangedFileError extends Error {
  constructor() {
    super('the file changed while it was read')
    this.name = 'ChangedFileError'
  }
}

function abortError() {
  return new DOMException('The digest was cancelled', 'AbortError')
}

/** Reads kept in flight ahead of the hash, so a slow read does not leave the hasher idle. */
export const kReadAhead = 2

/**
 * Feeds every byte of `blob` to `hasher` (init/update/digest, as hash-wasm's hashers have) and returns
 * its lowercase hex digest. Up to `readAhead` reads of the following slices are under way while slice
 * k is hashed, so reading and hashing overlap; at most `readAhead` + 1 slices are held at any time.
 *
 * `onProgress(hashedBytes, totalBytes)` follows every slice; `signal` stops the loop between slices.
 * A file that was modified meanwhile (by its `lastModified`, where it has one) gives no digest.
 */
export async function hashSlices(
  blob,
  hasher,
  { sliceBytes = kSliceBytes, readAhead = kReadAhead, onProgress, signal } = {},
) {
  const total = blob.size
  const modifiedAtStart = blob.lastModified
  const reads = []
  let nextOffset = 0
  const readMore = () => {
    while (reads.length < readAhead && nextOffset < total) {
      const read = blob.slice(nextOffset, Math.min(nextOffset + sliceBytes, total)).arrayBuffer()
      // A rejected read that nobody awaits yet must not surface as an unhandled rejection.
      read.catch(() => {})
      reads.push(read)
      nextOffset += sliceBytes
    }
  }

  hasher.init()
  let hashed = 0
  if (total === 0) {
    // A file that is gone or was never there reports size 0 too; only a read of it fails.
    const whole = await blob.arrayBuffer()
    if (whole.byteLength !== 0) throw new IncompleteReadError(whole.byteLength, total)
  }
  readMore()
  while (reads.length > 0) {
    const current = await reads.shift()
    if (signal?.aborted) throw abortError()
    readMore()
    hasher.update(new Uint8Array(current))
    hashed += current.byteLength
    // Hand the slice's memory back now: the collector frees large buffers late, and a long run
    // would otherwise hold many slices at once.
    current.transfer?.(0)
    onProgress?.(hashed, total)
  }
  if (hashed !== total) throw new IncompleteReadError(hashed, total)
  if (blob.lastModified !== modifiedAtStart) throw new ChangedFileError()
  return hasher.digest('hex')
}
