import { computed, ref, watch } from 'vue'
import { kRequestFailedNotice, kTimeStampFailedNotice } from '../notices.js'
import { refusalNotices, requestFileName, timeStampVerdict } from '../timeStampVerdict.js'

/**
 * A time-stamp token checked against the digests of the listed file's run, and a request for one,
 * both through the host's dialogs; the host takes the digests from the run, the page names only
 * the run. listedFile() gives the listed host file ({ run, name }) or null; the verdict is said,
 * and it belongs to the digest it was checked against. letGo(listed) is called when the host
 * found the file changed.
 */
export function useTimeStamp({
  host,
  shownDigest,
  listedFile,
  fileStillCurrent,
  letGo,
  say,
  openNotice,
}) {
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
    const answer = await host.checkTimeStamp(listed.run)
    if (listedFile() !== listed || shownDigest.value !== digest) return
    if (answer.outcome === 'changed') {
      letGo(listed)
    } else if (answer.outcome === 'checked') {
      token.value = answer.token
      say(verdict.value.line)
    } else if (answer.outcome === 'refused') {
      openNotice(refusalNotices[answer.refusal] ?? kTimeStampFailedNotice)
    } else if (answer.outcome !== 'cancelled') {
      openNotice(kTimeStampFailedNotice)
    }
  }

  // algorithm: "sha256", or "sm3" where the run made SM3 and the user picked it.
  async function saveRequest(algorithm = 'sha256') {
    const listed = listedFile()
    const digest = shownDigest.value
    if (!listed || !digest || !(await fileStillCurrent())) return
    const outcome = await host.saveTimeStampRequest(
      listed.run,
      algorithm,
      requestFileName(listed.name),
    )
    if (outcome === 'saved') say(algorithm === 'sm3' ? '已保存 SM3 時間戳請求' : '已保存時間戳請求')
    else if (outcome === 'failed') openNotice(kRequestFailedNotice)
    else if (outcome === 'changed') letGo(listed)
  }

  return { token, verdict, check, saveRequest }
}
