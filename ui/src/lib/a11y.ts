// Accessible names for the parts of the kit's widgets that take no attributes of their own.
import type { Directive } from 'vue'

// A single select's focusable box: a button that opens a list, named by the form label and its
// own text ("Interface All Interfaces").
export const vNamedSelect: Directive<HTMLElement, string> = {
  mounted(root, { value: labelId }) {
    const box = root.querySelector<HTMLElement>('.n-base-selection-label')
    if (!box) return
    box.id ||= `${labelId}-box`
    box.setAttribute('role', 'button')
    box.setAttribute('aria-haspopup', 'listbox')
    box.setAttribute('aria-labelledby', `${labelId} ${box.id}`)
  },
}
