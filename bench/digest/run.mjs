// Times a file from choice to digest in the real program, against references measured in the same
// run: reading the same file through Blob slices only, sha256sum, and crypto-js fed slice by slice in
// the same web view. Also samples the web process's resident memory above its idle level.
//
//   PARVOLA_E2E_HOST=build/tests/e2e/parvola_e2e_host node bench/digest/run.mjs [--big-gib 6]
import { execFile, execFileSync } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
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

// The web process is the host's child whose command line names WebKitWebProcess.
function webProcessPid(hostPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8')
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8')
      if (status.match(/^PPid:\s+(\d+)/m)?.[1] === String(hostPid) && cmdline.includes('WebProcess')) {
        return Number(entry)
      }
    } catch {}
  }
  throw new Error('no web process found')
}
const rssKiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1])

function sampleRss(pid) {
  let peak = rssKiB(pid)
  const timer = setInterval(() => (peak = Math.max(peak, rssKiB(pid))), 20)
  return () => {
    clearInterval(timer)
    return Math.max(peak, rssKiB(pid))
  }
}

let host
async function chooseThroughCard(path) {
  await host.evaluate(`
    document.querySelector('.btnRemove')?.click()
    window.benchMarks = {}
    const input = document.getElementById('fileInput')
    input.addEventListener('change', () => (window.benchMarks.chosen = performance.now()), { once: true, capture: true })`)
  await host.chooseFiles([path])
  await host.evaluate(`document.querySelector('.fileUpload').click()`)
  const ms = await host.until(
    `return window.benchMarks.shown && window.benchMarks.shown - window.benchMarks.chosen`,
    600000,
  )
  return { ms, digest: await host.evaluate(`return document.getElementById('hashValue').value`) }
}

// Runs `loop` (the body of an async function of `file` and `sliceBytes`) in a module Worker of the page,
// on the file the card's input holds, and returns its value and its time.
function inPageWorker(prelude, loop, type = 'module') {
  return host.evaluate(`
    const file = document.getElementById('fileInput').files[0]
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

const note = (line) => process.stderr.write(`${line}\n`)
const mbps = (bytes, ms) => (bytes / 1e6 / (ms / 1000)).toFixed(0)
const best = (runs) => runs.reduce((a, b) => (a.ms <= b.ms ? a : b))

async function main() {
  if (!process.env.PARVOLA_E2E_HOST) throw new Error('set PARVOLA_E2E_HOST to the built parvola_e2e_host')
  const xvfb = await startXvfb(display)
  const dataHome = tempDir()
  const files = tempDir('parvola-bench-')
  try {
    host = await Host.launch({ display, dataHome })
    await host.until(`return document.querySelector('.content') !== null`)
    await host.evaluate(`
      const log = console.log
      console.log = (...values) => {
        if (values[0] === '文件的hash值') window.benchMarks.shown = performance.now()
        log(...values)
      }
      document.getElementById('modeYes').click()`)
    const pid = webProcessPid(host.child.pid)

    const size = 1024 ** 3
    const path = join(files, 'one-gib.zip')
    execFileSync('sh', ['-c', `head -c ${size} /dev/urandom > '${path}'`])
    await timeSha256sum(path) // warms the page cache for every reader alike

    const card = [], read = [], native = []
    let peak1 = 0
    for (let round = 0; round < rounds; round++) {
      const idle = rssKiB(pid)
      const stop = sampleRss(pid)
      card.push(await chooseThroughCard(path))
      const peak = stop() - idle
      peak1 = Math.max(peak1, peak)
      read.push(await inPageWorker('', readOnlyLoop))
      native.push(await timeSha256sum(path))
      note(`round ${round + 1}: card ${card.at(-1).ms.toFixed(0)} ms (+${(peak / 1024).toFixed(1)} MiB), read ${read.at(-1).ms.toFixed(0)} ms, sha256sum ${native.at(-1).ms.toFixed(0)} ms`)
    }
    const cryptoJs = await inPageWorker(cryptoJsPrelude, cryptoJsLoop, 'classic')
    note(`crypto-js ${cryptoJs.ms.toFixed(0)} ms`)
    const expected = native[0].digest
    for (const run of card) if (run.digest !== expected) throw new Error(`card gave ${run.digest}`)
    if (cryptoJs.value !== expected) throw new Error(`crypto-js gave ${cryptoJs.value}`)
    if (read.some((run) => run.value !== size)) throw new Error('the read-only loop missed bytes')

    const bigPath = join(files, 'big.zip')
    execFileSync('truncate', ['-s', `${bigGiB}G`, bigPath])
    await host.evaluate(`document.querySelector('.btnRemove')?.click()`)
    const idleBig = rssKiB(pid)
    const stopBig = sampleRss(pid)
    const big = await chooseThroughCard(bigPath)
    const peakBig = stopBig() - idleBig

    const c = best(card).ms, r = best(read).ms, s = best(native).ms
    console.log(`digest bench, 1 GiB of random bytes, best of ${rounds} (slices of ${kSliceBytes >> 20} MiB)`)
    console.log(`  card, choice to digest shown   ${c.toFixed(0).padStart(6)} ms  ${mbps(size, c)} MB/s`)
    console.log(`  (a) Blob-slice read only       ${r.toFixed(0).padStart(6)} ms  ${mbps(size, r)} MB/s   ratio read/card ${(r / c).toFixed(2)}`)
    console.log(`  (b) sha256sum                  ${s.toFixed(0).padStart(6)} ms  ${mbps(size, s)} MB/s   ratio sha256sum/card ${(s / c).toFixed(2)}`)
    console.log(`  (c) crypto-js incremental      ${cryptoJs.ms.toFixed(0).padStart(6)} ms  ${mbps(size, cryptoJs.ms)} MB/s   ratio crypto-js/card ${(cryptoJs.ms / c).toFixed(2)}`)
    console.log(`  web process peak RSS above idle: 1 GiB ${(peak1 / 1024).toFixed(1)} MiB, ` +
      `${bigGiB} GiB (sparse) ${(peakBig / 1024).toFixed(1)} MiB in ${(big.ms / 1000).toFixed(1)} s ` +
      `(${mbps(bigGiB * size, big.ms)} MB/s)`)
  } finally {
    if (host) await host.close().catch(() => {})
    await xvfb.stop()
    removeDir(dataHome)
    removeDir(files)
  }
}

await main()
