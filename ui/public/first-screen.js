// Shows the first screen the build drew, in the theme and language the page is about to choose, so the window
// paints it at once; the page's script loads after that frame and replaces it with the same screen, live.
// Chooses as src/theme.ts and src/i18n do: the stored theme, else the desktop's; Chinese for a zh language.
;(() => {
  const script = document.currentScript
  const storedTheme = () => {
    try {
      return localStorage.getItem('theme')
    } catch {
      return null
    }
  }
  const stored = storedTheme()
  const dark =
    stored !== null
      ? stored === 'dark'
      : typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches
  const locale = (navigator.language ?? '').startsWith('zh') ? 'zh-CN' : 'en'
  // The copies are inert text until one is chosen: only that one becomes markup.
  const copies = document.querySelectorAll('script[type="text/x-first-screen"]')
  const copy = document.getElementById(`first-screen-${dark ? 'dark' : 'light'}-${locale}`)
  const app = document.getElementById('app')
  if (copy && app && app.childElementCount === 0) {
    document.documentElement.classList.toggle('dark', dark)
    app.innerHTML = copy.textContent
  }
  for (const each of copies) each.remove()
  // The window opens on this frame instead of waiting for the script.
  if (window.__TARVEL__) {
    document.documentElement.setAttribute('data-window-asked', '')
    window.__TARVEL__.invoke('show_window_command').catch(() => {})
  }

  let loaded = false
  const load = () => {
    if (loaded) return
    loaded = true
    const main = document.createElement('script')
    main.type = 'module'
    main.crossOrigin = ''
    main.src = script.dataset.main
    document.head.append(main)
  }
  // After the window has drawn the copy at its shown size: a frame, and the next, once it is visible. A window that
  // stays hidden draws no frames: the timer loads the script there.
  const afterTwoFrames = () => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(load)))
  if (document.visibilityState === 'visible') afterTwoFrames()
  else document.addEventListener('visibilitychange', afterTwoFrames, { once: true })
  setTimeout(load, 1000)
})()
