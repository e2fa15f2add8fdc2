import { createHash, randomBytes } from 'node:crypto'
import { Blob as NodeBlob } from 'node:buffer'
import { describe, expect, it } from 'vitest'
import { createSHA256 } from 'hash-wasm'
import { ChangedFileError, hashSlices, IncompleteReadError } from '../sliceHash.js'

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex')

describe('hashSlices', () => {
  it.each([
    ['the empty message', '', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['"abc"', 'abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    [
      'the 448-bit message',
      'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    ],
    [
      'one million "a"',
      'a'.repeat(1_000_000),
      'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0',
    ],
  ])('gives the NIST digest of %s', async (_, message, expected) => {
    expect(await hashSlices(new NodeBlob([message]), await createSHA256())).toBe(expected)
  })

  it.each([
    [1, 999],
    [63, 200_001],
    [64, 200_001],
    [65, 200_001],
    [4096, 200_001],
    [1_000_003, 200_001],
  ])(
    'gives the same digest with %i-byte slices as hashing all %i bytes at once',
    async (sliceBytes, length) => {
      const bytes = randomBytes(length)
      const progress = []
      const hex = await hashSlices(new NodeBlob([bytes]), await createSHA256(), {
        sliceBytes,
        onProgress: (done, total) => progress.push([done, total]),
      })
      expect(hex).toBe(sha256(bytes))
      expect(progress.at(-1)).toEqual([bytes.length, bytes.length])
      expect(progress.every(([done], i) => i === 0 || done > progress[i - 1][0])).toBe(true)
    },
  )

  // A blob whose reads are logged and settled by the test, to see what overlaps what.
  function scriptedBlob(size, { shortBy = 0, failAt = -1, wholeFails = false, lastModified } = {}) {
    const log = []
    return {
      log,
      size,
      lastModified,
      async arrayBuffer() {
        log.push('read whole')
        if (wholeFails) throw new DOMException('gone', 'NotFoundError')
        return new ArrayBuffer(size)
      },
      slice(start, end) {
        return {
          arrayBuffer: async () => {
            log.push(`read ${start}`)
            if (start === failAt) throw new DOMException('gone', 'NotReadableError')
            const length = end - start - (end === size ? shortBy : 0)
            return new Uint8Array(length).fill(0x61).buffer
          },
        }
      },
    }
  }
  const loggingHasher = (log) => ({
    init: () => {},
    update: (bytes) => log.push(`hash ${bytes.length}`),
    digest: () => 'ok',
  })

  it.each([
    [1, ['read 0', 'read 4', 'hash 4', 'read 8', 'hash 4', 'hash 2']],
    [2, ['read 0', 'read 4', 'read 8', 'hash 4', 'hash 4', 'hash 2']],
  ])(
    'keeps %i read(s) of the next slices going while hashing the current one',
    async (readAhead, order) => {
      const blob = scriptedBlob(10)
      await hashSlices(blob, loggingHasher(blob.log), { sliceBytes: 4, readAhead })
      expect(blob.log).toEqual(order)
    },
  )

  it('reads two slices ahead unless told otherwise', async () => {
    const blob = scriptedBlob(20)
    await hashSlices(blob, loggingHasher(blob.log), { sliceBytes: 4 })
    expect(blob.log.slice(0, 4)).toEqual(['read 0', 'read 4', 'read 8', 'hash 4'])
  })

  it('refuses to give a digest when fewer bytes arrive than the file reported', async () => {
    const blob = scriptedBlob(10, { shortBy: 1 })
    await expect(
      hashSlices(blob, loggingHasher(blob.log), { sliceBytes: 4 }),
    ).rejects.toBeInstanceOf(IncompleteReadError)
  })

  it('passes on a failed read, also one that was started ahead', async () => {
    const blob = scriptedBlob(10, { failAt: 4 })
    await expect(
      hashSlices(blob, loggingHasher(blob.log), { sliceBytes: 4 }),
    ).rejects.toMatchObject({
      name: 'NotReadableError',
    })
  })

  it('reads an empty file once, so that a file which is gone fails instead of hashing as empty', async () => {
    const empty = scriptedBlob(0)
    expect(await hashSlices(empty, loggingHasher(empty.log))).toBe('ok')
    expect(empty.log).toEqual(['read whole'])
    await expect(
      hashSlices(scriptedBlob(0, { wholeFails: true }), loggingHasher([])),
    ).rejects.toMatchObject({
      name: 'NotFoundError',
    })
  })

  it('refuses to give a digest when the file was modified while it was read', async () => {
    let modified = 1000
    const blob = scriptedBlob(10)
    Object.defineProperty(blob, 'lastModified', { get: () => modified })
    const run = hashSlices(blob, loggingHasher(blob.log), {
      sliceBytes: 4,
      onProgress: (done) => done === 4 && (modified = 2000),
    })
    await expect(run).rejects.toBeInstanceOf(ChangedFileError)
  })

  it('stops between slices once cancelled', async () => {
    const blob = scriptedBlob(100)
    const controller = new AbortController()
    const hasher = loggingHasher(blob.log)
    const run = hashSlices(blob, hasher, {
      sliceBytes: 10,
      signal: controller.signal,
      onProgress: (done) => done >= 20 && controller.abort(),
    })
    await expect(run).rejects.toMatchObject({ name: 'AbortError' })
    expect(blob.log.filter((entry) => entry.startsWith('hash'))).toHaveLength(2)
  })
})
