// Start-up benchmark: time from exec to the page's "__initialized" report, and the resident memory
// of the process and WebKit's processes once the page has loaded, each as a ratio to a bare
// WebKitGTK window measured in the same run.
// Usage: run.mjs <program probe> <reference> [rounds]
import { spawn } from 'node:child_process'
import { readdirSync, readFileSync } from 'node:fs'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'

import { baseEnv, removeDir, startXvfb, tempDir, testDisplay } from '../../tests/e2e/lib/harness.mjs'

const [programPath, referencePath, roundsText = '7'] = process.argv.slice(2)
const rounds = Number(roundsText)
const display = testDisplay(94)

// Resident kilobytes of pid and all its descendants, per process name.
function residentTree(root) {
  const parents = new Map()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
    } catch {}
  }
  const tree = [root]
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid)
  }
  let total = 0
  for (const pid of tree) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8')
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0)
    } catch {}
  }
  return { kilobytes: total, processes: tree.length }
}

async function measure(executable, env) {
  const started = process.hrtime.bigint()
  const child = spawn(executable, [], { env, stdio: ['ignore', 'pipe', 'ignore'] })
  const exited = new Promise((resolve) => child.once('exit', resolve))
  const failed = new Promise((_, reject) => child.once('error', reject))
  const lines = createInterface({ input: child.stdout })
  const ready = await Promise.race([
    new Promise((resolve) => lines.once('line', () => resolve(true))),
    sleep(30000).then(() => false),
    failed,
  ])
  const elapsed = Number(process.hrtime.bigint() - started) / 1e6
  if (!ready) throw new Error(`${executable} did not report within 30 s`)
  await sleep(1500)
  const memory = residentTree(child.pid)
  child.kill('SIGTERM')
  await Promise.race([exited, sleep(10000)])
  if (child.exitCode === null) child.kill('SIGKILL')
  await sleep(1500)
  return { elapsed, ...memory }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}

const xvfb = await startXvfb(display)
const home = tempDir('parvola-bench-')
try {
  const env = baseEnv(display, home)
  const results = { program: [], reference: [] }
  // One unmeasured round each, so both start with a warm disk cache and an existing profile.
  await measure(programPath, env)
  await measure(referencePath, env)
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 ? ['reference', 'program'] : ['program', 'reference']
    for (const which of order) {
      results[which].push(await measure(which === 'program' ? programPath : referencePath, env))
    }
  }
  const summary = (list) => ({
    ms: median(list.map((r) => r.elapsed)),
    kb: median(list.map((r) => r.kilobytes)),
    processes: median(list.map((r) => r.processes)),
  })
  const program = summary(results.program)
  const reference = summary(results.reference)
  console.log(`rounds: ${rounds} (medians)`)
  console.log(`start to "__initialized": program ${program.ms.toFixed(0)} ms, bare WebKitGTK window ${reference.ms.toFixed(0)} ms, ratio ${(program.ms / reference.ms).toFixed(3)}`)
  console.log(`resident memory after load (process + WebKit's processes): program ${(program.kb / 1024).toFixed(1)} MiB in ${program.processes} processes, bare window ${(reference.kb / 1024).toFixed(1)} MiB in ${reference.processes}, ratio ${(program.kb / reference.kb).toFixed(3)}`)
} finally {
  await xvfb.stop()
  removeDir(home)
}
