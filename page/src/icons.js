// The card's three icons, carried inside the module as data URLs so the page needs no image assets.

const svgDocument = (body) =>
  '<?xml version="1.0" encoding="UTF-8"?>' +
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="200" height="200">' +
  body +
  '</svg>'

const toDataUrl = (markup) => `data:image/svg+xml,${encodeURIComponent(markup)}`

// A cloud outline (outer and inner contour, even-odd) around an upward arrow.
const uploadCloudSvg = svgDocument(
  '<path fill="#084cbb" fill-rule="evenodd" d="' +
    'M224 896A224 224 0 0 1 160 457A320 320 0 1 1 800 448A224 224 0 0 1 797 896Z' +
    'M224 826A154 154 0 1 1 240 519A250 250 0 1 1 711 545A154 154 0 1 1 797 826Z' +
    'M520 365L665 510L615 560L555 500V734H485V500L425 560L375 510Z"/>',
)

// Two stacked pages with folded corners; the front one carries three text lines.
const documentSvg = svgDocument(
  '<path fill="#084cbb" fill-rule="evenodd" d="' +
    'M98 205H560L720 365V973H98Z' +
    'M158 265V913H660V425H500V265Z"/>' +
    '<path fill="#084cbb" d="M231 500H567V550H231Z M231 646H567V696H231Z M231 791H567V841H231Z"/>' +
    '<path fill="#084cbb" d="M338 66H769L929 226V864H869V286H709V126H338Z"/>',
)

// Two rounded bars crossing at the centre; no fill of its own, so it paints in the default black.
const closeSvg = svgDocument(
  '<path d="' +
    'M123.7 180.3L844.7 901.3A40 40 0 0 0 901.3 844.7L180.3 123.7A40 40 0 0 0 123.7 180.3Z' +
    'M844.7 123.7L123.7 844.7A40 40 0 0 0 180.3 901.3L901.3 180.3A40 40 0 0 0 844.7 123.7Z"/>',
)

export const uploadCloudIcon = toDataUrl(uploadCloudSvg)
export const documentIcon = toDataUrl(documentSvg)
export const closeIcon = toDataUrl(closeSvg)
