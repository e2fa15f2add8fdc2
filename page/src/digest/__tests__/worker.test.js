// @vitest-environment node
import { createHash } from 'node:crypto'
import { Blob } from 'node:buffer'
import { beforeAll, describe, expect, it } from 'vitest'

// The worker script talks to `self`; here that is a plain object that records what it posts.
const posted = []
globalThis.self = { postMessage: (message) => posted.push(message) }

beforeAll(async () => {
  await import('../worker.js')
})

async function send(file, sm3 = false) {
  posted.length = 0
  await self.onmessage({ data: sm3 ? { file, sm3 } : { file } })
  return [...posted]
}

describe('the digest worker', () => {
  it('posts the hex digest of the whole file, with progress that ends at its size', async () => {
    const bytes = Buffer.alloc(9 * 1024 * 1024 + 5, 0x5a)
    const messages = await send(new Blob([bytes]))
    expect(messages.at(-1)).toEqual({
      kind: 'done',
      hex: createHash('sha256').update(bytes).digest('hex'),
    })
    expect(messages.at(-2)).toEqual({ kind: 'progress', done: bytes.length, total: bytes.length })
  })

  // GB/T 32905's two examples, and a file of several slices, against Node's own (OpenSSL's) SM3.
  it.each([
    ['abc', Buffer.from('abc')],
    ['abcd × 16', Buffer.from('abcd'.repeat(16))],
    ['two slices', Buffer.alloc(4 * 1024 * 1024 + 5, 0x5a)],
  ])('with SM3, posts both digests of one read of %s', async (_, bytes) => {
    const messages = await send(new Blob([bytes]), true)
    expect(messages.at(-1)).toEqual({
      kind: 'done',
      hex: createHash('sha256').update(bytes).digest('hex'),
      sm3Hex: createHash('sm3').update(bytes).digest('hex'),
    })
  })

  it('gives the published SM3 examples', async () => {
    expect((await send(new Blob(['abc']), true)).at(-1).sm3Hex).toBe(
      '66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0',
    )
    expect((await send(new Blob(['abcd'.repeat(16)]), true)).at(-1).sm3Hex).toBe(
      'debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732',
    )
  })

  it('posts a failure, not a digest, when a read fails', async () => {
    const unreadable = {
      size: 10,
      slice: () => ({
        arrayBuffer: () => Promise.reject(new DOMException('gone', 'NotReadableError')),
      }),
    }
    expect(await send(unreadable)).toEqual([
      { kind: 'failed', name: 'NotReadableError', message: 'gone' },
    ])
  })
})
