// Everything the card's notice dialog says, in one place, so the card and its parts say a case the
// same way.

export const kAgreementNotice = '請勾選免責聲明條款'
export const kTypeNotice = '暫不支持該文件類型'
export const kOneFileNotice = '請只選擇一個文件'
// The same on every route (chosen, dropped, named on the command line): a name that is not UTF-8,
// which the card could not show nor a record name.
export const kNameNotice = '文件名稱含有無法顯示的字元，請重新命名後再選擇文件'
// Said whenever a chosen file gives no digest because its bytes could not all be read.
export const kUnreadableNotice = '無法讀取該文件'
// Said when the listed file changed or went away after its digest was made.
export const kChangedNotice = '文件在生成 SHA-256 碼後已變更或移走，請重新選擇文件'
export const kRecordFailedNotice = '無法保存記錄'
// The file's folder (a network share, a mount) did not answer in time: nothing is known either way.
export const kNoAnswerNotice = '文件所在的位置沒有回應，請稍後再試'
export const kNoFingerprintNotice = '貼上的文字中沒有 SHA-256 碼'
export const kSeveralFingerprintsNotice = '貼上的文字含有多個不同的 SHA-256 碼'
export const kUnlistedNotice = '貼上的清單中沒有此文件的 SHA-256 碼'
export const kClipboardRefusedNotice = '無法讀取剪貼簿，請按 Ctrl+V 貼上'

// The notice for each reason the host gives when it refuses a file before opening it.
export const refusalNotices = Object.freeze({
  agreement: kAgreementNotice,
  type: kTypeNotice,
  'one-file': kOneFileNotice,
  name: kNameNotice,
})

export const kTimeStampFailedNotice = '無法核對時間戳'
export const kRequestFailedNotice = '無法保存時間戳請求'
// Added to a mismatch when SM3 was not made: the pasted fingerprint may be one.
export const kSm3Hint = '若為 SM3 碼，請勾選「同時生成 SM3 碼」後重新選擇文件'
