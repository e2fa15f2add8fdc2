import { computed, nextTick, ref } from 'vue'
import { kAgreementNotice } from '../notices.js'

// Whether the control is still on the page and shown: the check below the card hides its buttons
// (display: none) with the digest, which a changed-since notice lets go.
function shown(control) {
  if (!control.isConnected) return false
  for (let each = control; each; each = each.parentElement)
    if (getComputedStyle(each).display === 'none') return false
  return true
}

function focusedControl() {
  const active = document.activeElement
  return active && active !== document.body ? active : null
}

/**
 * The card's two dialogs, the terms and the notice. The control that had the focus when a dialog
 * opened gets it back when the dialog closes, or `fallback` (a template ref) when that control is
 * gone or hidden meanwhile.
 */
export function useDialogs(fallback) {
  const termsOpen = ref(false)
  const noticeOpen = ref(false)
  const noticeText = ref(kAgreementNotice)
  const dialogOpen = computed(() => termsOpen.value || noticeOpen.value)
  let termsReturn = null
  let noticeReturn = null

  // The card is inert while a dialog is open and refuses the focus until the DOM is updated.
  async function giveFocusBack(control) {
    await nextTick()
    if (!control) return
    ;(shown(control) ? control : fallback.value)?.focus()
  }

  function openNotice(message) {
    if (!noticeOpen.value) noticeReturn = focusedControl()
    noticeText.value = message
    noticeOpen.value = true
  }

  function closeNotice() {
    noticeOpen.value = false
    giveFocusBack(noticeReturn)
  }

  function openTerms() {
    if (!termsOpen.value) termsReturn = focusedControl()
    termsOpen.value = true
  }

  function closeTerms() {
    termsOpen.value = false
    giveFocusBack(termsReturn)
  }

  return {
    termsOpen,
    noticeOpen,
    noticeText,
    dialogOpen,
    openNotice,
    closeNotice,
    openTerms,
    closeTerms,
  }
}
