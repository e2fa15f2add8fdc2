// How the card words a long read: the bytes read of the total, the rate and the time left, in
// binary units as a desktop tool shows sizes. The same words are shown and read by screen readers.

const kUnits = ['KiB', 'MiB', 'GiB', 'TiB', 'PiB']

// Three figures, cut rather than rounded, so the bytes read never show the total before the end.
function threeFigures(value) {
  const decimals = value < 10 ? 2 : value < 100 ? 1 : 0
  const scale = 10 ** decimals
  return (Math.floor(value * scale + 1e-9) / scale).toFixed(decimals)
}

/** A byte count as "512 位元組", "0.97 KiB", "12.3 MiB" or "200 GiB"; a unit holds up to 999. */
export function formatBytes(bytes) {
  if (bytes < 1000) return `${Math.max(0, Math.floor(bytes))} 位元組`
  let value = bytes / 1024
  let unit = 0
  while (value >= 1000 && unit < kUnits.length - 1) {
    value /= 1024
    unit += 1
  }
  return `${threeFigures(value)} ${kUnits[unit]}`
}

/** Seconds left as "剩餘約 5 秒", "剩餘約 3 分鐘" or "剩餘約 1 小時 5 分鐘". */
export function formatTimeLeft(seconds) {
  if (seconds < 59.5) return `剩餘約 ${Math.max(1, Math.ceil(seconds))} 秒`
  const minutes = Math.max(1, Math.round(seconds / 60))
  if (minutes < 60) return `剩餘約 ${minutes} 分鐘`
  const hours = Math.floor(minutes / 60)
  const rest = minutes % 60
  return rest === 0 ? `剩餘約 ${hours} 小時` : `剩餘約 ${hours} 小時 ${rest} 分鐘`
}

/**
 * The reading's words: "已讀取 1.23 GiB，共 200 GiB，每秒 150 MiB，剩餘約 22 分鐘". The rate and
 * the time left only once `rate` (bytes a second) is known and above 0; the total only when known.
 */
export function progressText({ done, total, rate }) {
  const parts = [`已讀取 ${formatBytes(done)}`]
  if (total != null && total > 0) parts.push(`共 ${formatBytes(total)}`)
  if (rate != null && rate > 0) {
    parts.push(`每秒 ${formatBytes(rate)}`)
    if (total != null && total >= done) parts.push(formatTimeLeft((total - done) / rate))
  }
  return parts.join('，')
}

/**
 * The read's rate in bytes a second from samples of (bytes done, milliseconds since the read
 * began), or null until `settleMs` of reading has passed and two samples came: a rate from the first
 * few blocks alone would promise a time it cannot keep. From then on an average that forgets with a
 * time constant of
 * `smoothingMs`, weighed by the time between samples, so that it does not jump with each block
 * and samples that arrive in a bunch move it no more than spread out.
 */
export function rateMeter({ settleMs = 1000, smoothingMs = 3000 } = {}) {
  let last = { done: 0, at: 0 }
  let rate = null
  let samples = 0
  return {
    sample(done, at) {
      const span = at - last.at
      if (!(span > 0) || done < last.done) return rate
      samples += 1
      if (rate === null) {
        // Until the rate is known the first sample stays the origin, the read's start.
        if (at >= settleMs && samples >= 2) {
          rate = (done / at) * 1000
          last = { done, at }
        }
        return rate
      }
      const recent = ((done - last.done) / span) * 1000
      rate += (1 - Math.exp(-span / smoothingMs)) * (recent - rate)
      last = { done, at }
      return rate
    },
    /** The rate as last worked out, or null. */
    get rate() {
      return rate
    },
  }
}
