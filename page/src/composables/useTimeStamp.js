import { computed, ref, watch } from 'vue'
import { kRequestFailedNotice, kTimeStampFailedNotice } from '../notices.js'
import { refusalNotices, requestFileName, timeStampVerdict } from '../timeStampVerdict.js'

/**
 * A time-stamp token checked against the shown digest, and a request for one, both through the
 * host's dialogs. listedFile() gives the listed host file ({ run, name }) or null; the verdict is
 * said, and it belongs to the digest it was checked against.
 */
export function useTimeStamp({ host, shownDigest, listedFile, fileStillCurrent, say, openNotice }) {
  // The host's answer for the token last checked, or null.
  const token = ref(null)
  const verdict = computed(() => (token.value ? timeStampVerdict(token.value) : null))
  watch(shownDigest, () => {
    token.value = null
  })

  async function check() {
    const listed = listedFile()
    const digest = shownDigest.value
    if (!listed || !digest || !(await fileStillCurrent())) return
    const answer = await host.checkTimeStamp(digest)
    if (listedFile() !== listed || shownDigest.value !== digest) return
    if (answer.outcome === 'checked') {
      token.value = answer.token
      say(verdict.value.line)
    } else if (answer.outcome === 'refused') {
      openNotice(refusalNotices[answer.refusal] ?? kTimeStampFailedNotice)
    } else if (answer.outcome !== 'cancelled') {
      openNotice(kTimeStampFailedNotice)
    }
  }

  async function saveRequest() {
    const listed = listedFile()
    const digest = shownDigest.value
    if (!listed || !digest || !(await fileStillCurrent())) return
    const outcome = await host.saveTimeStampRequest(digest, 'sha256', requestFileName(listed.name))
    if (outcome === 'saved') say('已保存時間戳請求')
    else if (outcome === 'failed') openNotice(kRequestFailedNotice)
  }

  return { token, verdict, check, saveRequest }
}
