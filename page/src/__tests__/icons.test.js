import { describe, expect, it } from 'vitest'
import { closeIcon, documentIcon, uploadCloudIcon } from '../icons.js'

const prefix = 'data:image/svg+xml,'

describe.each([
  ['uploadCloudIcon', uploadCloudIcon, 1, ['#084cbb']],
  ['documentIcon', documentIcon, 3, ['#084cbb', '#084cbb', '#084cbb']],
  ['closeIcon', closeIcon, 1, [null]],
])('%s', (_, url, pathCount, fills) => {
  const markup = decodeURIComponent(url.slice(prefix.length))

  it('is a fully percent-encoded SVG document with an XML declaration', () => {
    expect(url.startsWith(prefix)).toBe(true)
    expect(url.slice(prefix.length)).toMatch(/^[A-Za-z0-9\-_.!~*'()%]+$/)
    expect(markup.startsWith('<?xml version="1.0" encoding="UTF-8"?><svg')).toBe(true)
  })

  it('declares its view box and size and paints filled paths only', () => {
    const svg = new DOMParser().parseFromString(markup, 'image/svg+xml').documentElement
    expect([
      svg.getAttribute('viewBox'),
      svg.getAttribute('width'),
      svg.getAttribute('height'),
    ]).toEqual(['0 0 1024 1024', '200', '200'])
    const paths = [...svg.children]
    expect(paths.map((el) => el.tagName.toLowerCase())).toEqual(Array(pathCount).fill('path'))
    expect(paths.map((el) => el.getAttribute('fill'))).toEqual(fills)
    expect(markup).not.toMatch(/stroke/)
  })
})
