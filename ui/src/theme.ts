// The page-wide dark-theme flag, kept under the local storage key "theme".
import { ref } from 'vue'

export const THEME_KEY = 'theme'

export const isDark = ref(false)

export function readStoredTheme(storage: Pick<Storage, 'getItem'>): boolean {
  try {
    return storage.getItem(THEME_KEY) === 'dark'
  } catch {
    return false
  }
}

export function applyRootClass() {
  document.documentElement.classList.toggle('dark', isDark.value)
}

export function toggleTheme() {
  isDark.value = !isDark.value
  try {
    localStorage.setItem(THEME_KEY, isDark.value ? 'dark' : 'light')
  } catch (error) {
    console.warn('Failed to store the theme:', error)
  }
  applyRootClass()
}
