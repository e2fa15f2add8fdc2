// WebKitGTK names Shift+Tab "Unidentified" (GTK sends it as ISO_Left_Tab); its code and key code
// are still those of Tab.
export function isTabKey(event) {
  return event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab')
}
