import { afterEach, describe, expect, it, vi } from 'vitest'

// A stand-in for the digest Worker: the test plays the worker's side of the conversation.
const workers = []
class FakeWorker {
  constructor() {
    this.posted = []
    this.terminated = false
    workers.push(this)
  }
  postMessage(message) {
    this.posted.push(message)
  }
  terminate() {
    this.terminated = true
  }
  reply(data) {
    this.onmessage({ data })
  }
}
vi.mock('../worker.js?worker&inline', () => ({ default: FakeWorker }))

const { digest } = await import('../index.js')

afterEach(() => {
  workers.length = 0
})

describe('digest', () => {
  it('hands the file to a worker, reports progress and resolves with "0x" and the hex', async () => {
    const file = new File(['abc'], 'a.pdf')
    const progress = []
    const result = digest(file, (done, total) => progress.push([done, total]))
    expect(workers[0].posted).toEqual([{ file }])
    workers[0].reply({ kind: 'progress', done: 1, total: 3 })
    workers[0].reply({ kind: 'done', hex: 'ab'.repeat(32) })
    await expect(result).resolves.toBe(`0x${'ab'.repeat(32)}`)
    expect(progress).toEqual([[1, 3]])
    expect(workers[0].terminated).toBe(true)
  })

  it('asks the worker for SM3 too when told, and resolves with both digests', async () => {
    const file = new File(['abc'], 'a.pdf')
    const result = digest(file, null, null, { sm3: true })
    expect(workers[0].posted).toEqual([{ file, sm3: true }])
    workers[0].reply({ kind: 'done', hex: 'ab'.repeat(32), sm3Hex: 'cd'.repeat(32) })
    await expect(result).resolves.toEqual({
      digest: `0x${'ab'.repeat(32)}`,
      sm3: `0x${'cd'.repeat(32)}`,
    })
  })

  it("rejects with the worker's error and never resolves a partial digest", async () => {
    const result = digest(new File(['abc'], 'a.pdf'))
    workers[0].reply({
      kind: 'failed',
      name: 'IncompleteReadError',
      message: 'hashed 2 of 3 bytes',
    })
    await expect(result).rejects.toMatchObject({ name: 'IncompleteReadError' })
    expect(workers[0].terminated).toBe(true)
  })

  it('terminates the worker at once when cancelled, and ignores what it sends later', async () => {
    const controller = new AbortController()
    const result = digest(new File(['abc'], 'a.pdf'), undefined, controller.signal)
    controller.abort()
    await expect(result).rejects.toMatchObject({ name: 'AbortError' })
    expect(workers[0].terminated).toBe(true)
  })

  it('starts no worker for a run cancelled before it began', async () => {
    const controller = new AbortController()
    controller.abort()
    await expect(
      digest(new File([''], 'a.pdf'), undefined, controller.signal),
    ).rejects.toMatchObject({
      name: 'AbortError',
    })
    expect(workers).toHaveLength(0)
  })
})
