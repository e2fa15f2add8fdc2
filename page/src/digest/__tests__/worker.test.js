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

async function send(file) {
  posted.length = 0
  await self.onmessage({ data: { file } })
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
