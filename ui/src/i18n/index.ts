// The page's two catalogues and its one lookup. The catalogues arrive compiled by the build.
import { createI18n } from 'vue-i18n'
import en from './locales/en.json'
import zhCN from './locales/zh-CN.json'

export type Locale = 'en' | 'zh-CN'
export type Translate = (key: string, values?: Record<string, unknown>) => string

export function pickLocale(language: string): Locale {
  return language.startsWith('zh') ? 'zh-CN' : 'en'
}

export function createPageI18n(locale: Locale) {
  return createI18n({
    legacy: false,
    locale,
    fallbackLocale: 'en',
    messages: { en, 'zh-CN': zhCN },
    missingWarn: false,
    fallbackWarn: false,
  })
}

export function translatorOf(i18n: ReturnType<typeof createPageI18n>): Translate {
  const { t } = i18n.global
  return (key, values) => (values ? t(key, values) : t(key))
}
