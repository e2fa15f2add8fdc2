import { describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { compareFingerprint, findFingerprints, readExpected } from '../fingerprintText.js'

// The fixtures are what the tools print for one file whose sha256sum is `kDigest`: sha256sum,
// its --tag form and openssl run here; certutil (the line Windows 10 prints, and the spaced bytes
// of Windows 7) and Get-FileHash (its table, its list, a Hash column alone), with the CRLF line
// ends of a Windows console; and the list output in Microsoft's Get-FileHash reference, byte for
// byte with its own digest.
const fixtureDir = join(dirname(fileURLToPath(import.meta.url)), 'fixtures')
const fixture = (name) => readFileSync(join(fixtureDir, name), 'utf8')
const kDigest = 'efd96d37fcb3b9cf7832d3a1c5bfd3da93abf2ec1fd2005ad11d78438d63506e'
const kShown = `0x${kDigest}`
const kOther = '7e4fa2eb8c7ac089739d5defc4489fad68a100d92082ca35c6b40a4524821f87'
const groups = (digits, size, gap) => digits.match(new RegExp(`.{${size}}`, 'g')).join(gap)

describe('reading an expected fingerprint', () => {
  it.each([
    ['sha256sum.txt', kDigest],
    ['sha256sum-tag.txt', kDigest],
    ['openssl-dgst.txt', kDigest],
    ['sha256sum-hex-name.txt', kOther],
    ['certutil.txt', kDigest],
    ['certutil-spaced.txt', kDigest],
    ['get-filehash-table.txt', kDigest],
    ['get-filehash-list.txt', kDigest],
    ['get-filehash-hash-column.txt', kDigest],
    [
      'get-filehash-list-microsoft.txt',
      '3cbcfddec145e3382d592266be193e5be53443138ee6ab6ca09ff20df609e268',
    ],
  ])('finds the one fingerprint in the output of %s', (name, digits) => {
    expect(readExpected(fixture(name))).toEqual({ kind: 'one', digits })
  })

  it.each([
    ['the 0x form', kShown],
    ['upper case with 0X', `0X${kDigest.toUpperCase()}`],
    ['groups of four', groups(kDigest, 4, ' ')],
    ['groups of eight over lines', groups(kDigest, 8, '\r\n')],
    ['two halves with a tab', groups(kDigest, 32, '\t')],
    ['spaces and blank lines around', `\n\n   ${kDigest}   \n\n`],
    [
      'full-width digits from an input method',
      kShown.replace(/[0-9a-z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 0xfee0)),
    ],
    ['invisible joiners copied from a page', groups(kDigest, 16, '\u200b')],
    ['a Chinese label with a full-width colon', `SHA-256 碼：${kShown}`],
    ['quoted in a CSV row', `"SHA256","${kDigest.toUpperCase()}","C:\\a.pdf"`],
    ['the same one twice, in two spellings', `${kShown}\n${kDigest}  a.pdf`],
    ['after a hex-looking name', `cafe ${kDigest}`],
  ])('reads %s', (_, text) => {
    expect(readExpected(text)).toEqual({ kind: 'one', digits: kDigest })
  })

  it.each([
    ['nothing', ''],
    ['words only', '請貼上 SHA-256 碼'],
    ['63 digits', kDigest.slice(1)],
    ['65 digits', `${kDigest}0`],
    ['a SHA-512 line', fixture('sha512sum.txt')],
    ['a SHA-1 of certutil', 'SHA1 hash of a.pdf:\r\nda39a3ee5e6b4b0d3255bfef95601890afd80709\r\n'],
    ['64 digits with a letter beyond f', `${kDigest.slice(0, 63)}g`],
    ['digits split by a hyphen', `${kDigest.slice(0, 32)}-${kDigest.slice(32)}`],
  ])('finds no fingerprint in %s', (_, text) => {
    expect(readExpected(text)).toEqual({ kind: 'none' })
  })

  it('refuses a text with two different fingerprints, as a sums file of several files', () => {
    expect(readExpected(fixture('sha256sums-three-files.txt'))).toEqual({ kind: 'several' })
    expect(readExpected(`${kShown} ${kOther}`)).toEqual({ kind: 'several' })
    expect(findFingerprints(fixture('sha256sums-three-files.txt'))).toHaveLength(3)
  })
})

// Lists of four files as the tools print them, run here (sha256sum, its --tag form, cksum's BSD
// tags, openssl) or in the formats of the fixtures above (certutil run once a file, Get-FileHash
// of several files, with Windows paths and CRLF line ends). One file is named by 64 hex digits,
// as a deposit id or another digest may name it.
describe('reading a checksum list by the line of the listed file', () => {
  const kHexName = 'c3b9fb78a452ce2fc90cff1608510235503e3b727683b71c7fefee54198bad63.pdf'
  const listed = {
    '合約 第一版.pdf': '6ea6486aa832983fe38184095afa6ed73a406105470003d377bf6deabcb3be96',
    'b.zip': '257a4c075a4c2721970ffc7ef0380d0bf7329185de8f34ff9a6ac8336561c34c',
    'C.docx': 'ce46eb0f7826caa1e90ff5e11deee509baf6339bd3db6f67278505a85e558c8b',
    [kHexName]: 'e83b188ce1d6c5787230b8fe775733bcb0081f2afac5f245d79f5bfba72e6de7',
  }
  const lists = [
    'list-sha256sum.txt',
    'list-sha256sum-tag.txt',
    'list-cksum-bsd.txt',
    'list-openssl.txt',
    'list-certutil.txt',
    'list-get-filehash-list.txt',
    'list-get-filehash-table.txt',
  ]
  const cases = lists.flatMap((list) =>
    Object.entries(listed).map(([name, digits]) => [list, name, digits]),
  )

  it.each(cases)('%s: takes the line of %s, a path by its last component', (list, name, digits) => {
    expect(readExpected(fixture(list), { name })).toEqual({ kind: 'one', digits })
  })

  it.each(lists)("%s: says when no line is the file's, and is several without a name", (list) => {
    expect(readExpected(fixture(list), { name: 'other.pdf' })).toEqual({ kind: 'unlisted' })
    // A folder's name is no file's name.
    expect(readExpected(fixture(list), { name: 'sub' })).toEqual({ kind: 'unlisted' })
    expect(readExpected(fixture(list))).toEqual({ kind: 'several' })
  })

  it.each([
    ['exact on Linux', false, 'B.ZIP', { kind: 'unlisted' }],
    ['exact on Linux, a near name', false, 'b.zi', { kind: 'unlisted' }],
    ['ignoring case on Windows', true, 'B.ZIP', { kind: 'one', digits: listed['b.zip'] }],
    [
      'ignoring case on Windows, in a folder',
      true,
      'c.DOCX',
      { kind: 'one', digits: listed['C.docx'] },
    ],
  ])('compares names %s', (_, ignoreCase, name, expected) => {
    expect(readExpected(fixture('list-sha256sum.txt'), { name, ignoreCase })).toEqual(expected)
  })

  it('splits a path at "\\" only where a Windows tool printed it', () => {
    const sums = `\\${listed['b.zip']}  dir\\\\b.zip\n${listed['C.docx']}  x.pdf\n`
    expect(readExpected(sums, { name: 'dir\\b.zip' })).toEqual({
      kind: 'one',
      digits: listed['b.zip'],
    })
    expect(readExpected(sums, { name: 'b.zip' })).toEqual({ kind: 'unlisted' })
  })

  it("is several when the file's own lines disagree", () => {
    const sums = `${listed['b.zip']}  a/b.zip\n${listed['C.docx']}  c/b.zip\n`
    expect(readExpected(sums, { name: 'b.zip' })).toEqual({ kind: 'several' })
    expect(readExpected(`${sums}${listed['b.zip']}  b.zip\n`, { name: 'x.zip' })).toEqual({
      kind: 'unlisted',
    })
  })

  it.each([
    ['sha256sum-hex-named-pdf.txt'],
    ['sha256sum-tag-hex-named-pdf.txt'],
    ['openssl-hex-named-pdf.txt'],
  ])('takes the digits of %s, never its hex name, as the fingerprint', (name) => {
    const digits = listed[kHexName]
    expect(readExpected(fixture(name))).toEqual({ kind: 'one', digits })
    expect(readExpected(fixture(name), { name: 'renamed.pdf' })).toEqual({ kind: 'one', digits })
  })

  it.each([
    [
      'certutil',
      `SHA256 hash of C:\\d\\${kHexName}:\r\n${listed[kHexName]}\r\nCertUtil: -hashfile command completed successfully.\r\n`,
    ],
    [
      'Get-FileHash list',
      `\r\nAlgorithm : SHA256\r\nHash      : ${listed[kHexName].toUpperCase()}\r\nPath      : C:\\d\\${kHexName}\r\n`,
    ],
    [
      'Get-FileHash table',
      `SHA256          ${listed[kHexName].toUpperCase()}       C:\\d\\${kHexName}\r\n`,
    ],
  ])('takes the digits of %s of a hex-named file, never its name', (_, text) => {
    expect(readExpected(text)).toEqual({ kind: 'one', digits: listed[kHexName] })
  })
})

describe('comparing with the shown digest', () => {
  const changedAt = (position) => {
    const digits = [...kDigest]
    digits[position - 1] = digits[position - 1] === '0' ? '1' : '0'
    return digits.join('')
  }

  it('matches all 64 digits whatever their case', () => {
    expect(compareFingerprint(kDigest.toUpperCase(), kShown)).toEqual({ match: true })
    expect(compareFingerprint(kDigest, kShown.toUpperCase())).toEqual({ match: true })
  })

  it.each([1, 2, 37, 63, 64])('tells that the digests first differ at digit %i', (position) => {
    expect(compareFingerprint(changedAt(position), kShown)).toEqual({ match: false, position })
  })

  it('names the first of several differences', () => {
    const digits = [...changedAt(50)]
    digits[9] = digits[9] === 'a' ? 'b' : 'a'
    expect(compareFingerprint(digits.join(''), kShown)).toEqual({ match: false, position: 10 })
  })
})

describe('reading SM3 lines', () => {
  // `cksum --tag -a sm3 a.pdf b.pdf sub/c.pdf`, as it printed them.
  const sm3 = {
    'a.pdf': '56a35b730c63604e053663ab2dc6b7e424b792418aa8efaad7a5179d1b284bcc',
    'b.pdf': '7ed395e636352f60503fcb8b4c757f792999d0b359bdf7754d11f870ae93d294',
    'c.pdf': 'db6463286cfa2b5697afffb314a03f7d92bd8f8a674fd9489314c3e2e419a850',
  }
  const kList = `SM3 (a.pdf) = ${sm3['a.pdf']}\nSM3 (b.pdf) = ${sm3['b.pdf']}\nSM3 (sub/c.pdf) = ${sm3['c.pdf']}\n`
  const sm3Of = (name) => ({ kind: 'one', digits: sm3[name], algorithm: 'sm3' })
  // A record of both, as the program saves it (and `cksum -c` reads it).
  const record = (name, shaDigits, sm3Digits) =>
    `# Parvola\nSHA256 (${name}) = ${shaDigits}\nSM3 (${name}) = ${sm3Digits}\n`

  it.each([
    ['a list, by the line of this file', kList, 'b.pdf', sm3Of('b.pdf')],
    ['a list, by the last component of a path', kList, 'c.pdf', sm3Of('c.pdf')],
    ['a list without this file', kList, 'x.pdf', { kind: 'unlisted' }],
    ['a list, with no name to choose by', kList, undefined, { kind: 'several' }],
    [
      'one line, whatever its name',
      `SM3 (old.pdf) = ${sm3['a.pdf'].toUpperCase()}`,
      'a.pdf',
      sm3Of('a.pdf'),
    ],
    ['an escaped name', `\\SM3 (a\\nb.pdf) = ${sm3['b.pdf']}`, 'a\nb.pdf', sm3Of('b.pdf')],
    [
      'a record of both',
      record('a.pdf', kDigest, sm3['a.pdf']),
      'renamed.pdf',
      { kind: 'both', sha256: kDigest, sm3: sm3['a.pdf'] },
    ],
    [
      "records of several files, by this file's two lines",
      record('a.pdf', kOther, sm3['a.pdf']) + record('b.pdf', kDigest, sm3['b.pdf']),
      'b.pdf',
      { kind: 'both', sha256: kDigest, sm3: sm3['b.pdf'] },
    ],
    [
      'two SM3 lines of this file that disagree',
      `${record('b.pdf', kDigest, sm3['b.pdf'])}SM3 (sub/b.pdf) = ${sm3['c.pdf']}\n`,
      'b.pdf',
      { kind: 'several' },
    ],
    [
      "sha256sum's line and cksum's SM3 list, by this file's two",
      `${kDigest}  b.pdf\n${kList}`,
      'b.pdf',
      { kind: 'both', sha256: kDigest, sm3: sm3['b.pdf'] },
    ],
  ])('%s', (_, text, name, expected) => {
    expect(readExpected(text, { name })).toEqual(expected)
  })
})
