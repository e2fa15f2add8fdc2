// The page by keyboard alone in Chromium: the tab order, a ring on every stop, each control
// pressed with Enter or Space, and dialogs that take the focus, keep it and give it back.
import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { beforeEach, describe, it } from 'node:test'
import { browserSuite } from './support.js'

const suite = browserSuite()
let page

beforeEach(async () => {
  page?.isClosed() === false && (await page.close())
  page = await suite.browser.context.newPage()
  // Choosers are caught only once something listens; listening from the start leaves no race.
  page.on('filechooser', () => {})
  await page.goto(`${suite.server.origin}/`)
  await page.waitForSelector('.content')
})

// The focused element as a person would name it, and whether it shows the ring.
const focused = () =>
  page.evaluate(() => {
    const el = document.activeElement
    const style = getComputedStyle(el)
    const name =
      el.getAttribute('aria-label') ?? (el.labels?.[0]?.textContent ?? el.textContent).trim()
    return {
      name: `${el.getAttribute('role') ?? el.type ?? el.tagName.toLowerCase()} ${name.slice(0, 12)}`,
      ring: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor} ${style.outlineOffset}`,
      visible: el.matches(':focus-visible'),
    }
  })
const kRing = 'solid 2px rgb(8, 76, 187) 2px'

async function press(key) {
  await page.keyboard.press(key)
  // Vue updates the DOM and moves the focus in a microtask; a frame covers both.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)))
}

async function walk(keys) {
  const stops = []
  for (const key of keys) {
    await press(key)
    const stop = await focused()
    assert.equal(stop.ring, kRing, `${stop.name} after ${key}`)
    assert.ok(stop.visible, stop.name)
    stops.push(stop.name)
  }
  return stops
}

async function chooseByKeyboard(name, bytes) {
  const path = join(suite.scratch, name)
  writeFileSync(path, bytes)
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), press('Enter')])
  await chooser.setFiles(path)
  await page.waitForFunction(() => document.getElementById('hashValue').value !== '')
  return `0x${createHash('sha256').update(bytes).digest('hex')}`
}

describe('the page by keyboard', () => {
  it('goes from the agreement to the copy button, with a ring on each stop', async () => {
    await page
      .context()
      .grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.origin })
    assert.deepEqual(await walk(['Tab', 'Tab', 'Tab', 'Tab', 'Tab']), [
      'checkbox 我已閱讀並同意',
      'button 《免責聲明條款》',
      'button 請選擇文件',
      'text SHA-256 碼',
      'submit 複製碼',
    ])
    assert.deepEqual(await walk(['Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']), [
      'text SHA-256 碼',
      'button 請選擇文件',
      'button 《免責聲明條款》',
      'checkbox 我已閱讀並同意',
    ])
    await press('Space')
    assert.equal(await page.isChecked('#modeYes'), true)
    await walk(['Tab', 'Tab'])
    const expected = await chooseByKeyboard('報告.pdf', Buffer.from('keyboard bytes'))
    assert.deepEqual(await walk(['Tab', 'Tab', 'Tab']), [
      'button 移除 報告.pdf',
      'text SHA-256 碼',
      'submit 複製碼',
    ])
    await press('Enter')
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected)
    assert.equal(await page.textContent('.copyCode button'), '已複製')
    assert.deepEqual(await focused(), { name: 'submit 已複製', ring: kRing, visible: true })
    // Removing by keyboard leaves the focus on the choose area, the stop before the row.
    await walk(['Shift+Tab', 'Shift+Tab'])
    await press('Enter')
    assert.equal(await page.$('.filesListStyle'), null)
    assert.deepEqual(await focused(), { name: 'button 請選擇文件', ring: kRing, visible: true })
    assert.equal(await page.inputValue('#hashValue'), '')
  })

  it('compares a fingerprint from the paste control and from Ctrl+V, and keeps the focus', async () => {
    await page
      .context()
      .grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.origin })
    await page.click('#modeYes')
    await walk(['Tab', 'Tab'])
    const expected = await chooseByKeyboard('核對.pdf', Buffer.from('compared by keyboard'))
    assert.deepEqual(await walk(['Tab', 'Tab', 'Tab', 'Tab']), [
      'button 移除 核對.pdf',
      'text SHA-256 碼',
      'submit 複製碼',
      'button 貼上比對 SHA-256',
    ])
    const clipboard = `SHA256 hash of 核對.pdf:\r\n${expected.slice(2)}\r\nCertUtil: -hashfile command completed successfully.\r\n`
    await page.evaluate((text) => navigator.clipboard.writeText(text), clipboard)
    await press('Enter')
    await page.waitForSelector('.checkAnswer')
    assert.equal(await page.textContent('.checkAnswer'), '✓ 相符')
    assert.deepEqual(await focused(), {
      name: 'button 貼上比對 SHA-256',
      ring: kRing,
      visible: true,
    })
    const changed = `${expected.slice(0, 40)}${expected[40] === 'f' ? 'e' : 'f'}${expected.slice(41)}`
    await page.evaluate((text) => navigator.clipboard.writeText(text), changed)
    await walk(['Shift+Tab'])
    await press('Control+V')
    await page.waitForFunction(() =>
      document.querySelector('.checkAnswer')?.textContent.includes('不相符'),
    )
    assert.equal(
      await page.textContent('[role="status"]'),
      '不相符：第 39 位起不同。若為 SM3 碼，請勾選「同時生成 SM3 碼」後重新選擇文件',
    )
    assert.equal(await page.inputValue('#hashValue'), expected)
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), changed)
  })

  it('leaves the page after the SM3 choice, never stopping on the hidden file input', async () => {
    const stops = await walk(['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab'])
    assert.deepEqual(stops.slice(-2), ['submit 複製碼', 'checkbox 同時生成 SM3 碼'])
    await press('Tab')
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true)
  })

  it('turns SM3 on by Space, then reaches the SM3 digest and copies it by key', async () => {
    await page
      .context()
      .grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.origin })
    await page.click('#modeYes')
    await walk(['Tab', 'Tab', 'Tab', 'Tab', 'Tab'])
    await press('Space')
    assert.equal(await page.isChecked('#makeSm3'), true)
    assert.equal(await page.textContent('[role="status"]'), '已開啟同時生成 SM3 碼')
    await walk(['Shift+Tab', 'Shift+Tab', 'Shift+Tab'])
    const bytes = Buffer.from('SM3 by keyboard')
    const expected = await chooseByKeyboard('鍵盤.pdf', bytes)
    const sm3 = `0x${createHash('sm3').update(bytes).digest('hex')}`
    await page.waitForSelector('#sm3Value')
    assert.equal(await page.inputValue('#hashValue'), expected)
    assert.equal(await page.inputValue('#sm3Value'), sm3)
    assert.deepEqual(await walk(['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab']), [
      'button 移除 鍵盤.pdf',
      'text SHA-256 碼',
      'submit 複製碼',
      'button 貼上比對 SHA-256',
      'text SM3 碼',
      'button 複製 SM3 碼',
      'checkbox 同時生成 SM3 碼',
    ])
    await walk(['Shift+Tab'])
    await press('Enter')
    await page.waitForFunction(
      () => document.querySelector('[role="status"]').textContent === '已複製 SM3 碼',
    )
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), sm3)
    assert.deepEqual(await focused(), { name: 'button 已複製', ring: kRing, visible: true })
  })

  it('lets nothing typed into the digest field change it', async () => {
    await page.click('#modeYes')
    await walk(['Tab', 'Tab'])
    await chooseByKeyboard('typed.pdf', Buffer.from('typed'))
    const digest = await page.inputValue('#hashValue')
    await walk(['Tab', 'Tab'])
    await page.keyboard.type('x')
    await press('Backspace')
    await press('Delete')
    assert.equal(await page.inputValue('#hashValue'), digest)
  })

  it('opens the notice on the focus, keeps Tab in it, and gives the focus back on Enter or Escape', async () => {
    for (const close of ['Enter', 'Escape']) {
      await walk(close === 'Enter' ? ['Tab', 'Tab', 'Tab'] : [])
      await press('Enter')
      assert.equal(await page.textContent('[role="alertdialog"] p'), '請勾選免責聲明條款')
      assert.deepEqual(await walk(['Tab', 'Shift+Tab']), ['submit 確認', 'submit 確認'])
      assert.equal(await page.$eval('.content', (card) => card.inert), true)
      await press(close)
      assert.equal(await page.$('.modal'), null)
      assert.deepEqual(await focused(), { name: 'button 請選擇文件', ring: kRing, visible: true })
    }
  })

  it('opens the terms at their top, scrolls them by key, and closes them on Escape', async () => {
    await walk(['Tab', 'Tab'])
    await press('Space')
    const text = await focused()
    assert.ok(
      text.name.startsWith('dialog') && text.visible && text.ring === kRing,
      JSON.stringify(text),
    )
    const scrolled = () => page.$eval('[role="dialog"]', (box) => box.scrollTop)
    assert.equal(await scrolled(), 0)
    await press('PageDown')
    await page.waitForFunction(() => document.querySelector('[role="dialog"]').scrollTop > 0)
    const stops = await walk(['Tab', 'Tab', 'Shift+Tab'])
    assert.deepEqual(
      stops.map((name) => name.split(' ')[0]),
      ['submit', 'dialog', 'submit'],
    )
    await press('Escape')
    assert.equal(await page.$('.modal'), null)
    assert.deepEqual(await focused(), {
      name: 'button 《免責聲明條款》',
      ring: kRing,
      visible: true,
    })
    assert.equal(await page.isChecked('#modeYes'), false)
  })

  it('shows no ring after mouse clicks, in the card or in a dialog', async () => {
    const ringed = () =>
      page.evaluate(() => {
        const el = document.activeElement
        return getComputedStyle(el).outlineStyle === 'none' ? null : el.outerHTML.slice(0, 60)
      })
    await page.click('.fileUpload')
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), '確認')
    assert.equal(await ringed(), null)
    await page.click('.btnBtom')
    assert.equal(await ringed(), null)
    await page.click('text=《免責聲明條款》')
    assert.equal(await ringed(), null)
    await page.click('.btnBtom')
    for (const target of ['#modeYes', '.fileUpload', '#hashValue', '.copyCode button']) {
      await page.click(target)
      assert.equal(await ringed(), null, target)
    }
    // The field clicked into still rings once the keyboard comes back to it.
    await walk(['Shift+Tab', 'Tab'])
  })
})
