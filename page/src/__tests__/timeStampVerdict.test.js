import { describe, expect, it } from 'vitest'
import { timeStampDetails, timeStampRecordLines, timeStampVerdict } from '../timeStampVerdict.js'

// A token the host found good in every answer; each case below spoils one of them.
const good = {
  imprint: 'matches',
  signature: 'valid',
  timeStampingUsage: true,
  trust: 'trusted',
  algorithm: 'SHA-256',
  tsa: 'CN=Parvola test TSA,O=Parvola 測試',
  tsaFromCertificate: false,
  timeLocal: '2026-12-18T03:42:57+08:00',
  timeUtc: '2026-12-17T19:42:57Z',
  serial: '0x2A',
  policy: '1.2.3.4.1',
  signatureDetail: '',
  trustDetail: '',
}

describe('the verdict on a checked time-stamp', () => {
  it.each([
    ['a good, trusted token', {}, 'matches', '相符：2026-12-18T03:42:57+08:00'],
    [
      'an issuer not trusted here',
      { trust: 'untrusted', trustDetail: 'unable to get local issuer certificate' },
      'caution',
      '相符：2026-12-18T03:42:57+08:00，但簽發者不受本機信任',
    ],
    [
      'another file',
      { imprint: 'differs' },
      'differs',
      '不相符：時間戳記的不是此文件（2026-12-18T03:42:57+08:00）',
    ],
    ['a broken signature', { signature: 'invalid' }, 'differs', '不相符：時間戳的簽名無效'],
    [
      'another file and a broken signature',
      { imprint: 'differs', signature: 'invalid' },
      'differs',
      '不相符：時間戳記的不是此文件（2026-12-18T03:42:57+08:00）',
    ],
    [
      'an unbound certificate',
      { signature: 'not-bound' },
      'differs',
      '不相符：簽名證書未與簽名綁定',
    ],
    [
      'no signer certificate',
      { signature: 'no-signer-certificate', trust: 'untrusted' },
      'caution',
      '無法核對：時間戳未附簽發者證書',
    ],
    [
      'a signer without the usage',
      { timeStampingUsage: false },
      'differs',
      '不相符：簽發證書不是時間戳證書',
    ],
    [
      'an SM3 token without SM3',
      { imprint: 'not-computed', algorithm: 'SM3' },
      'caution',
      '無法核對：時間戳用 SM3，本次未生成 SM3 碼',
    ],
    [
      'another algorithm',
      { imprint: 'unsupported', algorithm: 'SHA-384' },
      'caution',
      '無法核對：不支持 SHA-384 摘要',
    ],
  ])('for %s', (_, change, tone, line) => {
    expect(timeStampVerdict({ ...good, ...change })).toMatchObject({ tone, line })
  })

  it('keeps every separate answer and fact in the details', () => {
    const details = timeStampDetails({
      ...good,
      trust: 'untrusted',
      trustDetail: 'certificate has expired',
    })
    expect(details.map(({ label, value }) => `${label}=${value}`)).toEqual([
      '文件摘要（SHA-256）=相符',
      '簽名=有效',
      '時間戳用途=有',
      '本機信任=不受信任（certificate has expired）',
      '時間戳機構=CN=Parvola test TSA,O=Parvola 測試',
      '時間=2026-12-18T03:42:57+08:00',
      '時間（UTC）=2026-12-17T19:42:57Z',
      '序號=0x2A',
      '策略=1.2.3.4.1',
    ])
  })

  it('writes record lines that are all comments, even for a name with a line break', () => {
    const lines = timeStampRecordLines({
      ...good,
      tsa: 'CN=evil\n0123  file.pdf',
      tsaFromCertificate: true,
    })
    expect(lines[0]).toBe('# 時間戳：相符：2026-12-18T03:42:57+08:00')
    expect(lines).toContain('# 時間戳機構：CN=evil 0123  file.pdf（取自簽發者證書）')
    expect(lines).toContain('# 時間戳序號：0x2A')
    for (const line of lines) expect(line).toMatch(/^# [^\n\r]*$/)
  })
})
