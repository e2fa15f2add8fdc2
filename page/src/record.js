// The text record of one fingerprint, to keep beside the file: what was digested and when, the
// digest as the card shows it, a time-stamp token checked against it, and the line
// `sha256sum -c` checks; with SM3, the two tagged lines `cksum -c` checks. No DOM.

import { timeStampRecordLines } from './timeStampVerdict.js'

const pad = (number, width = 2) => String(number).padStart(width, '0')

// sha256sum writes a name holding a backslash or a line break escaped, with a backslash before the
// whole line; the same is done here so that `sha256sum -c` reads the name back.
function escapedName(name) {
  const escaped = name.replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/\r/g, '\\r')
  return { escaped, mark: escaped === name ? '' : '\\' }
}

function sumsLine(digits, name) {
  const { escaped, mark } = escapedName(name)
  return `${mark}${digits}  ${escaped}`
}

// The BSD form `cksum --tag` writes and `cksum -c` reads, escaped the same way.
function taggedLine(tag, digits, name) {
  const { escaped, mark } = escapedName(name)
  return `${mark}${tag} (${escaped}) = ${digits}`
}

/** The moment in ISO 8601, in the local time with its offset and in UTC, whole seconds. */
export function isoTimes(date) {
  const offset = -date.getTimezoneOffset()
  const sign = offset < 0 ? '-' : '+'
  const local =
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}` +
    `${sign}${pad(Math.floor(Math.abs(offset) / 60))}:${pad(Math.abs(offset) % 60)}`
  return { local, utc: `${date.toISOString().slice(0, 19)}Z` }
}

/**
 * The record's UTF-8 text. Every line but the last starts with "#", which `sha256sum -c` passes
 * over, so run beside the file it checks exactly the last line; pasted back into the card, the
 * digest in it is found like any other spelling. With `sm3` the record ends in two tagged lines,
 * SHA-256's and SM3's, which `cksum -c` checks both. timeStamp is the host's answer for a token
 * checked against this digest, if any.
 */
export function recordText({
  name,
  size,
  modified,
  madeAt,
  digest,
  sm3 = null,
  version,
  timeStamp = null,
}) {
  const digits = digest.replace(/^0x/, '')
  const sm3Digits = sm3?.replace(/^0x/, '')
  const shown = name.replace(/[\r\n]/g, (c) => (c === '\n' ? '\\n' : '\\r'))
  const when = (date) => {
    const { local, utc } = isoTimes(date)
    return `${local}（UTC ${utc}）`
  }
  const stamped = timeStamp ? timeStampRecordLines(timeStamp) : []
  if (sm3Digits) {
    return [
      '# Parvola SHA-256 與 SM3 記錄',
      `# 文件：${shown}`,
      `# 大小：${size == null ? '不詳' : `${size} 位元組`}`,
      `# 修改時間：${modified == null ? '不詳' : when(new Date(modified))}`,
      `# 生成時間：${when(madeAt)}`,
      `# SHA-256 碼：0x${digits}`,
      `# SM3 碼：0x${sm3Digits}`,
      ...stamped,
      `# 程式：Parvola ${version}`,
      '# 核對：在文件所在的資料夾執行 cksum -c 此記錄，或把此記錄貼到 Parvola',
      taggedLine('SHA256', digits, name),
      taggedLine('SM3', sm3Digits, name),
      '',
    ].join('\n')
  }
  return [
    '# Parvola SHA-256 記錄',
    `# 文件：${shown}`,
    `# 大小：${size == null ? '不詳' : `${size} 位元組`}`,
    `# 修改時間：${modified == null ? '不詳' : when(new Date(modified))}`,
    `# 生成時間：${when(madeAt)}`,
    `# SHA-256 碼：0x${digits}`,
    ...stamped,
    `# 程式：Parvola ${version}`,
    '# 核對：在文件所在的資料夾執行 sha256sum -c 此記錄，或把此記錄貼到 Parvola',
    sumsLine(digits, name),
    '',
  ].join('\n')
}

const kSuffix = '.sha256.txt'
// File systems take names of 255 bytes (Linux) or 255 UTF-16 units (Windows), which a name of
// 255 UTF-8 bytes never exceeds.
const kLongestName = 255
// A longer "extension" is more likely part of the name, and is shortened with it.
const kLongestExtension = 32
const utf8Length = (text) => new TextEncoder().encode(text).length

/**
 * The name the save dialog proposes for the record of a file of this name: the name and
 * ".sha256.txt", the stem shortened by whole characters until it fits, the extension kept.
 */
export function recordFileName(name) {
  if (utf8Length(name) + kSuffix.length <= kLongestName) return `${name}${kSuffix}`
  let dot = name.lastIndexOf('.')
  if (dot <= 0 || utf8Length(name.slice(dot)) > kLongestExtension) dot = name.length
  const extension = name.slice(dot)
  const budget = kLongestName - kSuffix.length - utf8Length(extension)
  let stem = ''
  for (const character of name.slice(0, dot)) {
    if (utf8Length(stem + character) > budget) break
    stem += character
  }
  return `${stem}${extension}${kSuffix}`
}
