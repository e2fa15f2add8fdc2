// What the card shows in the program's page, read in one evaluation so that the fields agree.
const kFields = {
  // The listed file names, without the progress text beside them.
  list: `[...document.querySelectorAll('.uploadedFiles')].map((name) => name.firstChild.textContent)`,
  field: `document.getElementById('hashValue').value`,
  label: `document.querySelector('.copyCode button').textContent`,
  // Whether the hidden file input still holds a choice.
  input: `document.getElementById('fileInput').value !== ''`,
  notice: `document.getElementById('noticeMessage')?.textContent ?? null`,
  progress: `document.querySelector('.progressText')?.textContent ?? null`,
  status: `document.querySelector('[role="status"]').textContent`,
  // The page's console lines, once keepConsoleLines has installed the log.
  lastLine: `window.consoleLines.at(-1) ?? null`,
  digestLines: `window.consoleLines.filter(([text]) => text === '文件的hash值').length`,
}

/** Resolves with the named fields of the card (list, field and notice unless told otherwise). */
export function readCard(host, fields = ['list', 'field', 'notice']) {
  const entries = fields.map((name) => {
    if (!kFields[name]) throw new Error(`the card has no field ${name}`)
    return `${JSON.stringify(name)}: ${kFields[name]}`
  })
  return host.evaluate(`return { ${entries.join(', ')} }`)
}

/** Keeps every line the page logs in window.consoleLines, for lastLine and digestLines. */
export function keepConsoleLines(host) {
  return host.evaluate(`
    window.consoleLines = []
    const log = console.log
    console.log = (...values) => { window.consoleLines.push(values); log(...values) }`)
}
