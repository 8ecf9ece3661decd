// The kit's styles for popups that the first screen draws closed (the menu, the path tooltip). The kit writes a
// component's styles when the component is set up, open or not; under a LateStyles they go into a box outside the
// document instead, and enter it once the first screen has painted or one of those popups opens, whichever comes
// first. The popups themselves are there from the start, so their triggers work however they are reached.
const box = document.createElement('div')
let released = false

// Where the kit puts a style of its own (before the first style or link), unless the document has it already.
function admit(style: Element) {
  const id = style.getAttribute('cssr-id')
  if (id !== null && document.head.querySelector(`style[cssr-id="${CSS.escape(id)}"]`)) {
    style.remove()
    return
  }
  document.head.insertBefore(style, document.head.querySelector('style, link'))
}

// The box holds its styles newest first, as the kit orders them: the oldest goes in first so the order stays.
function admitAll() {
  for (const style of Array.from(box.children).reverse()) admit(style)
}

export const lateStyleBox: HTMLElement = box

export function releaseLateStyles(): void {
  if (released) return
  released = true
  admitAll()
  // A popup set up from now on writes into the box still: straight on into the document, before it draws.
  new MutationObserver(admitAll).observe(box, { childList: true })
}
