// Times a 3 GiB file from the dialog's answer to the digest in the page in the real program, chosen
// through the real GTK file dialog, against references measured in the same run:
//   warm (in the page cache): the hash's own limit on this CPU (`openssl speed -evp sha256`, as
//     throughput), `openssl dgst -sha256` and `sha256sum` on the same file;
//   cold (evicted with posix_fadvise(POSIX_FADV_DONTNEED) after sync, checked with fincore): the
//     file read alone (`cat` to /dev/null) made cold the same way and started as long after its
//     eviction as the card's read started after its own, and the hash's own time;
//   a 1 KB file: the time from the dialog's answer to the digest in the page, against the goal of
//     15 ms. The answer's time comes from the test host (a hook on the dialog's response, before
//     the program's own handler), the digest's from the page's clock as it fills the field, the two
//     clocks set against each other by round trips (the uncertainty is printed);
//   memory: the peak proportional set size (PSS, /proc/PID/smaps_rollup, so pages shared between
//     the processes count once) of all the program's processes above their idle level, for the
//     3 GiB file and a sparse one (6 GiB unless --big-gib says otherwise).
// With --page-engine it also runs the card in a second program whose test host hands the file
// input its file, as a plain browser would, so that the page's own engine reads it, beside reading
// the file through Blob slices only and crypto-js fed slice by slice in that web view (minutes
// more).
//
//   PARVOLA_E2E_HOST=build/tests/e2e/parvola_e2e_host node bench/digest/run.mjs [--file-gib 3] [--big-gib 6] [--page-engine]
import { execFile, execFileSync } from 'node:child_process'
import { readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { setTimeout as sleep } from 'node:timers/promises'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'

import { answerFileDialog, Host, removeDir, startXvfb, tempDir, testDisplay } from '../../tests/e2e/lib/harness.mjs'

const display = testDisplay(96)
const kSliceBytes = 4 * 1024 * 1024
const rounds = 2
const bigFlag = process.argv.indexOf('--big-gib')
const bigGiB = bigFlag === -1 ? 6 : Number(process.argv[bigFlag + 1])
const withPageEngine = process.argv.includes('--page-engine')
const fileFlag = process.argv.indexOf('--file-gib')
const fileGiB = fileFlag === -1 ? 3 : Number(process.argv[fileFlag + 1])
const smallRounds = 7
if (!(bigGiB > 0) || !(fileGiB > 0)) throw new Error('--big-gib and --file-gib need a positive number of GiB')
const cryptoJsDir = fileURLToPath(new URL('../../page/node_modules/crypto-js/', import.meta.url))

// The program's processes: the host itself and every process below it (WebKit's web and network
// processes, the opener and its children).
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
// A process's share of the memory it has resident: its own pages whole, shared ones divided by
// the number of processes that map them.
const rssKiB = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1])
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
// Page clock minus host clock, in ms, and the half round trip it is known within.
let clock = { offset: 0, within: Infinity }
async function measureClockOffset() {
  for (let i = 0; i < 15; i++) {
    const { hostBefore, page, hostAfter } = await host.request('page-clock')
    const within = (hostAfter - hostBefore) / 2
    if (within < clock.within) clock = { offset: page - (hostBefore + hostAfter) / 2, within }
  }
}

async function resetCard() {
  await host.evaluate(`
    window.benchMarks?.unlisten?.()
    document.querySelector('.btnRemove')?.click()
    window.benchMarks = {}`)
}
// The page's clock when the digest went into the field, and the digest.
const untilShown = async () => {
  const shown = await host.until(`return window.benchMarks.shown`, 600000)
  const chosen = await host.evaluate(`return window.benchMarks.chosen`)
  return { shown, chosen, digest: await host.evaluate(`return document.getElementById('hashValue').value`) }
}

const markChoice = () =>
  host.evaluate(`
    const input = document.getElementById('fileInput')
    const mark = () => (window.benchMarks.chosen ??= performance.timeOrigin + performance.now())
    // The card clears its input after each choice; the worker loops below read the File kept here.
    const keep = () => ((window.benchFile = input.files[0]), mark())
    input.addEventListener('change', keep, { once: true, capture: true })
    window.benchMarks.unlisten = window.__PARVOLA__?.listen('parvola://digest-started', mark)`)

// Chooses the file through the card; the test host answers the host's dialog as the user would,
// or with throughInput the file input's own chooser, which the card never opens in the program.
async function chooseThroughCard(path, { throughInput = false } = {}) {
  await resetCard()
  await markChoice()
  await host.chooseFiles([path])
  await host.evaluate(`document.querySelector(${JSON.stringify(throughInput ? '#fileInput' : '.fileUpload')}).click()`)
  const shown = await untilShown()
  return { ...shown, ms: shown.shown - shown.chosen }
}

// Chooses the file in the real GTK dialog, as a person does; the time runs from the dialog's
// answer (the host's clock) to the digest in the page's field (the page's), and `answered` is
// the answer's time on the host's clock.
async function chooseInDialog(path, { beforeReturn } = {}) {
  await resetCard()
  await markChoice()
  const opened = host.events.length
  await host.evaluate(`document.querySelector('.fileUpload').click()`)
  await host.waitFor('file-chooser-dialog', (event) => host.events.indexOf(event) >= opened, 30000)
  await answerFileDialog(display, path, { beforeReturn })
  const answer = await host.waitFor('file-dialog-answered', (event) => host.events.indexOf(event) >= opened, 30000)
  const shown = await untilShown()
  return { ...shown, answered: answer.atMs, ms: shown.shown - clock.offset - answer.atMs }
}

// Starts a program and makes one choice of a small file, so that what the first choice costs
// any program (the file row, WebKit's file code, the first worker) does not count as the digest's.
async function launch(display, dataHome, warmUpPath, env = {}) {
  host = await Host.launch({ display, dataHome, env })
  await host.until(`return document.querySelector('.content') !== null`)
  await host.evaluate(`
    const log = console.log
    console.log = (...values) => {
      if (values[0] === '文件的hash值') window.benchMarks.shown = performance.timeOrigin + performance.now()
      log(...values)
    }
    document.getElementById('modeYes').click()`)
  await measureClockOffset()
  await chooseInDialog(warmUpPath)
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

// The hash's own limit on this CPU, in bytes per second: OpenSSL's EVP SHA-256 over 1 MiB blocks
// in memory. Its figure is per second of the process's own CPU time; with `-elapsed`, per second
// of the clock, which is what a loaded machine leaves of it.
async function hashLimit(...flags) {
  const { stdout } = await promisify(execFile)('openssl', ['speed', ...flags, '-evp', 'sha256', '-bytes', '1048576', '-seconds', '3'])
  const kilobytes = Number(stdout.trim().split('\n').at(-1).trim().split(/\s+/).at(-1).replace(/k$/, ''))
  if (!(kilobytes > 0)) throw new Error(`cannot read openssl speed's figure: ${stdout}`)
  return kilobytes * 1000
}

// Makes the file cold without root, and checks that none of it is left in the page cache.
function evict(path) {
  execFileSync('sync')
  execFileSync('python3', ['-c', 'import os, sys\nfd = os.open(sys.argv[1], os.O_RDONLY)\nos.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)', path])
  const resident = Number(execFileSync('fincore', ['--bytes', '--noheadings', '--output', 'RES', path], { encoding: 'utf8' }).trim())
  if (resident !== 0) throw new Error(`${resident} bytes of ${path} are still in the page cache`)
}

async function timeCat(path) {
  const t0 = performance.now()
  await promisify(execFile)('sh', ['-c', 'cat "$1" > /dev/null', 'sh', path])
  return { ms: performance.now() - t0 }
}

const note = (line) => process.stderr.write(`${line}\n`)
const mbps = (bytes, ms) => (bytes / 1e6 / (ms / 1000)).toFixed(0)
const best = (runs) => runs.reduce((a, b) => (a.ms <= b.ms ? a : b))
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1]
const load = () => loadavg().map((value) => value.toFixed(1)).join(' ')

async function pageEngine(path, size, dataHome, warmUpPath) {
  const pid = await launch(display, dataHome, warmUpPath, { PARVOLA_E2E_PAGE_ENGINE: '1' })
  const page = [], read = []
  let peakKiB = 0
  for (let round = 0; round < rounds; round++) {
    const stop = samplePeak(pid)
    page.push(await chooseThroughCard(path, { throughInput: true }))
    const peak = stop()
    peakKiB = Math.max(peakKiB, peak)
    read.push(await inPageWorker('', readOnlyLoop))
    note(`round ${round + 1}: card (page engine) ${page.at(-1).ms.toFixed(0)} ms (+${(peak / 1024).toFixed(1)} MiB), ` +
      `read ${read.at(-1).ms.toFixed(0)} ms`)
  }
  const cryptoJs = await inPageWorker(cryptoJsPrelude, cryptoJsLoop, 'classic')
  note(`crypto-js ${cryptoJs.ms.toFixed(0)} ms`)
  await host.close()
  if (read.some((run) => run.value !== size)) throw new Error('the read-only loop missed bytes')
  return { page, read, cryptoJs, peakKiB }
}

async function main() {
  if (!process.env.PARVOLA_E2E_HOST) throw new Error('set PARVOLA_E2E_HOST to the built parvola_e2e_host')
  const xvfb = await startXvfb(display)
  const dataHome = tempDir()
  const files = tempDir('parvola-bench-')
  const loadAtStart = load()
  try {
    const size = fileGiB * 1024 ** 3
    const path = join(files, 'three-gib.zip')
    execFileSync('sh', ['-c', `head -c ${size} /dev/urandom > '${path}'`])
    await timeSha256sum(path) // warms the page cache for every reader alike
    const bigPath = join(files, 'big.zip')
    execFileSync('truncate', ['-s', `${bigGiB}G`, bigPath])
    const warmUpPath = join(files, 'warm-up.zip')
    writeFileSync(warmUpPath, 'warm up')
    const smallPath = join(files, 'one-kb.zip')
    writeFileSync(smallPath, Buffer.alloc(1024, 7))
    const limit = await hashLimit()
    const hashMs = (size / limit) * 1000
    const elapsedLimit = await hashLimit('-elapsed')
    const elapsedHashMs = (size / elapsedLimit) * 1000
    note(`hash limit ${mbps(limit, 1000)} MB/s, by the clock ${mbps(elapsedLimit, 1000)} MB/s (load ${load()})`)

    // The program as it ships: the host digests the file chosen in its dialog.
    const pid = await launch(display, dataHome, warmUpPath)
    const card = [], native = [], openssl = []
    let hostPeak = 0
    for (let round = 0; round < rounds; round++) {
      const stop = samplePeak(pid)
      card.push(await chooseInDialog(path))
      const peak = stop()
      hostPeak = Math.max(hostPeak, peak)
      native.push(await timeSha256sum(path))
      openssl.push(await timeOpenssl(path))
      note(`warm round ${round + 1}: card ${card.at(-1).ms.toFixed(0)} ms (+${(peak / 1024).toFixed(1)} MiB), ` +
        `sha256sum ${native.at(-1).ms.toFixed(0)} ms, openssl ${openssl.at(-1).ms.toFixed(0)} ms (load ${load()})`)
    }

    // Cold: the card's file is evicted while its dialog waits for the last key; the reference
    // read of the file, evicted the same way, starts as long after its eviction as the card's read
    // started after the card's (the dialog's answer, when the host opens the file).
    const cold = []
    for (let round = 0; round < rounds; round++) {
      let evictedAt = 0
      const card = await chooseInDialog(path, {
        beforeReturn: async () => {
          evict(path)
          evictedAt = performance.timeOrigin + performance.now()
        },
      })
      const delay = Math.max(0, card.answered - evictedAt)
      evict(path)
      await sleep(delay)
      const read = await timeCat(path)
      cold.push({ card, read: read.ms, delay })
      note(`cold round ${round + 1}: card ${card.ms.toFixed(0)} ms, its read ${delay.toFixed(0)} ms after the eviction; ` +
        `cat as long after ${read.ms.toFixed(0)} ms (load ${load()})`)
    }

    // A small file: nothing but what the program spends around the read and the hash.
    const small = []
    const smallExpected = (await timeOpenssl(smallPath)).digest
    for (let round = 0; round < smallRounds; round++) {
      small.push(await chooseInDialog(smallPath))
      if (small.at(-1).digest !== smallExpected) throw new Error(`the 1 KB file gave ${small.at(-1).digest}`)
    }
    note(`1 KB file: ${small.map((run) => run.ms.toFixed(1)).join(', ')} ms`)

    await resetCard()
    const bigExpected = (await timeOpenssl(bigPath)).digest
    const stopBig = samplePeak(pid)
    const big = await chooseInDialog(bigPath)
    const peakBig = stopBig()
    note(`${bigGiB} GiB sparse: ${big.ms.toFixed(0)} ms (+${(peakBig / 1024).toFixed(1)} MiB)`)
    await host.close()

    const pageRuns = withPageEngine ? await pageEngine(path, size, dataHome, warmUpPath) : null

    const expected = native[0].digest
    const digests = [...card, ...openssl, ...cold.map((each) => each.card), ...(pageRuns?.page ?? [])]
    for (const run of digests) if (run.digest !== expected) throw new Error(`a run gave ${run.digest}`)
    if (big.digest !== bigExpected) throw new Error(`the sparse file gave ${big.digest}`)
    if (pageRuns && pageRuns.cryptoJs.value !== expected) throw new Error(`crypto-js gave ${pageRuns.cryptoJs.value}`)

    const c = best(card).ms, s = best(native).ms, o = best(openssl).ms
    const row = (label, ms) => `  ${label.padEnd(44)}${ms.toFixed(0).padStart(6)} ms  ${mbps(size, ms).padStart(5)} MB/s`
    console.log(`digest bench, ${fileGiB} GiB of random bytes chosen in the program's dialog, best of ${rounds}, ` +
      `timed from the dialog's answer to the digest in the page; load average ${loadAtStart} at the start, ${load()} at the end`)
    console.log(`  warm (in the page cache):`)
    console.log(`${row('hash limit (openssl speed -evp sha256, 1 MiB)', hashMs)}`)
    console.log(`${row('  the same, by the clock (-elapsed)', elapsedHashMs)}`)
    console.log(`${row('card, host engine (answer to digest)', c)}   ratio card/limit ${(hashMs / c).toFixed(2)}   (goal >= 0.95), ` +
      `card/limit by the clock ${(elapsedHashMs / c).toFixed(2)}`)
    console.log(`${row('(a) openssl dgst -sha256', o)}   ratio openssl/card ${(o / c).toFixed(2)}`)
    console.log(`${row('(b) sha256sum', s)}   ratio sha256sum/card ${(s / c).toFixed(2)}`)
    const coldBest = cold.reduce((a, b) => (a.card.ms / Math.max(a.read, hashMs) <= b.card.ms / Math.max(b.read, hashMs) ? a : b))
    console.log(`  cold (sync, POSIX_FADV_DONTNEED, 0 bytes resident by fincore), round with the best ratio; ` +
      `the card's read began ${coldBest.delay.toFixed(0)} ms after its eviction, and so did cat's:`)
    console.log(`${row('(c) cat to /dev/null', coldBest.read)}`)
    console.log(`${row('card, host engine (answer to digest)', coldBest.card.ms)}   ratio card/max(cat, hash limit) ` +
      `${(coldBest.card.ms / Math.max(coldBest.read, hashMs)).toFixed(2)}   (goal <= 1.1); every round: ` +
      cold.map((each) => (each.card.ms / Math.max(each.read, hashMs)).toFixed(2)).join(', '))
    const smallMs = small.map((run) => run.ms)
    console.log(`  1 KB file, dialog's answer to the digest in the page (host and page clocks within ` +
      `${clock.within.toFixed(2)} ms): median ${median(smallMs).toFixed(1)} ms, best ${Math.min(...smallMs).toFixed(1)} ms ` +
      `of ${smallRounds}   (goal <= 15 ms)`)
    console.log(`  peak PSS of all the program's processes above idle, after one warm-up choice (goal < 16 MiB):`)
    console.log(`    ${fileGiB} GiB ${(hostPeak / 1024).toFixed(1)} MiB, ${bigGiB} GiB sparse ` +
      `${(peakBig / 1024).toFixed(1)} MiB in ${(big.ms / 1000).toFixed(1)} s (${mbps(bigGiB * 1024 ** 3, big.ms)} MB/s)`)
    if (pageRuns) {
      const p = best(pageRuns.page).ms, r = best(pageRuns.read).ms
      console.log(`  the page's own engine (slices of ${kSliceBytes >> 20} MiB), through the file input, as in a plain browser:`)
      console.log(`${row('card, page engine (input to digest)', p)}   ratio openssl/page ${(o / p).toFixed(2)}, sha256sum/page ${(s / p).toFixed(2)}`)
      console.log(`${row('(d) Blob-slice read only', r)}   ratio read/page ${(r / p).toFixed(2)}`)
      console.log(`${row('(e) crypto-js incremental', pageRuns.cryptoJs.ms)}   ratio crypto-js/page ${(pageRuns.cryptoJs.ms / p).toFixed(2)}`)
      console.log(`    page engine peak PSS: ${fileGiB} GiB ${(pageRuns.peakKiB / 1024).toFixed(1)} MiB`)
    }
  } finally {
    if (host) await host.close().catch(() => {})
    await xvfb.stop()
    removeDir(dataHome)
    removeDir(files)
  }
}

await main()
