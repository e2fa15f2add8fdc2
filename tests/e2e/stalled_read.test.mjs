// Closing the window while the host's digest waits on a read that never returns, as reads from a
// dead network share or FUSE mount do: the program must still end at once, with status 0.
import assert from 'node:assert/strict'
import { existsSync, realpathSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { before, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { dragFiles } from './lib/harness.mjs'
import { useProgram } from './lib/program.mjs'

// A program that did not end by itself is killed at the end.
const program = useProgram(86, { launch: false, files: 'parvola-e2e-files-', stopAtEnd: 'kill' })
const { display, host } = program
const files = realpathSync(program.files)

before(() => {
  assert.ok(process.env.PARVOLA_E2E_STALL_PRELOAD, 'PARVOLA_E2E_STALL_PRELOAD is not set; run the tests through ctest')
})

it('ends with status 0 within 2 s when its window is closed while a read of the dropped file hangs', async () => {
  const path = join(files, 'on a dead mount.zip')
  writeFileSync(path, Buffer.alloc(3 * 1024 * 1024, 's'))
  const stalled = join(files, 'a read stalled')
  await program.launch({
    env: {
      LD_PRELOAD: process.env.PARVOLA_E2E_STALL_PRELOAD,
      PARVOLA_STALL_PATH: path,
      PARVOLA_STALL_REPORT: stalled,
    },
  })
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
