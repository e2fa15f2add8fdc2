// The shell through the real program: served page, command channel, bridge globals, links,
// the window, drops and closing.
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { before, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { dragFiles, startUrl, xrun } from './lib/harness.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(91)
const { display, dataHome, host } = program

// Calls a command through the page's own command function and reports how it settled.
function invoke(cmd, args) {
  return host.evaluate(`
    try {
      return { resolved: await window.__PARVOLA__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}) }
    } catch (error) {
      return { rejected: error }
    }`)
}

describe('serving', () => {
  it('loads the start document, the module and the style sheet with their content types', async () => {
    const page = await host.evaluate(`
      const types = {}
      for (const path of ['/', '/assets/index-DBgp7m3H.js', '/assets/index-Dyit8re2.css']) {
        types[path] = (await fetch(path)).headers.get('content-type')
      }
      const sheet = document.querySelector('link[rel=stylesheet]')
      const module = document.querySelector('script[type=module]')
      return {
        href: location.href,
        origin: location.origin,
        contentType: document.contentType,
        types,
        sheet: sheet?.href,
        module: module?.src,
        rules: sheet?.sheet?.cssRules.length ?? 0,
        mounted: document.querySelector('#app').children.length,
      }`)
    assert.equal(page.href, startUrl)
    assert.equal(page.contentType, 'text/html')
    assert.deepEqual(page.types, {
      '/': 'text/html',
      '/assets/index-DBgp7m3H.js': 'text/javascript',
      '/assets/index-Dyit8re2.css': 'text/css',
    })
    assert.equal(page.module, 'app://localhost/assets/index-DBgp7m3H.js')
    assert.equal(page.sheet, 'app://localhost/assets/index-Dyit8re2.css')
    assert.ok(page.rules > 0, 'the style sheet applies')
    assert.ok(page.mounted > 0, 'the module mounted the page')
  })
})

describe('commands', () => {
  const missing = 'invalid args `name` for command `greet`: command greet missing required key name'
  const cases = [
    ['greet', { name: 'Ada' }, { resolved: "Hello, Ada! You've been greeted from C++!" }],
    ['greet', { name: '' }, { resolved: "Hello, ! You've been greeted from C++!" }],
    ['greet', { name: '世界 "\u2028</script>' }, { resolved: "Hello, 世界 \"\u2028</script>! You've been greeted from C++!" }],
    ['greet', {}, { rejected: missing }],
    ['greet', [], { rejected: missing }],
    ['greet', { name: 5 }, { rejected: 'invalid args `name` for command `greet`: [json.exception.type_error.302] type must be string, but is number' }],
    ['Greet', { name: 'x' }, { rejected: 'command Greet not found' }],
    ['greet ', { name: 'x' }, { rejected: 'command greet  not found' }],
    ['__unknown', {}, { rejected: 'command __unknown not found' }],
  ]
  for (const [cmd, args, outcome] of cases) {
    it(`${JSON.stringify(cmd)} with ${JSON.stringify(args)}`, async () => {
      assert.deepEqual(await invoke(cmd, args), outcome)
    })
  }

  it('answers only keyed messages from the top frame', async () => {
    const before = host.events.filter((e) => e.event === 'open-external').length
    const frame = await host.evaluate(`
      const frame = document.createElement('iframe')
      frame.src = '/frame'
      document.body.append(frame)
      await new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }))
      const inner = frame.contentWindow
      const forged = JSON.stringify({ id: 1, cmd: '__open', args: { url: 'https://example.org/frame' } })
      inner.webkit.messageHandlers.parvola.postMessage(forged)
      window.ipc.postMessage(JSON.stringify({ id: 2, cmd: '__open', args: { url: 'https://example.org/unkeyed' } }))
      window.ipc.postMessage(JSON.stringify({ key: '0'.repeat(32), id: 3, cmd: '__open', args: { url: 'https://example.org/guessed' } }))
      const bridged = typeof inner.__PARVOLA__
      frame.remove()
      return bridged`)
    assert.equal(frame, 'undefined', 'frames get no command channel')
    assert.deepEqual(await invoke('__open', { url: 'https://example.org/keyed' }), { resolved: null })
    await host.waitFor('open-external', (e) => e.target === 'https://example.org/keyed')
    const opened = host.events.filter((e) => e.event === 'open-external').slice(before)
    assert.deepEqual(opened.map((e) => e.target), ['https://example.org/keyed'])
  })

  it('keeps the bridge globals frozen and non-writable', async () => {
    const result = await host.evaluate(`
      'use strict'
      const attempts = {}
      for (const name of ['ipc', '__PARVOLA__', '__PARVOLA_POST__', '__PARVOLA_METADATA__']) {
        try { window[name] = null; attempts[name] = 'replaced' } catch { attempts[name] = 'kept' }
      }
      try { window.ipc.postMessage = null; attempts.postMessage = 'replaced' } catch { attempts.postMessage = 'kept' }
      return { attempts, label: window.__PARVOLA_METADATA__.currentWindow.label,
               windows: window.__PARVOLA_METADATA__.windows.map((w) => w.label) }`)
    assert.deepEqual(result, {
      attempts: { ipc: 'kept', __PARVOLA__: 'kept', __PARVOLA_POST__: 'kept', __PARVOLA_METADATA__: 'kept', postMessage: 'kept' },
      label: 'main',
      windows: ['main'],
    })
  })
})

describe('links', () => {
  it('hands outside links to the system handler only when openScope allows them', async () => {
    const before = host.events.filter((e) => e.event === 'open-external').length
    for (const [href, target] of [
      ['https://example.org/doc', '_blank'],
      ['mailto:ada@example.org', '_blank'],
      ['tel:+4930123', '_blank'],
      ['HTTPS://EXAMPLE.ORG/', '_blank'],
      ['https://example.org/same-window', ''],
    ]) {
      await host.evaluate(`
        const link = document.createElement('a')
        link.href = ${JSON.stringify(href)}
        link.target = ${JSON.stringify(target)}
        link.textContent = 'link'
        document.body.append(link)
        link.click()
        link.remove()`)
    }
    await host.waitFor('open-external', (e) => e.target === 'https://example.org/same-window')
    await sleep(300)
    const opened = host.events.filter((e) => e.event === 'open-external').slice(before)
    // "HTTPS://EXAMPLE.ORG/" reaches the shell as the URL parser's lower-case "https://example.org/".
    assert.deepEqual(opened.map((e) => e.target).sort(), [
      'https://example.org/',
      'https://example.org/doc',
      'https://example.org/same-window',
      'mailto:ada@example.org',
    ])
    assert.equal(await host.evaluate('return location.href'), startUrl)
  })
})

describe('window', () => {
  it('opens main at 800 x 600 with its title, frame and icon', async () => {
    const info = await host.window()
    assert.equal(info.name, 'main')
    assert.equal(info.title, 'Parvola')
    assert.deepEqual([info.viewWidth, info.viewHeight], [800, 600])
    assert.equal(info.resizable, true)
    assert.equal(info.decorated, true)
    assert.equal(info.mapped, true)
    assert.equal(info.developerExtras, false)
    assert.equal(info.icon.width, 32)
    assert.equal(info.icon.height, 32)
    assert.deepEqual(info.icon.corner, [12, 123, 91, 255])
  })
})

describe('drops', () => {
  const drag = (file, options) => dragFiles(host, display, [file], options)

  before(async () => {
    await host.evaluate(`
      window.__drops = []
      for (const name of ['parvola://file-drop-hover', 'parvola://file-drop', 'parvola://file-drop-cancelled']) {
        window.__PARVOLA__.listen(name, (event) => window.__drops.push([event.event, event.payload]))
      }`)
  })

  it('delivers a dropped file to the page as window events and never navigates to it', async () => {
    const file = join(dataHome, 'dropped.pdf')
    writeFileSync(file, '%PDF-1.4\n')
    await host.evaluate('window.__drops.length = 0')
    await drag(file)
    const drops = await host.until(`return window.__drops.some(([name]) => name === 'parvola://file-drop') && window.__drops`)
    assert.deepEqual(drops.at(-1), ['parvola://file-drop', [file]])
    assert.ok(drops.some(([name, paths]) => name === 'parvola://file-drop-hover' && paths[0] === file), JSON.stringify(drops))
    await sleep(500)
    assert.equal(await host.evaluate('return location.href'), startUrl)
    assert.ok(!host.events.some((e) => e.uri?.startsWith('file:')), 'no load of the dropped file')
  })

  it('reports a drag that leaves again as cancelled', async () => {
    const file = join(dataHome, 'passing.pdf')
    writeFileSync(file, '%PDF-1.4\n')
    await host.evaluate('window.__drops.length = 0')
    await drag(file, { back: true })
    const drops = await host.until(`return window.__drops.some(([name]) => name === 'parvola://file-drop-cancelled') && window.__drops`)
    assert.deepEqual(drops.map(([name]) => name), ['parvola://file-drop-hover', 'parvola://file-drop-cancelled'])
    assert.deepEqual(drops[0][1], [file])
  })
})

describe('context menu', () => {
  it('offers reload and nothing that opens developer tools', async () => {
    const info = await host.window()
    xrun(display, 'xdotool', ['mousemove', String(info.x + 600), String(info.y + 500), 'click', '3'])
    const menu = await host.waitFor('context-menu')
    xrun(display, 'xdotool', ['key', 'Escape'])
    assert.ok(menu.actions.includes('reload'), menu.actions.join())
    assert.ok(!menu.actions.includes('inspect-element'), menu.actions.join())
  })
})

describe('dialogs', () => {
  // A window that closes while xdotool walks the tree makes it fail with BadWindow; that is only a
  // race with the closing box, so such a look counts as having seen nothing yet.
  const visibleParvolaWindows = () => {
    try {
      return xrun(display, 'xdotool', ['search', '--onlyvisible', '--name', '^Parvola$']).trim().split('\n')
    } catch {
      return []
    }
  }

  // confirm blocks the page until the box is answered, so the call is not awaited here.
  for (const [key, answer] of [['Return', true], ['Escape', false]]) {
    it(`shows confirm as a box on the window and answers ${answer} on ${key}`, async () => {
      host.evaluate(`window.__answer = confirm('Proceed?')`).catch(() => {})
      let boxes = []
      for (let i = 0; i < 50 && boxes.length < 2; i++) {
        await sleep(100)
        boxes = visibleParvolaWindows()
      }
      assert.equal(boxes.length, 2, 'the window and its message box')
      const types = boxes.map((id) => xrun(display, 'xprop', ['-id', id, '_NET_WM_WINDOW_TYPE', 'WM_TRANSIENT_FOR']))
      assert.ok(types.some((text) => /DIALOG/.test(text) && /window id #/.test(text)), types.join())
      xrun(display, 'xdotool', ['key', key])
      assert.equal(await host.until(`return typeof window.__answer === 'boolean' && String(window.__answer)`), String(answer))
      await host.evaluate('delete window.__answer')
      // The next case counts boxes, so this one's box must be gone first.
      for (let i = 0; i < 50 && visibleParvolaWindows().length > 1; i++) await sleep(100)
    })
  }
})

describe('lifecycle', () => {
  it('runs the start scripts again on reload', async () => {
    const count = host.events.filter((e) => e.event === 'initialized').length
    await host.evaluate('setTimeout(() => location.reload(), 0)')
    await host.waitFor('initialized', () => host.events.filter((e) => e.event === 'initialized').length > count)
    assert.equal(await host.until("return document.readyState === 'complete' && location.href"), startUrl)
  })

  it('ends with status 0 when the window is closed', async () => {
    const result = await program.close()
    assert.equal(result.code, 0)
    assert.doesNotMatch(result.stderr, /CRITICAL|WARNING|error while running/)
  })
})
