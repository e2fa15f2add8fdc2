import { afterAll, describe, expect, it } from 'vitest'
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { isoTimes, recordFileName, recordText } from '../record.js'
import { readExpected } from '../fingerprintText.js'

const scratch = mkdtempSync(join(tmpdir(), 'parvola-record-'))
afterAll(() => rmSync(scratch, { recursive: true, force: true }))

// The digest a coreutils tool gives for the file, as the card shows it.
const toolDigest = (tool, args, name) =>
  `0x${
    execFileSync(tool, [...args, '--zero', '--', name], { cwd: scratch })
      .toString()
      .split(' ')[0]
  }`

// A file beside its record, as the user keeps them; the digests are sha256sum's and cksum's own.
function keep(name, content, { withSm3 = false, timeStamp = null } = {}) {
  writeFileSync(join(scratch, name), content)
  const digest = toolDigest('sha256sum', ['-b'], name)
  // `cksum -a sm3 --untagged` prints the digest first, as sha256sum does.
  const sm3 = withSm3 ? toolDigest('cksum', ['-a', 'sm3', '--untagged'], name) : null
  const text = recordText({
    sm3,
    name,
    size: Buffer.byteLength(content),
    modified: Date.UTC(2026, 11, 17, 7, 2, 3),
    madeAt: new Date(Date.UTC(2026, 11, 17, 7, 10, 0)),
    digest,
    version: '1.2.0',
    timeStamp,
  })
  writeFileSync(join(scratch, recordFileName(name)), text)
  return { digest, sm3, text }
}

const check = (name) =>
  spawnSync('sha256sum', ['-c', '--strict', '--', recordFileName(name)], {
    cwd: scratch,
    encoding: 'utf8',
  })
const checkBoth = (name) =>
  spawnSync('cksum', ['-c', '--', recordFileName(name)], { cwd: scratch, encoding: 'utf8' })

describe('the record of a fingerprint', () => {
  const kHexName = 'c3b9fb78a452ce2fc90cff1608510235503e3b727683b71c7fefee54198bad63.pdf'
  // The longest names a file system takes: 255 bytes, in ASCII and in three-byte characters.
  const kLongName = `${'a'.repeat(251)}.pdf`
  const kLongChinese = `${'報'.repeat(83)}.pdf`
  it.each([
    '季度 報告.pdf',
    'a\\b.zip',
    'two\nlines.pdf',
    '-dash.docx',
    kHexName,
    kLongName,
    kLongChinese,
  ])('is checked by sha256sum -c beside %j, and no longer once the file changes', (name) => {
    keep(name, `content of ${name}`)
    const passed = check(name)
    expect([passed.status, passed.stderr]).toEqual([0, ''])
    expect(passed.stdout).toMatch(/: OK\n$/)
    writeFileSync(join(scratch, name), 'changed')
    expect(check(name).status).toBe(1)
  })

  it.each(['季度 報告.pdf', 'a\\b.zip', 'two\nlines.pdf', '-dash.docx'])(
    'with SM3, is checked by cksum -c beside %j on both lines, and no longer once the file changes',
    (name) => {
      const { digest, sm3, text } = keep(name, `content of ${name}`, { withSm3: true })
      const passed = checkBoth(name)
      expect([passed.status, passed.stderr]).toEqual([0, ''])
      expect(passed.stdout.match(/: OK\n/g)).toHaveLength(2)
      const tagged = text.split('\n').slice(-3, -1)
      expect(tagged[0]).toMatch(new RegExp(`^\\\\?SHA256 \\(.*\\) = ${digest.slice(2)}$`))
      expect(tagged[1]).toMatch(new RegExp(`^\\\\?SM3 \\(.*\\) = ${sm3.slice(2)}$`))
      expect(text).toContain(`# SM3 碼：${sm3}\n`)
      writeFileSync(join(scratch, name), 'changed')
      const failed = checkBoth(name)
      expect(failed.status).toBe(1)
      expect(failed.stdout.match(/: FAILED\n/g)).toHaveLength(2)
    },
  )

  it('holds the name, size, both times with offset and UTC, the 0x form and the version', () => {
    const { digest, text } = keep('合約.pdf', 'abc')
    const lines = text.split('\n')
    expect(lines[1]).toBe('# 文件：合約.pdf')
    expect(lines[2]).toBe('# 大小：3 位元組')
    const { local } = isoTimes(new Date(Date.UTC(2026, 11, 17, 7, 2, 3)))
    expect(lines[3]).toBe(`# 修改時間：${local}（UTC 2026-12-17T07:02:03Z）`)
    expect(lines[4]).toMatch(
      /^# 生成時間：2026-12-1[78]T\d\d:\d\d:00[+-]\d\d:\d\d（UTC 2026-12-17T07:10:00Z）$/,
    )
    expect(lines[5]).toBe(`# SHA-256 碼：${digest}`)
    expect(lines[6]).toBe('# 程式：Parvola 1.2.0')
    expect(text.endsWith(`${digest.slice(2)}  合約.pdf\n`)).toBe(true)
  })

  it.each([false, true])(
    'carries a checked time-stamp as comments that the checks and the card pass over (SM3: %s)',
    (withSm3) => {
      const token = {
        imprint: 'matches',
        signature: 'valid',
        timeStampingUsage: true,
        trust: 'untrusted',
        algorithm: 'SHA-256',
        tsa: 'CN=TSA\nfe  合約.pdf',
        tsaFromCertificate: false,
        timeLocal: '2026-12-18T03:42:57+08:00',
        timeUtc: '2026-12-17T19:42:57Z',
        serial: '0x2A',
        policy: '1.2.3.4.1',
        signatureDetail: '',
        trustDetail: 'unable to get local issuer certificate',
      }
      const { digest, text } = keep('合約.pdf', 'stamped', { withSm3, timeStamp: token })
      if (withSm3) {
        expect(checkBoth('合約.pdf').stdout).toBe('合約.pdf: OK\n合約.pdf: OK\n')
      } else {
        expect(check('合約.pdf').stdout).toBe('合約.pdf: OK\n')
        expect(readExpected(text)).toEqual({ kind: 'one', digits: digest.slice(2) })
      }
      expect(text).toContain('\n# 時間戳：相符：2026-12-18T03:42:57+08:00，但簽發者不受本機信任\n')
      expect(text).toContain('\n# 時間戳時間（UTC）：2026-12-17T19:42:57Z\n')
      expect(text).toContain('\n# 時間戳機構：CN=TSA fe  合約.pdf\n')
    },
  )

  it.each(['季度 報告.pdf', kHexName])(
    'gives its digest back when pasted into the card, for %s',
    (name) => {
      const { digest, text } = keep(name, 'pasted back')
      expect(readExpected(text, { name })).toEqual({ kind: 'one', digits: digest.slice(2) })
      expect(readExpected(text)).toEqual({ kind: 'one', digits: digest.slice(2) })
    },
  )

  it.each([
    ['a short name', '合約.pdf', '合約.pdf.sha256.txt'],
    ['a 255-byte name', kLongName, `${'a'.repeat(240)}.pdf.sha256.txt`],
    ['three-byte characters, cut whole', kLongChinese, `${'報'.repeat(80)}.pdf.sha256.txt`],
    ['no extension', 'n'.repeat(255), `${'n'.repeat(244)}.sha256.txt`],
    ['an extension too long to be one', `a.${'e'.repeat(250)}`, `a.${'e'.repeat(242)}.sha256.txt`],
  ])('proposes a record name that fits the file system for %s', (_, name, proposed) => {
    expect(recordFileName(name)).toBe(proposed)
    expect(Buffer.byteLength(recordFileName(name))).toBeLessThanOrEqual(255)
  })
})

// The host holds every record the page asks it to save to what the run found (its checker's test
// reads these same files), so the format written here and the one checked there cannot drift.
describe('the records the host checks', () => {
  const folder = join(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'records')
  const facts = JSON.parse(readFileSync(join(folder, 'facts.json'), 'utf8'))
  const zone = process.env.TZ
  afterAll(() => {
    if (zone === undefined) delete process.env.TZ
    else process.env.TZ = zone
  })
  it.each(facts.map((each) => [each.file, each]))('are written as %s', (file, each) => {
    process.env.TZ = each.timeZone
    const text = recordText({ ...each, madeAt: new Date(each.madeAt), version: '1.2.0' })
    expect(text).toBe(readFileSync(join(folder, file), 'utf8'))
  })
})

describe('ISO 8601 times', () => {
  it('writes the local time with its offset, which names the same moment as UTC', () => {
    const moment = new Date(Date.UTC(2026, 0, 2, 3, 4, 5))
    const { local, utc } = isoTimes(moment)
    expect(utc).toBe('2026-01-02T03:04:05Z')
    expect(local).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/)
    expect(Date.parse(local)).toBe(moment.getTime())
  })
})
