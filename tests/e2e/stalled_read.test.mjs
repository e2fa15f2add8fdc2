// Closing the window while the host's digest waits on a read that never returns, as reads from a
// dead network share or FUSE mount do: the program must still end at once, with status 0.
import assert from 'node:assert/strict'
import { existsSync, realpathSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { dragFiles, Host, removeDir, startXvfb, tempDir, testDisplay } from './lib/harness.mjs'

const display = testDisplay(86)
let xvfb
let dataHome
let files
let host

before(async () => {
  assert.ok(process.env.PARVOLA_E2E_STALL_PRELOAD, 'PARVOLA_E2E_STALL_PRELOAD is not set; run the tests through ctest')
  xvfb = await startXvfb(display)
  dataHome = tempDir()
  files = realpathSync(tempDir('parvola-e2e-files-'))
})

after(async () => {
  // A program that did not end by itself is killed here.
  if (host) await host.stop(0)
  await xvfb?.stop()
  if (dataHome) removeDir(dataHome)
  if (files) removeDir(files)
})

it('ends with status 0 within 2 s when its window is closed while a read of the dropped file hangs', async () => {
  const path = join(files, 'on a dead mount.zip')
  writeFileSync(path, Buffer.alloc(3 * 1024 * 1024, 's'))
  const stalled = join(files, 'a read stalled')
  host = await Host.launch({
    display,
    dataHome,
    env: {
      LD_PRELOAD: process.env.PARVOLA_E2E_STALL_PRELOAD,
      PARVOLA_STALL_PATH: path,
      PARVOLA_STALL_REPORT: stalled,
    },
  })
  await host.until(`return document.querySelector('.content') !== null`)
  await host.evaluate(`
    window.started = []
    window.__PARVOLA__.listen('parvola://digest-started', ({ payload }) => window.started.push(payload.name))
    document.getElementById('modeYes').click()`)

  await dragFiles(host, display, [path])
  await host.until(`return window.started.includes('on a dead mount.zip')`)
  for (let i = 0; i < 100 && !existsSync(stalled); i++) await sleep(100)
  assert.ok(existsSync(stalled), "the host's read of the dropped file never started")

  await host.request('close')
  const result = await Promise.race([host.exited, sleep(2000).then(() => null)])
  assert.ok(result, 'the program was still running 2 s after its window was closed')
  assert.equal(result.signal, null, result.stderr)
  assert.equal(result.code, 0, result.stderr)
})
