// Whether the card makes SM3 beside SHA-256, kept in the web view's own profile (its local
// storage, in the program's profile folder; the browser's in a plain browser). Off until the user
// turns it on; a storage that cannot be read or written leaves it off, or as chosen for this
// session.

const kKey = 'parvola.makeSm3'

export function loadSm3Choice(storage = globalThis.localStorage) {
  try {
    return storage?.getItem(kKey) === 'on'
  } catch {
    return false
  }
}

export function saveSm3Choice(on, storage = globalThis.localStorage) {
  try {
    storage?.setItem(kKey, on ? 'on' : 'off')
  } catch {
    // Remembered for this session only.
  }
}
