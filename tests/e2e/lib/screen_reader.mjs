// A desktop session with the real Orca screen reader in it, for the tests that listen to what it
// says: a session bus of its own (which starts the accessibility bus), the screen-reader flag on,
// speech-dispatcher with espeak-ng playing into ALSA's null device, openbox, and Orca writing its
// debug log line by line, where every utterance appears as "SPEECH OUTPUT: '…'".
import { spawn, spawnSync } from 'node:child_process'
import { cpSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { setTimeout as sleep } from 'node:timers/promises'

import { baseEnv } from './harness.mjs'

// Orca echoes every key it hears ("tab "); those echoes show that a key arrived, not an outcome.
const kKeyEcho = /^((left|right) )?(tab|shift|return|space|escape|control|alt|left|right|up|down|page (up|down)|home|end) ?$/i

// A child that ignores SIGTERM (speech-dispatcher does while it talks to its module) gets SIGKILL.
async function end(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return
  const gone = new Promise((resolve) => child.once('exit', resolve))
  child.kill('SIGTERM')
  if (await Promise.race([gone.then(() => true), sleep(graceMs).then(() => false)])) return
  child.kill('SIGKILL')
  await gone
}

async function endPid(pid, graceMs = 3000) {
  const alive = () => {
    try {
      process.kill(pid, 0)
      return true
    } catch {
      return false
    }
  }
  if (!pid || !alive()) return
  process.kill(pid, 'SIGTERM')
  for (let waited = 0; waited < graceMs && alive(); waited += 100) await sleep(100)
  if (alive()) process.kill(pid, 'SIGKILL')
}

// What Orca has said so far, and waiting for what it says next.
export class SpeechLog {
  constructor() {
    this.lines = []
    this.utterances = []
    this.waiters = []
  }

  add(line) {
    this.lines.push(line)
    const said = /SPEECH OUTPUT: '(.*?)' ?(\{.*\})?$/.exec(line)
    if (said) this.utterances.push(said[1].trim())
    this.waiters = this.waiters.filter((check) => !check())
  }

  // A mark to wait from: what was said before it does not count.
  mark() {
    return this.utterances.length
  }

  // Everything said since the mark except key echoes.
  since(mark) {
    return this.utterances.slice(mark).filter((text) => !kKeyEcho.test(text))
  }

  // Resolves with the first utterance since the mark that matches; speech on a loaded machine
  // comes late, so the wait is long and ends as soon as the words are there.
  waitFor(pattern, { since = 0, timeoutMs = 30000 } = {}) {
    const matches = (text) => (typeof pattern === 'string' ? text.includes(pattern) : pattern.test(text))
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.since(since).find(matches)
        if (found === undefined) return false
        clearTimeout(timer)
        resolve(found)
        return true
      }
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((waiter) => waiter !== check)
        reject(new Error(`Orca did not say ${pattern} within ${timeoutMs} ms; it said: ${JSON.stringify(this.since(since))}`))
      }, timeoutMs)
      if (!check()) this.waiters.push(check)
    })
  }

  // A mark in the raw log: lines before it do not count for waitForLine.
  lineMark() {
    return this.lines.length
  }

  // Resolves once a raw log line since the mark matches (an event Orca received, say).
  waitForLine(pattern, { since = 0, timeoutMs = 30000 } = {}) {
    return new Promise((resolve, reject) => {
      let seen = since
      const check = () => {
        for (; seen < this.lines.length; seen++) {
          if (pattern.test(this.lines[seen])) {
            clearTimeout(timer)
            resolve(this.lines[seen])
            return true
          }
        }
        return false
      }
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((waiter) => waiter !== check)
        reject(new Error(`no Orca log line matched ${pattern} within ${timeoutMs} ms`))
      }, timeoutMs)
      if (!check()) this.waiters.push(check)
    })
  }
}

// Waits until the accessible tree of the application holds an object of this role and name, as a
// screen reader would find it (Debian's pyatspi, hence the system's python3, over the session's
// accessibility bus).
export function waitForAccessible(env, { application, role, name, timeoutMs = 60000 }) {
  const script = `
import sys, time, pyatspi
application, role, name, deadline = sys.argv[1], sys.argv[2], sys.argv[3], time.time() + float(sys.argv[4])
def find(node, depth=0):
    if node is None or depth > 40: return False
    try:
        if node.getRoleName() == role and node.name == name: return True
        return any(find(child, depth + 1) for child in node)
    except Exception:
        return False
while time.time() < deadline:
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == application and find(app):
            sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
`
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', ['-c', script, application, role, name, String(timeoutMs / 1000)], {
      env,
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    let stderr = ''
    child.stderr.on('data', (chunk) => (stderr += chunk))
    child.once('exit', (code) =>
      code === 0
        ? resolve()
        : reject(new Error(`no ${role} "${name}" in ${application} within ${timeoutMs} ms ${stderr}`)),
    )
  })
}

// A session bus of its own with the accessibility bus on it and the screen-reader flag on, so that
// toolkits started with env export their accessible trees. stop() ends the bus.
export async function startAccessibilityBus({ display, dataHome }) {
  const env = { ...baseEnv(display, dataHome) }
  delete env.NO_AT_BRIDGE
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  })
  const stop = () => end(bus)
  try {
    env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve, reject) => {
      createInterface({ input: bus.stdout }).once('line', resolve)
      bus.once('exit', () => reject(new Error('dbus-daemon ended at start')))
    })
    // Asking for the accessibility bus starts it; the flag tells toolkits that a screen reader runs.
    const flag = spawnSync(
      'gdbus',
      ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method',
        'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', 'ScreenReaderEnabled', '<true>'],
      { env, encoding: 'utf8', timeout: 20000 },
    )
    if (flag.status !== 0) throw new Error(`cannot turn the screen reader flag on: ${flag.stderr}`)
    return { env, stop }
  } catch (error) {
    await stop()
    throw error
  }
}

// The first object of this role in the application's accessible tree (any application's for '*')
// as a screen reader reads it: { name, attributes, value: { current, minimum, maximum } }, or null
// when there is none.
export function readAccessible(env, { application, role }) {
  const script = `
import json, sys, pyatspi
application, role = sys.argv[1], sys.argv[2]
def find(node, depth=0):
    if node is None or depth > 40: return None
    try:
        if node.getRoleName() == role: return node
        for child in node:
            found = find(child, depth + 1)
            if found is not None: return found
    except Exception:
        return None
    return None
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and application in ('*', app.name):
        node = find(app)
        if node is not None:
            value = node.queryValue()
            print(json.dumps({'name': node.name, 'attributes': dict(a.split(':', 1) for a in node.getAttributes()),
                              'value': {'current': value.currentValue, 'minimum': value.minimumValue,
                                        'maximum': value.maximumValue}}))
            sys.exit(0)
print('null')
`
  const read = spawnSync('/usr/bin/python3', ['-c', script, application, role], { env, encoding: 'utf8', timeout: 30000 })
  if (read.status !== 0) throw new Error(`cannot read the accessible tree: ${read.stderr}`)
  return JSON.parse(read.stdout)
}

// Starts the session on a running X display. env is what a program in the session needs.
export async function startScreenReader({ display, dataHome }) {
  const started = []
  const stop = async () => {
    for (const each of started.reverse()) await each()
  }
  try {
    const bus = await startAccessibilityBus({ display, dataHome })
    started.push(bus.stop)
    const { env } = bus
    // espeak-ng plays into ALSA's null device: no sound card and no sound server are needed.
    writeFileSync(join(dataHome, '.asoundrc'), 'pcm.!default { type null }\n')
    const speechConfig = join(dataHome, 'speech-dispatcher')
    mkdirSync(speechConfig, { recursive: true })
    cpSync('/etc/speech-dispatcher', speechConfig, { recursive: true })
    const conf = join(speechConfig, 'speechd.conf')
    writeFileSync(conf, readFileSync(conf, 'utf8') + '\nAudioOutputMethod "alsa"\n')

    const speech = spawn('speech-dispatcher', ['--run-single', '--timeout', '0', '--config-dir', speechConfig], {
      env,
      stdio: 'ignore',
    })
    started.push(() => end(speech))
    const windowManager = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' })
    started.push(() => end(windowManager))

    // Orca writes its debug file through Python's buffered I/O, which flushes line by line only
    // to a terminal: script(1) gives it one, and the shell records Orca's pid before it replaces itself.
    const pidFile = join(dataHome, 'orca.pid')
    const command =
      `echo $$ > '${pidFile}'; exec orca --replace --debug-file=/dev/stdout -u '${join(dataHome, 'orca')}'`
    const orca = spawn('script', ['--quiet', '--flush', '--return', '--command', command, '/dev/null'], {
      env,
      stdio: ['pipe', 'pipe', 'ignore'],
    })
    const log = new SpeechLog()
    createInterface({ input: orca.stdout }).on('line', (line) => log.add(line.replace(/\r$/, '')))
    started.push(async () => {
      // PARVOLA_E2E_ORCA_LOG keeps Orca's whole log for a look at why it said what it said.
      if (process.env.PARVOLA_E2E_ORCA_LOG) writeFileSync(process.env.PARVOLA_E2E_ORCA_LOG, log.lines.join('\n'))
      let pid = 0
      try {
        pid = Number(readFileSync(pidFile, 'utf8').trim())
      } catch {}
      await endPid(pid)
      await end(orca)
    })
    await log.waitFor('Screen reader on.', { timeoutMs: 60000 })
    return { env, speech: log, stop }
  } catch (error) {
    await stop()
    throw error
  }
}
