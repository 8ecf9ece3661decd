import { createApp } from 'vue'
import { hostFromWindow } from './bridge'
import { createPageI18n, pickLocale } from './i18n'
import { installPalette } from './palette'
import { isDark, readStoredTheme } from './theme'
import Root from './Root.vue'
import './style.css'

installPalette()
isDark.value = readStoredTheme(localStorage)
const i18n = createPageI18n(pickLocale(navigator.language ?? ''))
// No context menu anywhere: this is an application window, not a web page.
document.addEventListener('contextmenu', (event) => event.preventDefault())

createApp(Root, { host: hostFromWindow() }).use(i18n).mount('#app')
