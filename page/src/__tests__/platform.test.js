import { describe, expect, it } from 'vitest'
import { namesIgnoreCase } from '../platform.js'

const shell = { invoke() {}, listen() {} }
const linuxAgent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)'
const windowsAgent =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/131 Edg/131'
const macAgent = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Safari/605.1.15'

describe('how names of files are compared', () => {
  it.each([
    // The program's origin names its host, whatever the web view's user agent says.
    ['the Windows program', shell, 'https:', linuxAgent, true],
    ['the Linux program', shell, 'parvola:', windowsAgent, false],
    ['a browser on Windows', undefined, 'http:', windowsAgent, true],
    ['a browser on macOS', undefined, 'https:', macAgent, true],
    ['a browser on Linux', undefined, 'https:', linuxAgent, false],
  ])('%s', (_, host, protocol, agent, ignores) => {
    expect(namesIgnoreCase(host, { protocol }, agent)).toBe(ignores)
  })
})
