import { createApp } from 'vue'
import { hostFromWindow } from './bridge'
import { createPageI18n, pickLocale } from './i18n'
import { installPalette } from './palette'
import { initTheme } from './theme'
import Root from './Root.vue'
import './style.css'

installPalette()
initTheme(typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null)
const i18n = createPageI18n(pickLocale(navigator.language ?? ''))
// No context menu anywhere: this is an application window, not a web page.
document.addEventListener('contextmenu', (event) => event.preventDefault())

createApp(Root, { host: hostFromWindow() }).use(i18n).mount('#app')
