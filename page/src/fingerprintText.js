// Finding an expected SHA-256 fingerprint in pasted text, whatever tool printed it, and comparing it
// with the one the card shows. No DOM: the card and its tests both call these.

const kDigits = 64
const kHexWord = /^[0-9a-f]+$/i
// Characters that copying from a web page or a document may slip in between the digits unseen.
const kInvisible = /[\u200b-\u200d\u2060\ufeff\u00ad]/g

/**
 * Every distinct fingerprint in the text, as 64 lowercase hex digits, in the order found.
 *
 * A fingerprint is one word of 64 hex digits (`0x` in front allowed), or a run of hex words split
 * only by spaces or line breaks that holds exactly 64 digits together, as certutil's older spaced
 * bytes or a digest wrapped across lines. Any other character ends a run, so names, labels and
 * punctuation around the digits (sha256sum's file name, Get-FileHash's columns, certutil's lines,
 * quotes and commas) never join it, and a longer hex run (SHA-512) is no fingerprint at all.
 */
export function findFingerprints(text) {
  const found = new Set()
  let run = []
  const endRun = () => {
    const whole = run.filter((word) => word.length === kDigits)
    if (whole.length > 0) whole.forEach((word) => found.add(word))
    else if (run.join('').length === kDigits) found.add(run.join(''))
    run = []
  }
  // Full-width digits and letters, as a Chinese input method may type them, become plain ones.
  const plain = String(text ?? '')
    .normalize('NFKC')
    .replace(kInvisible, '')
  for (const [, word, gap] of plain.matchAll(/([0-9A-Za-z]*)([^0-9A-Za-z]*)/g)) {
    if (word === '' && gap === '') break
    let digits = word
    if (/^0x/i.test(word)) {
      endRun()
      digits = word.slice(2)
    }
    if (digits !== '' && kHexWord.test(digits)) run.push(digits.toLowerCase())
    else if (word !== '') endRun()
    if (!/^\s*$/.test(gap)) endRun()
  }
  endRun()
  return [...found]
}

/**
 * What the pasted text offers to compare: `{ kind: 'one', digits }`, or `{ kind: 'none' }` when it
 * holds no fingerprint, or `{ kind: 'several' }` when it holds two that differ.
 */
export function readExpected(text) {
  const found = findFingerprints(text)
  if (found.length === 0) return { kind: 'none' }
  if (found.length > 1) return { kind: 'several' }
  return { kind: 'one', digits: found[0] }
}

/**
 * Compares all 64 digits of the expected fingerprint with the shown digest text ("0x" and 64 hex
 * digits), ignoring case: `{ match: true }`, or `{ match: false, position }` with the 1-based place
 * among the 64 digits where they first differ.
 */
export function compareFingerprint(expectedDigits, shownText) {
  const shown = String(shownText).replace(/^0x/i, '').toLowerCase()
  const expected = expectedDigits.toLowerCase()
  for (let i = 0; i < kDigits; i++) {
    if (shown[i] !== expected[i]) return { match: false, position: i + 1 }
  }
  return shown.length === kDigits ? { match: true } : { match: false, position: kDigits + 1 }
}
