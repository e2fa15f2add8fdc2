// Starts Xvfb and the program for end-to-end tests, and talks to the test host's control channel.
// Everything started here is stopped here; nothing is sent anywhere but loopback.
import { execFile, spawn, spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'
import { promisify } from 'node:util'

export const hostPath = process.env.PARVOLA_E2E_HOST
export const programPath = process.env.PARVOLA_PROGRAM
export const appOrigin = 'app://localhost'
export const startUrl = 'app://localhost/'
export const fatalPrefix = 'error while running application: '

// The environment every run gets: only what GTK and WebKit need, nothing from the developer's
// desktop session, and a data folder of the test's own.
export function baseEnv(display, dataHome) {
  return {
    PATH: process.env.PATH,
    HOME: dataHome,
    LANG: 'C.UTF-8',
    DISPLAY: `:${display}`,
    XDG_DATA_HOME: join(dataHome, 'data'),
    XDG_CACHE_HOME: join(dataHome, 'cache'),
    XDG_CONFIG_HOME: join(dataHome, 'config'),
    XDG_RUNTIME_DIR: dataHome,
    NO_AT_BRIDGE: '1',
    GSETTINGS_BACKEND: 'memory',
    GDK_BACKEND: 'x11',
  }
}

// Each suite owns one display number; PARVOLA_TEST_DISPLAY_OFFSET moves them all, so that two
// checkouts can run their suites side by side on one machine.
export function testDisplay(number) {
  return number + Number(process.env.PARVOLA_TEST_DISPLAY_OFFSET ?? 0)
}

export function tempDir(prefix = 'parvola-e2e-') {
  return mkdtempSync(join(tmpdir(), prefix))
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 })
}

// An X server that was killed (say by a test run's timeout) leaves its lock and socket behind;
// they block the display although nothing serves it, so they are removed when their owner is gone.
function removeStaleDisplay(display, socket) {
  const lock = `/tmp/.X${display}-lock`
  let pid
  try {
    pid = Number(readFileSync(lock, 'utf8').trim())
  } catch {
    return
  }
  try {
    if (pid > 0) process.kill(pid, 0)
    return
  } catch (error) {
    if (error.code !== 'ESRCH') return
  }
  rmSync(lock, { force: true })
  rmSync(socket, { force: true })
}

// Starts Xvfb on the given display number and resolves once it accepts clients.
export async function startXvfb(display, { width = 1280, height = 1024 } = {}) {
  const socket = `/tmp/.X11-unix/X${display}`
  removeStaleDisplay(display, socket)
  if (existsSync(socket)) throw new Error(`display :${display} is already in use`)
  const child = spawn(
    'Xvfb',
    [`:${display}`, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe'] },
  )
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  for (let i = 0; i < 100 && !existsSync(socket); i++) {
    if (child.exitCode !== null) break
    await sleep(50)
  }
  if (!existsSync(socket)) {
    child.kill('SIGKILL')
    throw new Error(`Xvfb :${display} did not start: ${stderr}`)
  }
  return {
    display,
    async stop() {
      if (child.exitCode !== null) return
      const exited = new Promise((resolve) => child.once('exit', resolve))
      child.kill('SIGTERM')
      await Promise.race([exited, sleep(3000)])
      if (child.exitCode === null) child.kill('SIGKILL')
    },
  }
}

// Runs an X client (xdotool, xclip, …) on the test's display and returns its output.
export function xrun(display, command, args, input) {
  const result = spawnSync(command, args, {
    env: { PATH: process.env.PATH, DISPLAY: `:${display}`, LANG: 'C.UTF-8' },
    input,
    encoding: 'utf8',
    timeout: 10000,
  })
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr}`)
  return result.stdout
}

// What the test expects in the result field for this file: sha256sum's digest as the card shows it.
export async function sha256sum(path) {
  // --zero keeps sha256sum from escaping a name with a backslash (and marking the line with one).
  const { stdout } = await promisify(execFile)('sha256sum', ['-b', '--zero', path])
  return `0x${stdout.split(' ')[0]}`
}

// The first visible window whose title matches, waiting for it to appear. A window destroyed
// while xdotool looks at it (a dialog just closed) fails the search with BadWindow; it is tried again.
export function windowNamed(display, pattern) {
  for (let attempt = 1; ; attempt++) {
    try {
      return xrun(display, 'xdotool', ['search', '--sync', '--onlyvisible', '--name', pattern])
        .trim()
        .split('\n')[0]
    } catch (error) {
      if (attempt === 3 || !/BadWindow/.test(error.message)) throw error
    }
  }
}

// Offers text on the X clipboard until the returned function is called.
export function offerOnClipboard(display, text) {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], {
    env: { PATH: process.env.PATH, DISPLAY: `:${display}`, LANG: 'C.UTF-8' },
    stdio: ['pipe', 'ignore', 'ignore'],
  })
  owner.stdin.end(text)
  return async () => {
    if (owner.exitCode === null && owner.signalCode === null) {
      const gone = new Promise((resolve) => owner.once('exit', resolve))
      owner.kill('SIGTERM')
      await gone
    }
  }
}

// Answers the program's open file dialog as a person does: Ctrl+L, the path, Return. xdotool
// loses keys now and then for characters it has to map first, so a path with any is pasted
// instead, as a person copying it from elsewhere would. beforeReturn runs right before the last key
// (a benchmark readies the file there).
export async function answerFileDialog(display, path, { beforeReturn } = {}) {
  const xdotool = (...args) => xrun(display, 'xdotool', args)
  const dialog = windowNamed(display, '^請選擇文件$')
  // Keys sent while the dialog is still being built are lost, and Return would then open the
  // recent file the dialog shows first.
  await sleep(700)
  xdotool('windowfocus', '--sync', dialog)
  xdotool('key', '--clearmodifiers', 'ctrl+l')
  await sleep(200)
  if (/^[\x20-\x7e]*$/.test(path)) {
    xdotool('type', '--delay', '15', path)
  } else {
    const withdraw = offerOnClipboard(display, path)
    await sleep(200)
    xdotool('key', '--clearmodifiers', 'ctrl+v')
    await sleep(300)
    await withdraw()
  }
  // Let the entry's completion settle, so Return takes the typed name.
  await sleep(400)
  if (beforeReturn) await beforeReturn()
  xdotool('key', 'Return')
}

// Runs an executable to its end and collects its exit status and stderr.
export async function runToEnd(executable, { env, timeoutMs = 30000, untilStderr, stopSignal } = {}) {
  const child = spawn(executable, [], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })))
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs)
  const result = await exited
  clearTimeout(timer)
  return { ...result, stderr }
}

// The test host: the program as main builds it plus a control channel (see host/e2e_host.cpp).
export class Host {
  // windowSettings overrides fields of the window's settings (test host only), e.g. { title: 'x' }.
  static async launch({
    display,
    dataHome,
    env = {},
    executable = hostPath,
    readyTimeoutMs = 30000,
    windowSettings,
    commandLine = [],
  }) {
    if (!executable) throw new Error('PARVOLA_E2E_HOST is not set; run the tests through ctest')
    const args = [...(windowSettings ? [JSON.stringify(windowSettings)] : []), ...commandLine]
    const host = new Host(executable, { ...baseEnv(display, dataHome), ...env }, args)
    const ended = host.exited.then(({ code, stderr }) => {
      throw new Error(`the host ended with status ${code} before the page loaded: ${stderr}`)
    })
    ended.catch(() => {})
    await Promise.race([host.waitFor('initialized', () => true, readyTimeoutMs), ended])
    // The report comes at document start; the page's own module has run once loading completes.
    await host.until("return document.readyState === 'complete'", readyTimeoutMs)
    return host
  }

  constructor(executable, env, args = []) {
    this.child = spawn(executable, args, { env, stdio: ['pipe', 'ignore', 'pipe', 'pipe'] })
    this.stderr = ''
    this.events = []
    this.waiters = []
    this.pending = new Map()
    this.nextId = 1
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk))
    this.exited = new Promise((resolve) =>
      this.child.once('exit', (code, signal) => {
        for (const { reject } of this.pending.values()) reject(new Error(`host exited (${code}) ${this.stderr}`))
        this.pending.clear()
        resolve({ code, signal, stderr: this.stderr })
      }),
    )
    createInterface({ input: this.child.stdio[3] }).on('line', (line) => this.#receive(line))
  }

  #receive(line) {
    let message
    try {
      message = JSON.parse(line)
    } catch {
      return
    }
    if (message.event) {
      this.events.push(message)
      this.waiters = this.waiters.filter((waiter) => !waiter(message))
      return
    }
    const call = this.pending.get(message.id)
    if (!call) return
    this.pending.delete(message.id)
    if (message.ok) call.resolve(message.value)
    else call.reject(new Error(message.error))
  }

  // Sends one request and resolves with its value.
  request(op, params = {}) {
    const id = this.nextId++
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject })
      this.child.stdin.write(JSON.stringify({ id, op, ...params }) + '\n')
    })
  }

  // Runs the body of an async function in the page's top frame and resolves with its JSON value.
  evaluate(body) {
    return this.request('eval', { js: body })
  }

  // Answers the host's next file dialog with the first of these paths, in the user's place ([]
  // cancels it). With nothing queued the real dialog opens for the user (or xdotool).
  chooseFiles(paths) {
    return this.request('choose-files', { paths })
  }

  window() {
    return this.request('window')
  }

  clipboardText() {
    return this.request('clipboard')
  }

  // Resolves with the first event (already seen or future) of this name that satisfies match.
  waitFor(name, match = () => true, timeoutMs = 15000) {
    const seen = this.events.find((event) => event.event === name && match(event))
    if (seen) return Promise.resolve(seen)
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((waiter) => waiter !== check)
        reject(new Error(`no ${name} event within ${timeoutMs} ms; stderr: ${this.stderr}`))
      }, timeoutMs)
      const check = (event) => {
        if (event.event !== name || !match(event)) return false
        clearTimeout(timer)
        resolve(event)
        return true
      }
      this.waiters.push(check)
    })
  }

  // Polls a page expression until it returns something truthy.
  async until(body, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs
    for (;;) {
      const value = await this.evaluate(body)
      if (value) return value
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${body}`)
      await sleep(100)
    }
  }

  // Closes the window as the user would and resolves with the exit status.
  async close() {
    if (this.child.exitCode === null) await this.request('close').catch(() => {})
    return this.stop()
  }

  // Waits for the host to end (killing it after a grace period) and for WebKit's processes.
  async stop(graceMs = 10000) {
    const timer = setTimeout(() => this.child.kill('SIGKILL'), graceMs)
    const result = await this.exited
    clearTimeout(timer)
    // WebKit's child processes leave shortly after the UI process.
    await sleep(1500)
    return result
  }
}

// Drags files from the test host's drag-source window onto the middle of the program's window
// (and, with back, out again) with xdotool, the way a person drags with the mouse. uris are
// offered after the paths exactly as given, for items that name no file of this machine.
export async function dragFiles(host, display, paths, { back = false, uris = [] } = {}) {
  const source = await host.request('drag-source', { paths, uris })
  const info = await host.window()
  const path = [[source.x, source.y], [info.x + 400, info.y + 300]]
  if (back) path.push([source.x, source.y])
  xrun(display, 'xdotool', ['mousemove', String(source.x), String(source.y)])
  await sleep(200)
  xrun(display, 'xdotool', ['mousedown', '1'])
  for (let leg = 1; leg < path.length; leg++) {
    const [from, to] = [path[leg - 1], path[leg]]
    for (let step = 1; step <= 10; step++) {
      const x = Math.round(from[0] + ((to[0] - from[0]) * step) / 10)
      const y = Math.round(from[1] + ((to[1] - from[1]) * step) / 10)
      xrun(display, 'xdotool', ['mousemove', String(x), String(y)])
      await sleep(60)
    }
    await sleep(300)
  }
  xrun(display, 'xdotool', ['mouseup', '1'])
}
