// Start-up benchmark: time from exec to the page's "__initialized" report, and the resident memory
// of the process and WebKit's processes once the page has loaded, each as a ratio to a bare
// WebKitGTK window measured in the same run.
// With --parts <dist folder> it also measures the bare window with one part of the program added
// at a time (its cache model, its request filter, compositing without the GPU, its page served as
// plain files), so that the differences say where the program's extra time and memory go.
// Usage: run.mjs <program probe> <reference> [rounds] [--parts <dist folder>]
import { spawn } from 'node:child_process'
import { readdirSync, readFileSync } from 'node:fs'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'

import { baseEnv, removeDir, startXvfb, tempDir, testDisplay } from '../../tests/e2e/lib/harness.mjs'

const partsFlag = process.argv.indexOf('--parts')
const partsDist = partsFlag === -1 ? null : process.argv[partsFlag + 1]
const positional = process.argv.slice(2).filter((arg, i, all) => arg !== '--parts' && all[i - 1] !== '--parts')
const [programPath, referencePath, roundsText = '7'] = positional
const rounds = Number(roundsText)
const display = testDisplay(94)

// pid and all its descendants.
function processTree(root) {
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
  return tree
}

// CPU seconds (user and system) that root and its descendants have spent so far: on a busy
// machine a steadier measure of the work a start-up takes than the time it takes.
function cpuSeconds(root) {
  let ticks = 0
  for (const pid of processTree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      ticks += Number(fields[11]) + Number(fields[12])
    } catch {}
  }
  return ticks / 100
}

// Resident kilobytes of pid and all its descendants, per process name.
function residentTree(root) {
  const tree = processTree(root)
  let total = 0
  const byName = {}
  for (const pid of tree) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8')
      const kilobytes = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0)
      // The host itself, WebKit's web process, its network process.
      const name = pid === root ? 'host' : /Name:\s+(\S+)/.exec(status)?.[1] ?? '?'
      total += kilobytes
      byName[name] = (byName[name] ?? 0) + kilobytes
    } catch {}
  }
  return { kilobytes: total, processes: tree.length, byName }
}

async function measure({ executable, args = [] }, env) {
  const started = process.hrtime.bigint()
  const child = spawn(executable, args, { env, stdio: ['ignore', 'pipe', 'ignore'] })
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
  const cpu = cpuSeconds(child.pid)
  await sleep(1500)
  const memory = residentTree(child.pid)
  child.kill('SIGTERM')
  await Promise.race([exited, sleep(10000)])
  if (child.exitCode === null) child.kill('SIGKILL')
  await sleep(1500)
  return { elapsed, cpu, ...memory }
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
  const variants = [
    { label: 'program', executable: programPath },
    { label: 'bare WebKitGTK window', executable: referencePath },
    ...(partsDist
      ? [
          { label: 'bare + cache model', executable: referencePath, args: ['document-viewer'] },
          { label: 'bare + request filter', executable: referencePath, args: ['filter'] },
          { label: 'bare + no GPU compositing', executable: referencePath, args: ['software'] },
          { label: 'bare + the page (plain files)', executable: referencePath, args: [`page=${partsDist}`] },
          { label: 'bare + all four', executable: referencePath, args: ['document-viewer', 'filter', 'software', `page=${partsDist}`] },
        ]
      : []),
  ]
  const results = variants.map(() => [])
  // One unmeasured round each, so all start with a warm disk cache and an existing profile.
  for (const variant of variants) await measure(variant, env)
  for (let round = 0; round < rounds; round++) {
    // A different order each round, so that no variant always follows the same one.
    for (let i = 0; i < variants.length; i++) {
      const which = (i + round) % variants.length
      results[which].push(await measure(variants[which], env))
    }
  }
  const summary = (list) => {
    const names = [...new Set(list.flatMap((r) => Object.keys(r.byName)))]
    return {
      ms: median(list.map((r) => r.elapsed)),
      cpu: median(list.map((r) => r.cpu)),
      kb: median(list.map((r) => r.kilobytes)),
      processes: median(list.map((r) => r.processes)),
      byName: Object.fromEntries(names.map((name) => [name, median(list.map((r) => r.byName[name] ?? 0))])),
    }
  }
  const [program, reference, ...parts] = results.map(summary)
  console.log(`rounds: ${rounds} (medians)`)
  console.log(`start to "__initialized": program ${program.ms.toFixed(0)} ms, bare WebKitGTK window ${reference.ms.toFixed(0)} ms, ratio ${(program.ms / reference.ms).toFixed(3)}`)
  console.log(`CPU time to "__initialized", all processes (user + system): program ${(program.cpu * 1000).toFixed(0)} ms, bare window ${(reference.cpu * 1000).toFixed(0)} ms, ratio ${(program.cpu / reference.cpu).toFixed(3)}`)
  console.log(`resident memory after load (process + WebKit's processes): program ${(program.kb / 1024).toFixed(1)} MiB in ${program.processes} processes, bare window ${(reference.kb / 1024).toFixed(1)} MiB in ${reference.processes}, ratio ${(program.kb / reference.kb).toFixed(3)}`)
  for (const name of Object.keys(program.byName)) {
    const mine = program.byName[name] / 1024, bare = (reference.byName[name] ?? 0) / 1024
    console.log(`  ${name.padEnd(16)} program ${mine.toFixed(1).padStart(6)} MiB, bare window ${bare.toFixed(1).padStart(6)} MiB, difference ${(mine - bare).toFixed(1).padStart(6)} MiB`)
  }
  parts.forEach((part, i) => {
    const per = Object.entries(part.byName)
      .map(([name, kb]) => `${name} ${((kb - (reference.byName[name] ?? 0)) / 1024).toFixed(1)}`)
      .join(', ')
    console.log(`${variants[i + 2].label.padEnd(30)} ${part.ms.toFixed(0).padStart(5)} ms (ratio ${(part.ms / reference.ms).toFixed(3)}; CPU ${(part.cpu / reference.cpu).toFixed(3)}), ` +
      `${(part.kb / 1024).toFixed(1)} MiB (ratio ${(part.kb / reference.kb).toFixed(3)}; MiB over bare: ${per})`)
  })
} finally {
  await xvfb.stop()
  removeDir(home)
}
