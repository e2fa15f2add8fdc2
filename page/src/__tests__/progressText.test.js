import { describe, expect, it } from 'vitest'
import { formatBytes, formatTimeLeft, progressText, rateMeter } from '../progressText.js'

const KiB = 1024
const MiB = KiB * 1024
const GiB = MiB * 1024

describe('the words of a long read', () => {
  it.each([
    [0, '0 位元組'],
    [1, '1 位元組'],
    [999, '999 位元組'],
    // From 1000 of a unit on, the next unit, as a desktop tool shows it.
    [1000, '0.97 KiB'],
    [KiB, '1.00 KiB'],
    [1536, '1.50 KiB'],
    [MiB - 1, '0.99 MiB'],
    [150 * MiB, '150 MiB'],
    [12.34 * MiB, '12.3 MiB'],
    // Cut, never rounded up: a read one byte short of 4 GiB does not say it is there.
    [4 * GiB - 1, '3.99 GiB'],
    [200 * GiB, '200 GiB'],
    [999.9 * GiB, '999 GiB'],
    [1000 * GiB, '0.97 TiB'],
  ])('%d bytes read as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text)
  })

  it.each([
    [0.2, '剩餘約 1 秒'],
    [42.1, '剩餘約 43 秒'],
    [59.7, '剩餘約 1 分鐘'],
    [150, '剩餘約 3 分鐘'],
    [3599, '剩餘約 1 小時'],
    [3 * 3600 + 5 * 60, '剩餘約 3 小時 5 分鐘'],
  ])('%d seconds left read as %s', (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text)
  })

  it.each([
    [
      'nothing read yet, the total unknown',
      { done: 0, total: null, rate: null },
      '已讀取 0 位元組',
    ],
    ['under a KiB', { done: 512, total: 900, rate: null }, '已讀取 512 位元組，共 900 位元組'],
    [
      'GiB-scale with a rate',
      { done: 1.5 * GiB, total: 200 * GiB, rate: 150 * MiB },
      '已讀取 1.50 GiB，共 200 GiB，每秒 150 MiB，剩餘約 23 分鐘',
    ],
    [
      'the rate not known yet',
      { done: 3 * GiB, total: 6 * GiB, rate: null },
      '已讀取 3.00 GiB，共 6.00 GiB',
    ],
    // A read that stopped moving promises no time.
    [
      'a rate of nothing',
      { done: 3 * GiB, total: 6 * GiB, rate: 0 },
      '已讀取 3.00 GiB，共 6.00 GiB',
    ],
  ])('%s', (_case, figures, text) => {
    expect(progressText(figures)).toBe(text)
  })
})

describe('the rate of a read', () => {
  it('says nothing for the first second, then the average since the start', () => {
    const meter = rateMeter()
    expect(meter.sample(40 * MiB, 250)).toBeNull()
    expect(meter.sample(90 * MiB, 750)).toBeNull()
    expect(meter.sample(100 * MiB, 1000)).toBe(100 * MiB)
  })

  it('says nothing from a single sample, however late', () => {
    const meter = rateMeter()
    expect(meter.sample(8, 5000)).toBeNull()
    expect(meter.sample(16, 6000)).toBeCloseTo(16 / 6, 6)
  })

  it('follows a change of speed smoothly, without jumping to each block', () => {
    const meter = rateMeter()
    meter.sample(50 * MiB, 500)
    meter.sample(100 * MiB, 1000)
    // The read slows to a tenth; a quarter-second later the rate has moved by a fraction only.
    const after = meter.sample(102.5 * MiB, 1250)
    expect(after).toBeLessThan(100 * MiB)
    expect(after).toBeGreaterThan(90 * MiB)
    let rate = after
    for (let at = 1500, done = 102.5 * MiB; at <= 30000; at += 250) {
      done += 2.5 * MiB
      rate = meter.sample(done, at)
    }
    expect(rate / (10 * MiB)).toBeCloseTo(1, 2)
  })

  it('moves as far for samples delivered in a bunch as for the same samples spread out', () => {
    const spread = rateMeter()
    const bunched = rateMeter()
    for (const meter of [spread, bunched]) {
      meter.sample(50 * MiB, 500)
      meter.sample(100 * MiB, 1000)
    }
    spread.sample(110 * MiB, 2000)
    // The same second of reading in four samples a few milliseconds apart at its end.
    bunched.sample(100 * MiB, 1997)
    bunched.sample(104 * MiB, 1998)
    bunched.sample(108 * MiB, 1999)
    bunched.sample(110 * MiB, 2000)
    expect(bunched.rate / spread.rate).toBeCloseTo(1, 1)
  })

  it('ignores samples out of order', () => {
    const meter = rateMeter()
    meter.sample(50 * MiB, 500)
    meter.sample(100 * MiB, 1000)
    expect(meter.sample(50 * MiB, 1500)).toBe(100 * MiB)
    expect(meter.sample(200 * MiB, 900)).toBe(100 * MiB)
  })
})
