import assert from 'node:assert/strict'
import { createHash, randomBytes } from 'node:crypto'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { beforeEach, describe, it } from 'node:test'
import { browserSuite } from './support.js'

const suite = browserSuite()
let page

beforeEach(async () => {
  page?.isClosed() === false && (await page.close())
  page = await suite.browser.context.newPage()
  await page.emulateMedia({ colorScheme: 'light' })
  await page.goto(`${suite.server.origin}/`)
  await page.waitForSelector('.content')
})

const style = (selector, ...properties) =>
  page.$eval(
    selector,
    (el, names) =>
      Object.fromEntries(names.map((n) => [n, getComputedStyle(el).getPropertyValue(n)])),
    properties,
  )
const box = (selector) => page.$eval(selector, (el) => el.getBoundingClientRect().toJSON())

async function chooseFile(name, bytes) {
  const path = join(suite.scratch, name)
  writeFileSync(path, bytes)
  await page.setInputFiles('#fileInput', path)
  return `0x${createHash('sha256').update(bytes).digest('hex')}`
}
const fieldText = () => page.inputValue('#hashValue')

describe('the page in Chromium', () => {
  it('loads only its three files and the favicon, and shows the icons from the module', async () => {
    const paths = new Set(suite.server.requested)
    assert.deepEqual([...paths].sort(), [
      '/',
      '/assets/index-DBgp7m3H.js',
      '/assets/index-Dyit8re2.css',
      '/favicon.svg',
    ])
    const icons = await page.$$eval('img', (imgs) =>
      imgs.map((img) => [img.className, img.naturalWidth]),
    )
    assert.deepEqual(icons, [['iconStyle', 200]])
    assert.equal(await page.$('.modal'), null)
  })

  it('lays the card out in its sizes and colours', async () => {
    const card = await box('.content')
    assert.deepEqual([card.width, card.top, card.left], [360, 8 + 60, (800 - 360) / 2])
    assert.deepEqual(await style('.content', 'background-color', 'text-align'), {
      'background-color': 'rgb(245, 245, 245)',
      'text-align': 'center',
    })
    assert.deepEqual(await style('.fileUpload', 'border-top-style', 'border-top-color', 'height'), {
      'border-top-style': 'dotted',
      'border-top-color': 'rgb(8, 76, 187)',
      height: '150px',
    })
    const area = await box('.fileUpload')
    const icon = await box('.iconStyle')
    assert.deepEqual(
      [icon.width, icon.height, icon.left - area.left, icon.top - area.top],
      [50, 50, 121, 41],
    )
    assert.equal((await style('#uploadButton', 'color')).color, 'rgb(8, 76, 187)')
    assert.deepEqual(
      await style(
        '.copyCode button',
        'background-color',
        'color',
        'cursor',
        'border-top-left-radius',
        'box-shadow',
      ),
      {
        'background-color': 'rgb(8, 76, 187)',
        color: 'rgb(255, 255, 255)',
        cursor: 'pointer',
        'border-top-left-radius': '8px',
        'box-shadow': 'rgba(0, 0, 0, 0.2) 0px 2px 2px 0px',
      },
    )
    assert.deepEqual(await style('#hashValue', 'color', 'background-color', 'outline-style'), {
      color: 'rgb(15, 15, 15)',
      'background-color': 'rgb(255, 255, 255)',
      'outline-style': 'none',
    })
    const title = await page.$$eval('.title > *', (parts) =>
      parts.map((part) => [getComputedStyle(part).color, getComputedStyle(part).fontSize]),
    )
    assert.deepEqual(title, [
      ['rgb(0, 0, 0)', '16px'],
      ['rgb(112, 112, 112)', '15px'],
    ])
  })

  it('changes only the form controls under a dark colour scheme', async () => {
    await page.emulateMedia({ colorScheme: 'dark' })
    assert.deepEqual(await style('#hashValue', 'color', 'background-color'), {
      color: 'rgb(255, 255, 255)',
      'background-color': 'rgba(15, 15, 15, 0.596)',
    })
    assert.deepEqual(await style('.copyCode button', 'color', 'background-color'), {
      color: 'rgb(255, 255, 255)',
      'background-color': 'rgb(8, 76, 187)',
    })
    assert.equal(
      (await style('.content', 'background-color'))['background-color'],
      'rgb(245, 245, 245)',
    )
    assert.equal((await style('body', 'background-color'))['background-color'], 'rgba(0, 0, 0, 0)')
  })

  it('lets an open dialog swallow clicks meant for the card, and closes it on Escape', async () => {
    await page.click('text=《免責聲明條款》')
    const area = await box('.fileUpload')
    await page.mouse.click(area.left + 10, area.top + 10)
    assert.equal(await page.$$eval('.modal', (m) => m.length), 1)
    assert.equal(await page.$('h3'), null, 'the click reached the choose area')
    // A click on the bare backdrop takes the focus off the dialog; Escape closes it all the same.
    await page.mouse.click(20, 20)
    assert.equal(await page.$$eval('.modal', (m) => m.length), 1)
    await page.keyboard.press('Escape')
    assert.equal(await page.$('.modal'), null)
    await page.click('text=《免責聲明條款》')
    // The card's form-control rules stop at the dialog.
    assert.notEqual(
      (await style('.btnBtom', 'border-top-left-radius'))['border-top-left-radius'],
      '8px',
    )
    await page.click('.btnBtom')
    assert.equal(await page.$('.modal'), null)
    assert.equal(await page.isChecked('#modeYes'), false)
  })

  it('digests a real multi-slice file chosen through the input and copies exactly the field', async () => {
    await page
      .context()
      .grantPermissions(['clipboard-read', 'clipboard-write'], { origin: suite.server.origin })
    await page.click('#modeYes')
    const expected = await chooseFile('報告 第 1 版.pdf', randomBytes(9 * 1024 * 1024 + 17))
    await page.waitForFunction(() => document.getElementById('hashValue').value !== '')
    assert.equal(await fieldText(), expected)
    assert.equal(await page.textContent('.uploadedFiles'), '報告 第 1 版.pdf')
    await page.click('.copyCode button')
    assert.equal(await page.textContent('.copyCode button'), '已複製')
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected)
    assert.equal(await page.$$eval('body > *', (els) => els.length), 1)
  })

  it('digests the same file chosen again after an edit anew, since the input forgets each choice', async () => {
    await page.click('#modeYes')
    await chooseFile('again.pdf', Buffer.from('first version'))
    await page.waitForFunction(() => document.getElementById('hashValue').value !== '')
    assert.equal(await page.inputValue('#fileInput'), '')
    const edited = await chooseFile('again.pdf', Buffer.from('second version'))
    await page.waitForFunction(
      (digest) => document.getElementById('hashValue').value === digest,
      edited,
    )
    assert.equal(await page.textContent('.uploadedFiles'), 'again.pdf')
  })

  it('wraps a long file name inside the card', async () => {
    await page.click('#modeYes')
    await chooseFile(`${'長'.repeat(40)}${'x'.repeat(120)}.zip`, Buffer.from('abc'))
    await page.waitForFunction(() => document.getElementById('hashValue').value !== '')
    const name = await box('.uploadedFiles')
    const card = await box('.content')
    assert.equal(card.width, 360)
    assert.ok(name.right <= card.right && name.height > 40, JSON.stringify(name))
  })

  it('paints the cloud and the pages blue and the cross black, from the module alone', async () => {
    await page.click('#modeYes')
    await chooseFile('icons.pdf', Buffer.from('x'))
    await page.waitForSelector('.closeStyle')
    const painted = await page.$$eval('img', (imgs) =>
      imgs.map((img) => {
        const canvas = document.createElement('canvas')
        canvas.width = canvas.height = 200
        const context = canvas.getContext('2d')
        context.drawImage(img, 0, 0)
        const { data } = context.getImageData(0, 0, 200, 200)
        const colours = new Set()
        for (let i = 0; i < data.length; i += 4) {
          if (data[i + 3] === 255) colours.add(`${data[i]},${data[i + 1]},${data[i + 2]}`)
        }
        return [img.className, [...colours]]
      }),
    )
    assert.deepEqual(painted, [
      ['iconStyle', ['8,76,187']],
      ['fileStyle', ['8,76,187']],
      ['closeStyle', ['0,0,0']],
    ])
    // The pages icon is a flex item of its row, so only its height stays at 25px.
    assert.deepEqual(
      await page
        .$$eval('img', (imgs) => imgs.map((img) => [img.width, img.height]))
        .then(([cloud, pages, cross]) => [cloud, pages[1], cross]),
      [[50, 50], 25, [15, 15]],
    )
  })
})
