// A folder handed in from outside the page (a drop on the window, a PATH at launch): the program has
// already stored it; the page shows it and says what happened, or why nothing changed.
import type { Translate } from '../i18n'
import type { Notifier } from './notifier'

export interface FolderPicked {
  path: string
  // The file that was given when `path` is its folder, else "".
  file: string
}

export interface LaunchNotice {
  event: string
  payload: unknown
}

const failureKeys: Record<string, string> = {
  PICK_NOT_LOCAL: 'pick.notLocal',
  PICK_SEVERAL: 'pick.several',
  PICK_NOT_FOUND: 'pick.notFound',
  PICK_STORE_FAILED: 'pick.storeFailed',
  PICK_UNREADABLE: 'pick.unreadable',
}

// "CODE" or "CODE:detail" as a sentence; an unknown text is shown as it came.
export function pickFailureText(code: string, t: Translate): string {
  const colon = code.indexOf(':')
  const name = colon < 0 ? code : code.slice(0, colon)
  const detail = colon < 0 ? '' : code.slice(colon + 1)
  const key = failureKeys[name]
  return key ? t(key, { detail }) : code
}

export function createFolderPicks(deps: { config: { path: string }; notify: Notifier; t: Translate }) {
  const { config, notify, t } = deps

  function picked(pick: FolderPicked) {
    config.path = pick.path
    if (pick.file) notify.info(t('pick.folderOfFile', { file: pick.file, path: pick.path }))
    else notify.success(t('pick.picked', { path: pick.path }))
  }

  function failed(code: string) {
    notify.warning(pickFailureText(String(code), t))
  }

  // What happened at launch, before the page listened.
  function replay(notices: LaunchNotice[]) {
    for (const notice of notices) {
      if (notice.event === 'folder-picked') picked(notice.payload as FolderPicked)
      if (notice.event === 'folder-pick-failed') failed(notice.payload as string)
    }
  }

  return { picked, failed, replay }
}
