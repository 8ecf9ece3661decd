// Every colour of the page, once: the style sheet's variables and the kit's overrides both come
// from here. Text colours keep at least 4.5:1 against the surfaces they are drawn on.
import type { GlobalThemeOverrides } from 'naive-ui'

export type Palette = Record<string, string>

// The desktop's own face first: the one its shell names (--font-desktop), else the engine's idea of
// it. Every family the engine cannot find costs a font lookup for each size and weight the page
// draws with, which showed as a sixth of the time to the first paint; the CJK faces follow for
// Chinese text, whose fallback left to the system may not fit its line box.
export const uiFonts =
  "var(--font-desktop, system-ui), 'Noto Sans CJK SC', 'Source Han Sans SC', 'Microsoft YaHei', 'PingFang SC', sans-serif"

const shared: Palette = {
  'transition-speed': '.2s',
  'font-ui': uiFonts,
  // The log box is a terminal in both themes.
  'log-bg': '#0f172a',
  'log-text': '#e2e8f0',
  'log-error': '#f87171',
  'log-warn': '#fbbf24',
  'log-info': '#38bdf8',
  'log-success': '#34d399',
  'log-empty': '#94a3b8',
  'log-prompt': '#818cf8',
  'log-cursor': '#34d399',
  'log-cursor-glow': 'rgba(52, 211, 153, .6)',
  'card-border-hover': '#4f46e526',
  'url-item-border-hover': '#4f46e51a',
  'url-item-border-recommended': '#4f46e533',
  // The full-screen code is dark on white in both themes: phones read that best.
  'qr-sheet-bg': '#ffffff',
  'qr-sheet-text': '#0f172a',
  'qr-sheet-hint': '#475569',
  'header-shadow': '0 4px 12px #00000008',
  'focus-ring': '0 0 0 2px var(--bg-card), 0 0 0 4px var(--primary-color)',
}

export const light: Palette = {
  ...shared,
  // A shade darker than the kit's blue, and darker again under the mouse: blue text on its own
  // faint tint must still read.
  'primary-color': '#1d4ed8',
  'primary-hover': '#1e40af',
  'primary-pressed': '#1e3a8a',
  'primary-suppl': 'rgba(37, 99, 235, .08)',
  'primary-light': 'rgba(37, 99, 235, .05)',
  // The kit's green, red and amber darkened until their texts read on white.
  'success-color': '#047857',
  'success-hover': '#059669',
  'success-pressed': '#065f46',
  'success-suppl': 'rgba(16, 185, 129, .08)',
  'error-color': '#be123c',
  'error-hover': '#e11d48',
  'error-pressed': '#9f1239',
  'error-suppl': 'rgba(244, 63, 94, .08)',
  'warning-color': '#b45309',
  'warning-hover': '#d97706',
  'warning-pressed': '#92400e',
  // A warning tag's text over its own tint: the warning colour itself reads at 4:1 there.
  'warning-tag-text': '#92400e',
  'start-shadow': '0 4px 10px #10b9811f',
  'stop-shadow': '0 4px 10px #f43f5e1f',
  'bg-app': '#fafafa',
  'bg-card': '#ffffff',
  'bg-glass': 'rgba(255, 255, 255, .8)',
  'border-color': '#e2e8f0',
  'text-main': '#0f172a',
  'text-muted': '#475569',
  'text-hint': '#5b6b82',
  placeholder: '#64748b',
  'bg-pill': '#f1f5f9',
  'bg-pill-hover': '#e2e8f0',
  'text-pill': '#334155',
  'dot-pill': '#94a3b8',
  'pill-active-bg': 'rgba(37, 99, 235, .06)',
  'pill-active-bg-hover': 'rgba(37, 99, 235, .1)',
  'pill-active-border': 'rgba(37, 99, 235, .25)',
  'pill-active-text': '#2563eb',
  'pill-active-dot-ring': 'rgba(37, 99, 235, .15)',
  'bg-section-title': 'rgba(37, 99, 235, .06)',
  'bg-url-item': '#f8fafc',
  'bg-url-item-hover': 'rgba(37, 99, 235, .05)',
  'bg-qr': '#fafafa',
  'icon-box-shadow': '0 4px 12px #2563eb1a',
  // No blur on the resting panels: drawn without the GPU, a blurred shadow is a blur of the whole
  // panel, which took three quarters of the first frame for the log panel alone.
  'shadow-sm': '0 1px 0 0 rgba(0, 0, 0, .05)',
  'shadow-md': '0 4px 6px -1px rgba(0, 0, 0, .05), 0 2px 4px -1px rgba(0, 0, 0, .03)',
  'shadow-lg': '0 10px 15px -3px rgba(0, 0, 0, .05), 0 4px 6px -2px rgba(0, 0, 0, .03)',
}

export const dark: Palette = {
  ...shared,
  // Lighter than the kit's blue so that links and text buttons read on the dark cards.
  'primary-color': '#60a5fa',
  'primary-hover': '#93c5fd',
  'primary-pressed': '#3b82f6',
  'primary-suppl': 'rgba(59, 130, 246, .15)',
  'primary-light': 'rgba(59, 130, 246, .1)',
  'success-color': '#10b981',
  'success-hover': '#34d399',
  'success-pressed': '#059669',
  'success-suppl': 'rgba(16, 185, 129, .15)',
  'error-color': '#f43f5e',
  'error-hover': '#fda4af',
  'error-pressed': '#e11d48',
  'error-suppl': 'rgba(244, 63, 94, .15)',
  'warning-color': '#f59e0b',
  'warning-hover': '#fbbf24',
  'warning-pressed': '#d97706',
  'warning-tag-text': '#f59e0b',
  'start-shadow': '0 4px 10px #10b9811f',
  'stop-shadow': '0 4px 10px #f43f5e1f',
  'bg-app': '#080c14',
  'bg-card': '#0f172a',
  'bg-glass': 'rgba(15, 23, 42, .8)',
  'border-color': '#1e293b',
  'text-main': '#f8fafc',
  'text-muted': '#94a3b8',
  'text-hint': '#94a3b8',
  placeholder: '#94a3b8',
  'bg-pill': '#1e293b',
  'bg-pill-hover': '#334155',
  'text-pill': '#cbd5e1',
  'dot-pill': '#64748b',
  'pill-active-bg': 'rgba(59, 130, 246, .1)',
  'pill-active-bg-hover': 'rgba(59, 130, 246, .15)',
  'pill-active-border': 'rgba(59, 130, 246, .3)',
  'pill-active-text': '#60a5fa',
  'pill-active-dot-ring': 'rgba(59, 130, 246, .15)',
  'bg-section-title': 'rgba(59, 130, 246, .08)',
  'bg-url-item': '#1e293b',
  'bg-url-item-hover': 'rgba(59, 130, 246, .12)',
  'bg-qr': '#1e293b',
  'folder-button-bg': 'rgba(56, 189, 248, .15)',
  'folder-button-border': 'rgba(56, 189, 248, .3)',
  'folder-button-text': '#38bdf8',
  'pid-tag-bg': 'rgba(16, 185, 129, .15)',
  'pid-tag-border': 'rgba(16, 185, 129, .3)',
  'pid-tag-text': '#34d399',
  'qr-dim': '.85',
  'icon-box-shadow': '0 4px 12px #3b82f626',
  'shadow-sm': '0 1px 0 0 rgba(0, 0, 0, .2)',
  'shadow-md': '0 4px 6px -1px rgba(0, 0, 0, .3), 0 2px 4px -1px rgba(0, 0, 0, .2)',
  'shadow-lg': '0 10px 15px -3px rgba(0, 0, 0, .4), 0 4px 6px -2px rgba(0, 0, 0, .3)',
}

function declarations(palette: Palette): string {
  return Object.entries(palette)
    .map(([name, value]) => `--${name}: ${value};`)
    .join(' ')
}

// The variables as a style sheet: light on the root, dark while the root has the class `dark`.
export function paletteCss(): string {
  return `:root { ${declarations(light)} }\n:root.dark { ${declarations(dark)} }\n`
}

export function installPalette(doc: Document = document) {
  const sheet = doc.createElement('style')
  sheet.id = 'palette'
  sheet.textContent = paletteCss()
  doc.head.prepend(sheet)
}

function kitOverrides(p: Palette): GlobalThemeOverrides {
  return {
    common: {
      fontFamily: uiFonts,
      primaryColor: p['primary-color'],
      primaryColorHover: p['primary-hover'],
      primaryColorPressed: p['primary-pressed'],
      primaryColorSuppl: p['primary-suppl'],
      successColor: p['success-color'],
      successColorHover: p['success-hover'],
      successColorPressed: p['success-pressed'],
      successColorSuppl: p['success-suppl'],
      errorColor: p['error-color'],
      errorColorHover: p['error-hover'],
      errorColorPressed: p['error-pressed'],
      errorColorSuppl: p['error-suppl'],
      warningColor: p['warning-color'],
      warningColorHover: p['warning-hover'],
      warningColorPressed: p['warning-pressed'],
      placeholderColor: p.placeholder,
      textColor3: p['text-muted'],
      borderRadius: '10px',
    },
    Card: { borderRadius: '12px' },
    Tag: { textColorWarning: p['warning-tag-text'] },
    Button: { borderRadiusMedium: '8px', borderRadiusSmall: '6px', borderRadiusTiny: '4px' },
    Input: { borderRadius: '8px' },
    InternalSelection: { borderRadius: '8px' },
  }
}

export const lightOverrides = kitOverrides(light)
export const darkOverrides = kitOverrides(dark)
