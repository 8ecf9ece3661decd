// The page-wide dark-theme flag, kept under the local storage key "theme" once the user has toggled it;
// until then it follows the desktop's light or dark preference, also when that changes.
import { ref } from 'vue'

export const THEME_KEY = 'theme'

export const isDark = ref(false)

// The stored choice, or null when the user has not chosen (or storage cannot be read).
export function readStoredTheme(storage: Pick<Storage, 'getItem'>): boolean | null {
  try {
    const stored = storage.getItem(THEME_KEY)
    if (stored === null) return null
    return stored === 'dark'
  } catch {
    return null
  }
}

type DarkListener = (event: { matches: boolean }) => void
// What the page needs of matchMedia('(prefers-color-scheme: dark)').
export interface DarkQuery {
  matches: boolean
  addEventListener(type: 'change', listener: DarkListener): void
  removeEventListener(type: 'change', listener: DarkListener): void
}
let followed: { query: DarkQuery; listener: DarkListener } | null = null

function stopFollowing() {
  followed?.query.removeEventListener('change', followed.listener)
  followed = null
}

// At load: the stored choice, else the desktop's preference, followed until the user toggles.
export function initTheme(darkQuery: DarkQuery | null, storage: Pick<Storage, 'getItem'> = localStorage) {
  stopFollowing()
  const stored = readStoredTheme(storage)
  if (stored !== null || darkQuery === null) {
    isDark.value = stored === true
    return
  }
  isDark.value = darkQuery.matches
  const listener: DarkListener = (event) => {
    isDark.value = event.matches
    applyRootClass()
  }
  darkQuery.addEventListener('change', listener)
  followed = { query: darkQuery, listener }
}

export function applyRootClass() {
  document.documentElement.classList.toggle('dark', isDark.value)
}

export function toggleTheme() {
  stopFollowing()
  isDark.value = !isDark.value
  try {
    localStorage.setItem(THEME_KEY, isDark.value ? 'dark' : 'light')
  } catch (error) {
    console.warn('Failed to store the theme:', error)
  }
  applyRootClass()
}
