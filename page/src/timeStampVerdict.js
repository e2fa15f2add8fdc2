// What a checked time-stamp token means to the reader: one verdict line, the details behind it and
// the record's lines, from the host's answer. No DOM.

/** The notice for a token file the host refused to check, by the refusal's word. */
export const refusalNotices = {
  unreadable: '無法讀取時間戳文件',
  'too-large': '文件過大，不是時間戳',
  'not-time-stamp': '該文件不是 RFC 3161 時間戳',
  rejected: '該文件是時間戳服務的拒絕答覆，其中沒有時間戳',
}

const imprintWords = {
  matches: '相符',
  differs: '不相符',
  'not-computed': '本次未生成',
  unsupported: '不支持',
}

const signatureWords = {
  valid: '有效',
  invalid: '無效',
  'no-signer-certificate': '未附簽發者證書',
  'not-bound': '證書未與簽名綁定',
}

const withDetail = (word, detail) => (detail ? `${word}（${detail}）` : word)

/**
 * The verdict on a checked token: tone "matches" only when the token is this file's, soundly
 * signed by a time-stamping certificate that this computer trusts; "differs" when the token is
 * another file's or its signature fails; "caution" when it is this file's and signed but cannot be
 * vouched for here (an issuer not trusted, a digest not made).
 */
export function timeStampVerdict(token) {
  const time = token.timeLocal
  const failed = (line) => ({ tone: 'differs', line })
  const caution = (line) => ({ tone: 'caution', line })
  let verdict
  if (token.imprint === 'differs') verdict = failed(`不相符：時間戳記的不是此文件（${time}）`)
  else if (token.signature === 'invalid') verdict = failed('不相符：時間戳的簽名無效')
  else if (token.signature === 'not-bound') verdict = failed('不相符：簽名證書未與簽名綁定')
  else if (token.signature === 'no-signer-certificate')
    verdict = caution('無法核對：時間戳未附簽發者證書')
  else if (!token.timeStampingUsage) verdict = failed('不相符：簽發證書不是時間戳證書')
  else if (token.imprint === 'not-computed')
    verdict = caution(`無法核對：時間戳用 ${token.algorithm}，本次未生成 ${token.algorithm} 碼`)
  else if (token.imprint === 'unsupported')
    verdict = caution(`無法核對：不支持 ${token.algorithm} 摘要`)
  else if (token.trust !== 'trusted') verdict = caution(`相符：${time}，但簽發者不受本機信任`)
  else verdict = { tone: 'matches', line: `相符：${time}` }
  return { ...verdict, details: timeStampDetails(token) }
}

/** The facts and the separate answers behind the verdict, as label and value. */
export function timeStampDetails(token) {
  return [
    { label: `文件摘要（${token.algorithm}）`, value: imprintWords[token.imprint] },
    { label: '簽名', value: withDetail(signatureWords[token.signature], token.signatureDetail) },
    { label: '時間戳用途', value: token.timeStampingUsage ? '有' : '無' },
    {
      label: '本機信任',
      value: token.trust === 'trusted' ? '受信任' : withDetail('不受信任', token.trustDetail),
    },
    {
      label: '時間戳機構',
      value: `${token.tsa}${token.tsaFromCertificate ? '（取自簽發者證書）' : ''}`,
    },
    { label: '時間', value: token.timeLocal },
    { label: '時間（UTC）', value: token.timeUtc },
    { label: '序號', value: token.serial },
    { label: '策略', value: token.policy },
  ]
}

/** The record's lines for a checked token, each a comment to sha256sum -c. */
export function timeStampRecordLines(token) {
  const { line } = timeStampVerdict(token)
  const details = timeStampDetails(token)
  return [
    `# 時間戳：${line}`,
    ...details.map(
      ({ label, value }) =>
        `# 時間戳${label.startsWith('時間戳') ? label.slice(3) : label}：${value}`,
    ),
  ].map((text) => text.replace(/[\r\n]/g, ' '))
}

/** The name the save dialog proposes for a time-stamp request of a file of this name. */
export const requestFileName = (name) => `${name}.tsq`
