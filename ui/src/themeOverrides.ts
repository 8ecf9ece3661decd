// The program's blue, green and red and its corner radii, laid over the kit's two themes.
import type { GlobalThemeOverrides } from 'naive-ui'

const radii = {
  Card: { borderRadius: '12px' },
  Button: { borderRadiusMedium: '8px', borderRadiusSmall: '6px', borderRadiusTiny: '4px' },
  Input: { borderRadius: '8px' },
  InternalSelection: { borderRadius: '8px' },
}

const signal = {
  successColor: '#10b981',
  successColorHover: '#34d399',
  successColorPressed: '#059669',
  errorColor: '#f43f5e',
  errorColorHover: '#fda4af',
  errorColorPressed: '#e11d48',
  borderRadius: '10px',
}

export const lightOverrides: GlobalThemeOverrides = {
  common: {
    ...signal,
    primaryColor: '#2563eb',
    primaryColorHover: '#3b82f6',
    primaryColorPressed: '#1d4ed8',
    primaryColorSuppl: 'rgba(37, 99, 235, 0.08)',
    successColorSuppl: 'rgba(16, 185, 129, 0.08)',
    errorColorSuppl: 'rgba(244, 63, 94, 0.08)',
  },
  ...radii,
}

export const darkOverrides: GlobalThemeOverrides = {
  common: {
    ...signal,
    primaryColor: '#3b82f6',
    primaryColorHover: '#60a5fa',
    primaryColorPressed: '#2563eb',
    primaryColorSuppl: 'rgba(59, 130, 246, 0.15)',
    successColorSuppl: 'rgba(16, 185, 129, 0.15)',
    errorColorSuppl: 'rgba(244, 63, 94, 0.15)',
  },
  ...radii,
}
