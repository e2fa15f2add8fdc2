import { computed, nextTick, ref } from 'vue'
import { kAgreementNotice } from '../notices.js'

function focusedControl() {
  const active = document.activeElement
  return active && active !== document.body ? active : null
}

/**
 * The card's two dialogs, the terms and the notice. The control that had the focus when a dialog
 * opened gets it back when the dialog closes, or `fallback` (a template ref) when that control is
 * gone meanwhile.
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
    ;(control.isConnected ? control : fallback.value)?.focus()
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
