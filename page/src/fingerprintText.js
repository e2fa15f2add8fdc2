// Finding an expected SHA-256 (or SM3) fingerprint in pasted text, whatever tool printed it, and
// comparing it with the one the card shows. No DOM: the card and its tests both call these.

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

// The lines tools print for one file each, with its name beside the digits. Read first, so that
// digits in a name (a file named by a deposit id or another digest) stay a name.
const kHex64 = '([0-9a-fA-F]{64})'
// sha256sum and its -c lists: "HEX  NAME" (" *NAME" in binary mode), a "\" in front when the
// name is escaped.
const kSumsLine = new RegExp(`^(\\\\?)${kHex64} [ *](.+)$`)
// BSD tags, sha256sum --tag and cksum -a sha256 ("SHA256 (NAME) = HEX"), openssl's
// "SHA2-256(NAME)= HEX" and older "SHA256(NAME)= HEX".
const kTagLine = new RegExp(`^(\\\\?)(?:SHA256|SHA2-256) ?\\((.*)\\) ?= ?${kHex64}$`)
// cksum --tag -a sm3: "SM3 (NAME) = HEX".
const kSm3TagLine = new RegExp(`^(\\\\?)SM3 ?\\((.*)\\) ?= ?${kHex64}$`)
// certutil -hashfile: "SHA256 hash of [file ]NAME:" and the digits on the next line.
const kCertutilHead = /^SHA256 hash of (?:file )?(.+):$/
// Get-FileHash: a table row "SHA256  HEX  PATH", or the list's "Hash : HEX" then "Path : PATH".
const kTableRow = new RegExp(`^SHA256\\s+${kHex64}\\s+(.+)$`)
const kListHash = new RegExp(`^Hash\\s*:\\s*${kHex64}$`)
const kListPath = /^Path\s*:\s*(.+)$/

const unescapeSums = (name) =>
  name.replace(/\\(\\|n|r)/g, (_, c) => (c === 'n' ? '\n' : c === 'r' ? '\r' : '\\'))

/**
 * The structured lines of the text, each as `{ digits, name, windows, algorithm }`: the file's name
 * as the line gives it (a path, maybe), whether a Windows tool printed it, so that "\" separates
 * its folders, and the algorithm the line names ('sha256' or 'sm3'; null for sha256sum's lines,
 * which name none).
 */
export function listedFingerprints(text) {
  const lines = String(text ?? '')
    .normalize('NFKC')
    .replace(kInvisible, '')
    .split(/\r?\n|\r/)
    .map((line) => line.trim())
  const found = []
  const add = (digits, name, windows, algorithm = 'sha256') =>
    found.push({ digits: digits.toLowerCase(), name, windows, algorithm })
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]
    let m
    if ((m = kSumsLine.exec(line))) add(m[2], m[1] ? unescapeSums(m[3]) : m[3], false, null)
    else if ((m = kTagLine.exec(line))) add(m[3], m[1] ? unescapeSums(m[2]) : m[2], false)
    else if ((m = kSm3TagLine.exec(line))) add(m[3], m[1] ? unescapeSums(m[2]) : m[2], false, 'sm3')
    else if ((m = kTableRow.exec(line))) add(m[1], m[2], true)
    else if ((m = kCertutilHead.exec(line))) {
      const digits = (lines[i + 1] ?? '').replace(/ /g, '')
      if (/^[0-9a-fA-F]{64}$/.test(digits)) {
        add(digits, m[1], true)
        i++
      }
    } else if ((m = kListHash.exec(line))) {
      const path = kListPath.exec(lines[i + 1] ?? '')
      if (path) {
        add(m[1], path[1], true)
        i++
      }
    }
  }
  return found
}

// A listed name's last component: the file's own name, whatever folder the list names.
function lastComponent({ name, windows }) {
  const parts = name.split(windows ? /[\\/]/ : /\//)
  return parts[parts.length - 1]
}

/**
 * What the pasted text offers to compare: `{ kind: 'one', digits }`, with `algorithm: 'sm3'` when
 * only an SM3 line gives it; `{ kind: 'both', sha256, sm3 }` for a SHA-256 and an SM3 line of the
 * file (a record that holds both); `{ kind: 'none' }` when it holds no fingerprint, `{ kind:
 * 'several' }` when it holds two that differ, or `{ kind: 'unlisted' }` for a list of several
 * files without a line for this one.
 *
 * Lines that name a file beside its digits come first: when the text has any, only they count. A
 * list of several files is read by the lines whose name is this file's (`file.name`), compared as
 * the file system compares names (`file.ignoreCase` on Windows); a list of one file is taken
 * whatever name it gives, as the file may have been renamed since. A line that names no algorithm
 * counts as SHA-256's.
 */
export function readExpected(text, file = {}) {
  const listed = listedFingerprints(text)
  if (listed.length > 0) {
    const whole = oneFile(listed)
    if (whole.kind !== 'several') return whole
    if (file.name == null) return whole
    const fold = (name) => (file.ignoreCase ? name.toLowerCase() : name)
    const own = listed.filter((entry) => fold(lastComponent(entry)) === fold(file.name))
    return own.length === 0 ? { kind: 'unlisted' } : oneFile(own)
  }
  const found = findFingerprints(text)
  if (found.length === 0) return { kind: 'none' }
  if (found.length > 1) return { kind: 'several' }
  return { kind: 'one', digits: found[0] }
}

// The answer for lines that are all one file's: at most one digest for each algorithm.
function oneFile(entries) {
  const digestsOf = (sm3) => [
    ...new Set(entries.filter((e) => (e.algorithm === 'sm3') === sm3).map((e) => e.digits)),
  ]
  const [sha256, sm3] = [digestsOf(false), digestsOf(true)]
  if (sha256.length > 1 || sm3.length > 1) return { kind: 'several' }
  if (sm3.length === 0) return { kind: 'one', digits: sha256[0] }
  if (sha256.length === 0) return { kind: 'one', digits: sm3[0], algorithm: 'sm3' }
  return { kind: 'both', sha256: sha256[0], sm3: sm3[0] }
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
