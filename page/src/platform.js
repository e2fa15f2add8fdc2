// How the file system the page's files come from compares names, for reading a checksum list by
// the listed file's line. Inside the program the page's origin tells the platform: the Windows
// host serves it under https, the Linux host under its own scheme. In a plain browser the file
// comes from the browser's own system, which its user agent names.

/** Whether names differ only in case name the same file: Windows, and a browser on Windows or macOS. */
export function namesIgnoreCase(
  shell = window.__PARVOLA__,
  where = window.location,
  agent = navigator.userAgent,
) {
  if (shell) return where.protocol === 'https:'
  return /Windows|Macintosh/.test(agent)
}
