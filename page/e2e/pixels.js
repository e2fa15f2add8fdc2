// Compares two PNG pictures pixel by pixel, decoded by the browser itself so no image library is
// needed: the number of pixels that differ and the box around them.
export async function differingPixels(page, pngA, pngB) {
  return page.evaluate(
    async ([a, b]) => {
      const decode = async (base64) => {
        const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob()
        const bitmap = await createImageBitmap(blob, {
          colorSpaceConversion: 'none',
          premultiplyAlpha: 'none',
        })
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
        const context = canvas.getContext('2d')
        context.drawImage(bitmap, 0, 0)
        return context.getImageData(0, 0, bitmap.width, bitmap.height)
      }
      const [first, second] = await Promise.all([decode(a), decode(b)])
      if (first.width !== second.width || first.height !== second.height) {
        return { count: -1, size: [first.width, first.height, second.width, second.height] }
      }
      let count = 0
      const box = { left: Infinity, top: Infinity, right: -1, bottom: -1 }
      for (let i = 0; i < first.data.length; i += 4) {
        const same =
          first.data[i] === second.data[i] &&
          first.data[i + 1] === second.data[i + 1] &&
          first.data[i + 2] === second.data[i + 2] &&
          first.data[i + 3] === second.data[i + 3]
        if (same) continue
        count++
        const x = (i / 4) % first.width
        const y = Math.floor(i / 4 / first.width)
        box.left = Math.min(box.left, x)
        box.top = Math.min(box.top, y)
        box.right = Math.max(box.right, x)
        box.bottom = Math.max(box.bottom, y)
      }
      return count === 0 ? { count } : { count, box }
    },
    [pngA.toString('base64'), pngB.toString('base64')],
  )
}
