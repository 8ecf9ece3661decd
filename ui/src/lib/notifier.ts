// What the units need from the kit's toasts and confirmation dialogs, so they can run without it.
export interface ToastAction {
  label: string
  run: () => void
}

export interface Notifier {
  info(text: string): void
  success(text: string): void
  warning(text: string): void
  error(text: string): void
  // An error toast with one button, kept on screen longer so the button can be reached.
  errorWithAction(text: string, action: ToastAction): void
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

// Toasts vanish after a few seconds; error toasts also go to the log so they can be read later.
export function withLoggedErrors(notify: Notifier, addLog: (line: string) => void): Notifier {
  return {
    ...notify,
    error: (text) => {
      addLog(text)
      notify.error(text)
    },
    errorWithAction: (text, action) => {
      addLog(text)
      notify.errorWithAction(text, action)
    },
  }
}
