// Times a file from choice to digest in the real program, against references measured in the same
// run: openssl dgst -sha256 and sha256sum on the same file. The card runs twice: with the host's
// engine, as the program does, and in a second program whose test host hands the file input its
// file, as a plain browser would, so that the page's own engine reads it, beside reading the file
// through Blob slices only and crypto-js fed slice by slice in that web view. Also samples the
// resident memory of all the program's processes above their idle level.
//
//   PARVOLA_E2E_HOST=build/tests/e2e/parvola_e2e_host node bench/digest/run.mjs [--big-gib 6]
import { execFile, execFileSync } from 'node:child_process'
import { readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { setTimeout as sleep } from 'node:timers/promises'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'

import { Host, removeDir, startXvfb, tempDir, testDisplay } from '../../tests/e2e/lib/harness.mjs'

const display = testDisplay(96)
const kSliceBytes = 4 * 1024 * 1024
const rounds = 2
const bigFlag = process.argv.indexOf('--big-gib')
const bigGiB = bigFlag === -1 ? 6 : Number(process.argv[bigFlag + 1])
if (!(bigGiB > 0)) throw new Error('--big-gib needs a positive number of GiB')
const cryptoJsDir = fileURLToPath(new URL('../../page/node_modules/crypto-js/', import.meta.url))

// The program's processes: the host itself and every process below it (WebKit's web and network
// processes).
function programPids(rootPid) {
  const parents = new Map()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      parents.set(Number(entry), Number(readFileSync(`/proc/${entry}/status`, 'utf8').match(/^PPid:\s+(\d+)/m)[1]))
    } catch {}
  }
  const pids = [rootPid]
  for (let i = 0; i < pids.length; i++) {
    for (const [pid, parent] of parents) if (parent === pids[i]) pids.push(pid)
  }
  return pids
}
const rssKiB = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1])
  } catch {
    return 0
  }
}
const totalRssKiB = (rootPid) => programPids(rootPid).reduce((sum, pid) => sum + rssKiB(pid), 0)

// Peak of the summed resident memory while a run goes, above the level when it started.
function samplePeak(rootPid) {
  const idle = totalRssKiB(rootPid)
  let peak = idle
  const timer = setInterval(() => (peak = Math.max(peak, totalRssKiB(rootPid))), 20)
  return () => {
    clearInterval(timer)
    return Math.max(peak, totalRssKiB(rootPid)) - idle
  }
}

let host
// Whether the running program leaves chosen files to the page's own engine.
let pageEngine = false
async function resetCard() {
  await host.evaluate(`
    document.querySelector('.btnRemove')?.click()
    window.benchMarks = {}`)
}
const untilShown = async () => {
  const ms = await host.until(
    `return window.benchMarks.shown && window.benchMarks.shown - window.benchMarks.chosen`,
    600000,
  )
  return { ms, digest: await host.evaluate(`return document.getElementById('hashValue').value`) }
}

// Chooses the file through the card; the test host answers the host's dialog as the user would,
// or, with the page's engine, the file input's own chooser (the card never opens it in the program).
async function chooseThroughCard(path) {
  await resetCard()
  await host.evaluate(`
    const input = document.getElementById('fileInput')
    input.addEventListener('change', () => (window.benchFile = input.files[0]), { once: true, capture: true })`)
  await host.chooseFiles([path])
  // The queued answer comes at once, so the click is the moment of the choice.
  await host.evaluate(`
    window.benchMarks.chosen = performance.now()
    document.querySelector(${JSON.stringify(pageEngine ? '#fileInput' : '.fileUpload')}).click()`)
  return untilShown()
}

// Starts a program and makes one choice of a small file, so that what the first choice costs
// any program (the file row, WebKit's file code, the first worker) does not count as the digest's.
async function launch(display, dataHome, warmUpPath, env = {}) {
  host = await Host.launch({ display, dataHome, env })
  await host.until(`return document.querySelector('.content') !== null`)
  await host.evaluate(`
    const log = console.log
    console.log = (...values) => {
      if (values[0] === '文件的hash值') window.benchMarks.shown = performance.now()
      log(...values)
    }
    document.getElementById('modeYes').click()`)
  await chooseThroughCard(warmUpPath)
  await resetCard()
  await sleep(500)
  return host.child.pid
}

// Runs `loop` (the body of an async function of `file` and `sliceBytes`) in a module Worker of the page,
// on the file the card's input last gave, and returns its value and its time.
function inPageWorker(prelude, loop, type = 'module') {
  return host.evaluate(`
    const file = window.benchFile
    const source = ${JSON.stringify(prelude)} + '\\nself.onmessage = async ({ data: { file, sliceBytes } }) => {' +
      'const t0 = performance.now(); const value = await (async () => {' + ${JSON.stringify(loop)} + '})();' +
      'self.postMessage({ value, ms: performance.now() - t0 }) }'
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: ${JSON.stringify(type)} })
    const result = await new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => resolve(data)
      worker.onerror = (event) => reject(new Error(event.message))
      worker.postMessage({ file, sliceBytes: ${kSliceBytes} })
    })
    worker.terminate()
    return result`)
}

// The engine's own read pattern with the hashing left out: the ceiling of any in-page digest.
const readOnlyLoop = `
  let bytes = 0, offset = 0
  const readAt = (at) => file.slice(at, Math.min(at + sliceBytes, file.size)).arrayBuffer()
  let pending = file.size > 0 ? readAt(0) : null
  while (pending) {
    const current = await pending
    offset += sliceBytes
    pending = offset < file.size ? readAt(offset) : null
    bytes += current.byteLength
  }
  return bytes`

const cryptoJsLoop = `
  const hasher = CryptoJS.algo.SHA256.create()
  for (let offset = 0; offset < file.size; offset += sliceBytes) {
    const buffer = await file.slice(offset, offset + sliceBytes).arrayBuffer()
    hasher.update(CryptoJS.lib.WordArray.create(new Uint8Array(buffer)))
  }
  return '0x' + hasher.finalize().toString()`

// crypto-js's UMD wrapper sets self.CryptoJS when it runs as a classic worker script.
const cryptoJsPrelude = ['core.js', 'lib-typedarrays.js', 'sha256.js']
  .map((name) => readFileSync(join(cryptoJsDir, name), 'utf8'))
  .join('\n')

async function timeSha256sum(path) {
  const t0 = performance.now()
  const { stdout } = await promisify(execFile)('sha256sum', ['-b', path])
  return { ms: performance.now() - t0, digest: `0x${stdout.split(' ')[0]}` }
}

async function timeOpenssl(path) {
  const t0 = performance.now()
  const { stdout } = await promisify(execFile)('openssl', ['dgst', '-sha256', '-r', path])
  return { ms: performance.now() - t0, digest: `0x${stdout.split(' ')[0]}` }
}

const note = (line) => process.stderr.write(`${line}\n`)
const mbps = (bytes, ms) => (bytes / 1e6 / (ms / 1000)).toFixed(0)
const best = (runs) => runs.reduce((a, b) => (a.ms <= b.ms ? a : b))

async function main() {
  if (!process.env.PARVOLA_E2E_HOST) throw new Error('set PARVOLA_E2E_HOST to the built parvola_e2e_host')
  const xvfb = await startXvfb(display)
  const dataHome = tempDir()
  const files = tempDir('parvola-bench-')
  try {
    const size = 1024 ** 3
    const path = join(files, 'one-gib.zip')
    execFileSync('sh', ['-c', `head -c ${size} /dev/urandom > '${path}'`])
    await timeSha256sum(path) // warms the page cache for every reader alike
    const bigPath = join(files, 'big.zip')
    execFileSync('truncate', ['-s', `${bigGiB}G`, bigPath])
    const warmUpPath = join(files, 'warm-up.zip')
    writeFileSync(warmUpPath, 'warm up')

    // The program as it ships: the host digests the chosen file.
    let pid = await launch(display, dataHome, warmUpPath)
    const card = [], native = [], openssl = []
    let hostPeak = 0
    for (let round = 0; round < rounds; round++) {
      const stop = samplePeak(pid)
      card.push(await chooseThroughCard(path))
      const peak = stop()
      hostPeak = Math.max(hostPeak, peak)
      native.push(await timeSha256sum(path))
      openssl.push(await timeOpenssl(path))
      note(`round ${round + 1}: card (host engine) ${card.at(-1).ms.toFixed(0)} ms (+${(peak / 1024).toFixed(1)} MiB), ` +
        `sha256sum ${native.at(-1).ms.toFixed(0)} ms, openssl ${openssl.at(-1).ms.toFixed(0)} ms`)
    }
    await resetCard()
    const bigExpected = (await timeOpenssl(bigPath)).digest
    const stopBig = samplePeak(pid)
    const big = await chooseThroughCard(bigPath)
    const peakBig = stopBig()
    note(`${bigGiB} GiB sparse (host engine): ${big.ms.toFixed(0)} ms (+${(peakBig / 1024).toFixed(1)} MiB)`)
    await host.close()

    // The page's own engine, for comparison.
    pageEngine = true
    pid = await launch(display, dataHome, warmUpPath, { PARVOLA_E2E_PAGE_ENGINE: '1' })
    const page = [], read = []
    let pagePeak = 0
    for (let round = 0; round < rounds; round++) {
      const stop = samplePeak(pid)
      page.push(await chooseThroughCard(path))
      const peak = stop()
      pagePeak = Math.max(pagePeak, peak)
      read.push(await inPageWorker('', readOnlyLoop))
      note(`round ${round + 1}: card (page engine) ${page.at(-1).ms.toFixed(0)} ms (+${(peak / 1024).toFixed(1)} MiB), ` +
        `read ${read.at(-1).ms.toFixed(0)} ms`)
    }
    const cryptoJs = await inPageWorker(cryptoJsPrelude, cryptoJsLoop, 'classic')
    note(`crypto-js ${cryptoJs.ms.toFixed(0)} ms`)

    const expected = native[0].digest
    for (const run of [...card, ...page, ...openssl]) if (run.digest !== expected) throw new Error(`a run gave ${run.digest}`)
    if (big.digest !== bigExpected) throw new Error(`the sparse file gave ${big.digest}`)
    if (cryptoJs.value !== expected) throw new Error(`crypto-js gave ${cryptoJs.value}`)
    if (read.some((run) => run.value !== size)) throw new Error('the read-only loop missed bytes')

    const c = best(card).ms, p = best(page).ms, r = best(read).ms, s = best(native).ms, o = best(openssl).ms
    const row = (label, ms) => `  ${label.padEnd(36)}${ms.toFixed(0).padStart(6)} ms  ${mbps(size, ms).padStart(5)} MB/s`
    console.log(`digest bench, 1 GiB of random bytes in the page cache, best of ${rounds}`)
    console.log(`${row('card, host engine (choice to shown)', c)}`)
    console.log(`${row('(a) openssl dgst -sha256', o)}   ratio openssl/card ${(o / c).toFixed(2)}   (goal >= 0.8)`)
    console.log(`${row('(b) sha256sum', s)}   ratio sha256sum/card ${(s / c).toFixed(2)}   (goal >= 2)`)
    console.log(`  the page's own engine (slices of ${kSliceBytes >> 20} MiB), in a host that leaves chosen files to it:`)
    console.log(`${row('card, page engine (choice to shown)', p)}   ratio openssl/page ${(o / p).toFixed(2)}, sha256sum/page ${(s / p).toFixed(2)}`)
    console.log(`${row('(c) Blob-slice read only', r)}   ratio read/page ${(r / p).toFixed(2)}`)
    console.log(`${row('(d) crypto-js incremental', cryptoJs.ms)}   ratio crypto-js/page ${(cryptoJs.ms / p).toFixed(2)}`)
    console.log(`  peak RSS of all the program's processes above idle, after one warm-up choice (goal < 16 MiB, host engine):`)
    console.log(`    host engine: 1 GiB ${(hostPeak / 1024).toFixed(1)} MiB, ${bigGiB} GiB sparse ` +
      `${(peakBig / 1024).toFixed(1)} MiB in ${(big.ms / 1000).toFixed(1)} s (${mbps(bigGiB * size, big.ms)} MB/s)`)
    console.log(`    page engine: 1 GiB ${(pagePeak / 1024).toFixed(1)} MiB`)
  } finally {
    if (host) await host.close().catch(() => {})
    await xvfb.stop()
    removeDir(dataHome)
    removeDir(files)
  }
}

await main()
