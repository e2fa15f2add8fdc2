// A large file read slowly, as from a slow disk or share: the card shows the bytes read of the
// total, the rate and the time left, its progress bar says the same to a screen reader, and the
// page still reads right to axe-core. The file is sparse (no disk), its reads paced by the read
// shim (tests/support/stall_reads.c).
import assert from 'node:assert/strict'
import { readFileSync, realpathSync, truncateSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, it } from 'node:test'

import { useProgram } from './lib/program.mjs'
import { readAccessible, startAccessibilityBus } from './lib/screen_reader.mjs'

const MiB = 1024 * 1024
const kPace = 48 * MiB
const program = useProgram(80, { launch: false, files: 'parvola-e2e-large-' })
const { host } = program
const files = realpathSync(program.files)

// The program runs on an accessibility bus, so that the test reads the progress bar as Orca would.
let bus
before(async () => {
  assert.ok(process.env.PARVOLA_E2E_STALL_PRELOAD, 'PARVOLA_E2E_STALL_PRELOAD is not set; run the tests through ctest')
  bus = await startAccessibilityBus({ display: program.display, dataHome: program.dataHome })
})
after(() => bus?.stop())

const axeSource = readFileSync(join(import.meta.dirname, '..', '..', 'page', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8')
const axeViolations = () =>
  host.evaluate(`${axeSource}
    const { violations } = await window.axe.run(document)
    return violations.map(({ id, nodes }) => ({ id, targets: nodes.map((node) => node.target.join(' ')) }))`)

const progress = () =>
  host.evaluate(`const bar = document.querySelector('[role="progressbar"]')
    return bar && {
      percent: bar.querySelector('.progressText').textContent,
      detail: bar.querySelector('.progressDetail').textContent,
      valueNow: bar.getAttribute('aria-valuenow'),
      valueText: bar.getAttribute('aria-valuetext'),
    }`)

// A figure as progressText writes it, back in bytes.
const bytesOf = (figure, unit) => Number(figure) * { 位元組: 1, KiB: 1024, MiB, GiB: 1024 * MiB }[unit]

it('shows the bytes read of the total, the rate and the time left, and says the same to a screen reader', async () => {
  const path = join(files, '年度 掃描檔.zip')
  writeFileSync(path, '')
  truncateSync(path, 2 * 1024 * MiB)
  await program.launch({
    commandLine: [path],
    env: {
      DBUS_SESSION_BUS_ADDRESS: bus.env.DBUS_SESSION_BUS_ADDRESS,
      NO_AT_BRIDGE: undefined,
      LD_PRELOAD: process.env.PARVOLA_E2E_STALL_PRELOAD,
      PARVOLA_STALL_PATH: path,
      PARVOLA_STALL_PACE: String(kPace),
    },
  })
  await host.evaluate(`document.getElementById('modeYes').click()`)

  // The bytes show as soon as the progress does; the rate and the time left after the first second.
  await host.until(`return document.querySelector('.progressDetail') !== null`, 20000)
  await host.until(`return document.querySelector('.progressDetail').textContent.includes('剩餘約')`, 20000)
  const shown = await progress()
  const figures = shown.detail.match(
    /^已讀取 ([\d.]+) (位元組|KiB|MiB|GiB)，共 2\.00 GiB，每秒 ([\d.]+) (MiB|KiB)，剩餘約 (\d+) (秒|分鐘)$/,
  )
  assert.ok(figures, `the progress said "${shown.detail}"`)
  assert.equal(shown.valueText, `${shown.percent}，${shown.detail}`)
  assert.equal(`${shown.valueNow}%`, shown.percent)
  // The reads are paced, so the rate shown can only be at most the pace; the machine may be slower.
  const rate = bytesOf(figures[3], figures[4])
  assert.ok(rate <= kPace * 1.05 && rate > kPace / 8, `a rate of ${figures[3]} ${figures[4]}/s for a pace of 48 MiB/s`)
  const left = (2 * 1024 * MiB - bytesOf(figures[1], figures[2])) / rate
  const said = Number(figures[5]) * (figures[6] === '秒' ? 1 : 60)
  // Within what the rounding to whole seconds or minutes and three figures of the rate allow.
  const rounding = figures[6] === '秒' ? 1 : 30
  assert.ok(Math.abs(said - left) <= rounding + left * 0.02, `${said} s left said for ${left.toFixed(1)} s`)

  // What a screen reader gets: the same words as the object's value text (Orca's "valuetext"
  // attribute), beside the percent as its value.
  const accessible = readAccessible(bus.env, { application: '*', role: 'progress bar' })
  assert.ok(accessible, 'no progress bar in the accessible tree')
  assert.match(accessible.attributes.valuetext ?? '', /^\d+%，已讀取 [\d.]+ (MiB|GiB)，共 2\.00 GiB，每秒 [\d.]+ (MiB|KiB)，剩餘約 \d+ (秒|分鐘)$/)
  assert.equal(accessible.name, 'SHA-256 碼進度')
  assert.ok(accessible.value.current >= Number(shown.valueNow) && accessible.value.maximum === 100, JSON.stringify(accessible))

  // The figures move on.
  await host.until(`return document.querySelector('.progressDetail').textContent !== ${JSON.stringify(shown.detail)}`, 5000)
  assert.deepEqual(await axeViolations(), [])

  await host.evaluate(`document.querySelector('.btnRemove').click()`)
  await host.until(`return document.querySelector('[role="progressbar"]') === null`)
})
