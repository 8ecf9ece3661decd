// What the units need from the kit's toasts and confirmation dialogs, so they can run without it.
export interface Notifier {
  info(text: string): void
  success(text: string): void
  warning(text: string): void
  error(text: string): void
}

export interface ConfirmOptions {
  title: string
  content: string
  positiveText: string
  negativeText: string
  onPositiveClick: () => void
}

export interface Confirmer {
  info(options: ConfirmOptions): void
}
