// Exit statuses and the profile folder, through build/parvola itself.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { baseEnv, fatalPrefix, programPath, runToEnd, xrun } from './lib/harness.mjs'
import { useProgram } from './lib/program.mjs'

// The program itself runs here, not the test host: the fixture gives the display and data home.
const { display, dataHome } = useProgram(93, { launch: false })

before(() => {
  assert.ok(programPath, 'PARVOLA_PROGRAM is not set; run the tests through ctest')
})

// Starts the program, waits for its window to be mapped, then asks it to quit.
async function runUntilWindow(env) {
  const child = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
  let found = ''
  for (let i = 0; i < 150 && !found && child.exitCode === null; i++) {
    try {
      found = xrun(display, 'xdotool', ['search', '--onlyvisible', '--pid', String(child.pid), '--name', '^Parvola$']).trim()
    } catch {
      await sleep(100)
    }
  }
  const geometry = found ? /Geometry: (\d+x\d+)/.exec(xrun(display, 'xdotool', ['getwindowgeometry', found.split('\n')[0]]))?.[1] : null
  // Give the page time to load so the web view has used its profile.
  await sleep(1500)
  child.kill('SIGTERM')
  const timer = setTimeout(() => child.kill('SIGKILL'), 10000)
  const result = await exited
  clearTimeout(timer)
  await sleep(1500)
  return { ...result, found: Boolean(found), geometry, stderr }
}

function fatalLine(stderr) {
  const lines = stderr.split('\n').filter((line) => line.startsWith(fatalPrefix))
  assert.equal(lines.length, 1, stderr)
  return lines[0]
}

describe('start-up failures', () => {
  it('ends with 101 and one line on stderr without a display', async () => {
    const env = baseEnv(display, dataHome)
    delete env.DISPLAY
    const result = await runToEnd(programPath, { env })
    assert.equal(result.code, 101)
    assert.equal(result.stderr, fatalPrefix + 'cannot open display (unset)\n')
  })

  it('ends with 101 when the profile folder cannot be created', async () => {
    const blocker = join(dataHome, 'not-a-folder')
    writeFileSync(blocker, '')
    const result = await runToEnd(programPath, { env: { ...baseEnv(display, dataHome), XDG_DATA_HOME: join(blocker, 'share') } })
    assert.equal(result.code, 101)
    assert.match(fatalLine(result.stderr), /^error while running application: cannot create the profile folder .*not-a-folder\/share\/com\.orvelin\.prod: Not a directory$/)
  })

  it('ends with 101 when the profile path is a file', async () => {
    const share = join(dataHome, 'share-with-file')
    const env = { ...baseEnv(display, dataHome), XDG_DATA_HOME: share }
    mkdirSync(share, { recursive: true })
    writeFileSync(join(share, 'com.orvelin.prod'), '')
    const result = await runToEnd(programPath, { env })
    assert.equal(result.code, 101)
    fatalLine(result.stderr)
  })

  // Dying at once hits WebKit's launcher (a fatal GLib error); dying a moment later is reported as
  // a terminated web process, before the page reported or right after the reload that follows.
  for (const [delay, line] of [
    ['0', /^error while running application: .*auxiliary process crashed immediately/],
    ['300', /^error while running application: the web process crashed (before the page loaded|again right after a reload)$/],
  ]) {
    it(`ends with 101 when the web process cannot start (dies after ${delay} ms)`, async () => {
      const preload = process.env.PARVOLA_E2E_CRASH_PRELOAD
      assert.ok(preload, 'PARVOLA_E2E_CRASH_PRELOAD is not set; run the tests through ctest')
      const env = { ...baseEnv(display, dataHome), LD_PRELOAD: preload, PARVOLA_CRASH_DELAY_MS: delay }
      const result = await runToEnd(programPath, { env })
      assert.equal(result.code, 101, result.stderr)
      assert.match(fatalLine(result.stderr), line)
    })
  }

  it('reloads once after the web process dies, and ends with 101 when it keeps dying', async () => {
    const env = { ...baseEnv(display, dataHome), LD_PRELOAD: process.env.PARVOLA_E2E_CRASH_PRELOAD, PARVOLA_CRASH_DELAY_MS: '2500' }
    const result = await runToEnd(programPath, { env })
    assert.equal(result.code, 101, result.stderr)
    assert.match(result.stderr, /^the web process crashed; reloading the page$/m)
    assert.match(fatalLine(result.stderr), /^error while running application: the web process crashed again right after a reload$/)
  })
})

describe('window', () => {
  it('measures 800 x 600 logical pixels, 1600 x 1200 device pixels at scale 2', async () => {
    const result = await runUntilWindow({ ...baseEnv(display, dataHome), GDK_SCALE: '2' })
    assert.equal(result.geometry, '1600x1200')
    assert.equal(result.code, 0, result.stderr)
  })
})

describe('profile folder', () => {
  it('is created with its parents and mode 0700, and ends with 0 when asked to quit', async () => {
    const share = join(dataHome, 'fresh', 'deeper', 'share')
    const result = await runUntilWindow({ ...baseEnv(display, dataHome), XDG_DATA_HOME: share })
    assert.ok(result.found, `no window appeared; stderr: ${result.stderr}`)
    assert.equal(result.geometry, '800x600')
    assert.equal(result.code, 0, result.stderr)
    const profile = join(share, 'com.orvelin.prod')
    assert.ok(statSync(profile).isDirectory())
    assert.equal(statSync(profile).mode & 0o777, 0o700)
    assert.ok(existsSync(join(profile, 'data')) || existsSync(join(profile, 'cache')), 'the web view keeps its data there')
  })

  it('is reused unchanged by the next run', async () => {
    const share = join(dataHome, 'fresh', 'deeper', 'share')
    const profile = join(share, 'com.orvelin.prod')
    writeFileSync(join(profile, 'marker'), 'kept')
    chmodSync(profile, 0o750)
    const result = await runUntilWindow({ ...baseEnv(display, dataHome), XDG_DATA_HOME: share })
    assert.equal(result.code, 0, result.stderr)
    assert.equal(readFileSync(join(profile, 'marker'), 'utf8'), 'kept')
    assert.equal(statSync(profile).mode & 0o777, 0o750)
  })
})
