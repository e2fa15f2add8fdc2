// The page can reach nothing but the app scheme: a loopback server on a real port sees no request
// of any kind, whatever the page tries.
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { after, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { startUrl } from './lib/harness.mjs'
import { useProgram } from './lib/program.mjs'

const program = useProgram(92)
const { host } = program
let server
let port
const seen = []

program.onReady(async () => {
  server = createServer((request, response) => {
    seen.push(`${request.method} ${request.url}`)
    response.setHeader('Access-Control-Allow-Origin', '*')
    response.end('ok')
  })
  server.on('connection', () => seen.push('connection'))
  server.on('upgrade', (request, socket) => {
    seen.push(`upgrade ${request.url}`)
    socket.destroy()
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  port = server.address().port
})

after(async () => {
  server?.close()
})

it('lets the loopback server be reached from outside the page', async () => {
  const response = await fetch(`http://127.0.0.1:${port}/control`)
  assert.equal(await response.text(), 'ok')
  assert.ok(seen.includes('GET /control'))
  seen.length = 0
})

it('sends no request of any kind from the page', async () => {
  const base = `http://127.0.0.1:${port}`
  const attempts = await host.evaluate(`
    const base = ${JSON.stringify(base)}
    const results = {}
    const settle = (name, promise) =>
      promise.then(() => (results[name] = 'loaded'), () => (results[name] = 'refused'))
    const element = (name, tag, attributes) => settle(name, new Promise((resolve, reject) => {
      const node = Object.assign(document.createElement(tag), attributes)
      node.onload = resolve
      node.onerror = reject
      document.body.append(node)
      setTimeout(() => reject(new Error('no load')), 3000)
    }))
    await Promise.all([
      settle('fetch', fetch(base + '/fetch')),
      settle('fetch-https', fetch(base.replace('http:', 'https:') + '/https')),
      settle('fetch-localhost', fetch(base.replace('127.0.0.1', 'localhost') + '/localhost')),
      settle('xhr', new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest()
        xhr.open('GET', base + '/xhr')
        xhr.onload = resolve
        xhr.onerror = reject
        xhr.send()
      })),
      element('image', 'img', { src: base + '/image.png' }),
      element('script', 'script', { src: base + '/script.js' }),
      element('style', 'link', { rel: 'stylesheet', href: base + '/style.css' }),
      element('iframe', 'iframe', { src: base + '/frame' }),
      settle('websocket', new Promise((resolve, reject) => {
        const socket = new WebSocket(base.replace('http:', 'ws:') + '/socket')
        socket.onopen = resolve
        socket.onerror = reject
      })),
      settle('beacon', Promise.resolve(navigator.sendBeacon(base + '/beacon', 'x')).then((queued) => {
        if (!queued) throw new Error('refused')
      })),
      settle('eventsource', new Promise((resolve, reject) => {
        const source = new EventSource(base + '/events')
        source.onopen = resolve
        source.onerror = () => { source.close(); reject(new Error('refused')) }
      })),
      settle('worker', new Promise((resolve, reject) => {
        const code = 'fetch(' + JSON.stringify(base + '/worker') + ').then(() => postMessage(true), () => postMessage(false))'
        const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })))
        worker.onmessage = (event) => (event.data ? resolve() : reject(new Error('refused')))
        worker.onerror = reject
      })),
    ])
    return results`)
  // A top-level navigation is refused as well; the page stays where it is.
  await host.evaluate(`location.href = ${JSON.stringify(base + '/navigate')}`)
  await sleep(2000)
  assert.deepEqual(seen, [], `the server saw ${seen.join(', ')}; the page reported ${JSON.stringify(attempts)}`)
  for (const [name, outcome] of Object.entries(attempts)) {
    // A beacon is queued before the filter refuses it, so only the server's log counts for it.
    if (name !== 'beacon' && name !== 'iframe') assert.equal(outcome, 'refused', name)
  }
  assert.equal(await host.evaluate('return location.href'), startUrl)
})
