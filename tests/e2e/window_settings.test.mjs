// A changed window setting changes the window: the test host overrides the settings' fields.
import assert from 'node:assert/strict'
import { it } from 'node:test'

import { xrun } from './lib/harness.mjs'
import { useProgram } from './lib/program.mjs'

// Each case starts the program with settings of its own.
const program = useProgram(94, { launch: false })
const { display } = program

// The X window's normal hints as xprop prints them, e.g. "program specified minimum size: 500 by 400".
function normalHints(title) {
  const id = xrun(display, 'xdotool', ['search', '--name', `^${title}$`]).trim().split('\n')[0]
  return xrun(display, 'xprop', ['-id', id, 'WM_NORMAL_HINTS'])
}

it('follows title, size, position, limits, frame and taskbar settings', async () => {
  const host = await program.launch({
    windowSettings: {
      title: 'Changed',
      width: 640,
      height: 480,
      x: 50,
      y: 70,
      minWidth: 500,
      minHeight: 400,
      maxWidth: 900,
      maxHeight: 700,
      resizable: true,
      decorations: false,
      closable: false,
      skipTaskbar: true,
    },
  })
  try {
    const info = await host.window()
    assert.equal(info.title, 'Changed')
    assert.deepEqual([info.viewWidth, info.viewHeight], [640, 480])
    assert.deepEqual([info.x, info.y], [50, 70])
    assert.equal(info.decorated, false)
    assert.equal(info.deletable, false)
    assert.equal(info.skipTaskbar, true)
    const hints = normalHints('Changed')
    assert.match(hints, /minimum size: 500 by 400/)
    assert.match(hints, /maximum size: 900 by 700/)
  } finally {
    assert.equal((await host.close()).code, 0)
  }
})

it('follows the resizable and visible settings', async () => {
  const host = await program.launch({ windowSettings: { title: 'Fixed', resizable: false, visible: false } })
  try {
    const info = await host.window()
    assert.equal(info.resizable, false)
    assert.equal(info.mapped, false)
    assert.equal(await host.evaluate('return location.href'), 'app://localhost/')
  } finally {
    assert.equal((await host.close()).code, 0)
  }
})

it("prefers the user's languages from the locale", async () => {
  const host = await program.launch({ env: { LANG: 'C.UTF-8', LANGUAGE: 'zh_TW:de_DE.UTF-8' } })
  try {
    // WebKit shows the page only the first preferred language.
    assert.equal(await host.evaluate('return navigator.language'), 'zh-TW')
  } finally {
    assert.equal((await host.close()).code, 0)
  }
})
