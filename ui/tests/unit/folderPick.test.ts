import { describe, expect, it } from 'vitest'
import { createFolderPicks, pickFailureText } from '../../src/lib/folderPick'
import { recorder, translator } from './helpers'

function setup(locale: 'en' | 'zh-CN' = 'en') {
  const config = { path: '/old' }
  const toasts = recorder()
  return { config, toasts: toasts.toasts, picks: createFolderPicks({ config, notify: toasts.notify, t: translator(locale) }) }
}

describe('a folder handed in from outside the page', () => {
  it('takes a folder, and a file as its folder with a notice saying so', () => {
    const { config, toasts, picks } = setup()
    picks.picked({ path: '/srv/music', file: '' })
    expect(config.path).toBe('/srv/music')
    picks.picked({ path: '/srv/docs', file: '/srv/docs/a.pdf' })
    expect(config.path).toBe('/srv/docs')
    expect(toasts).toEqual([
      { kind: 'success', text: 'Sharing folder set to /srv/music' },
      { kind: 'info', text: '/srv/docs/a.pdf is a file: its folder /srv/docs is shared instead' },
    ])
  })

  it('keeps the previous folder on a refusal and says why', () => {
    const { config, toasts, picks } = setup()
    picks.failed('PICK_NOT_FOUND:/nope')
    expect(config.path).toBe('/old')
    expect(toasts).toEqual([{ kind: 'warning', text: '/nope does not exist; the folder was not changed' }])
  })

  it.each([
    ['PICK_NOT_LOCAL', 'Only a folder on this computer can be shared; the folder was not changed', '只能共享本机上的文件夹；文件夹未更改'],
    ['PICK_SEVERAL', 'Drop one folder at a time; the folder was not changed', '一次只能拖入一个文件夹；文件夹未更改'],
    ['PICK_NOT_FOUND:/a:b', '/a:b does not exist; the folder was not changed', '/a:b 不存在；文件夹未更改'],
    ['PICK_STORE_FAILED:Permission denied (os error 13)', 'The folder could not be saved: Permission denied (os error 13)', '无法保存文件夹：Permission denied (os error 13)'],
    ['something new', 'something new', 'something new'],
  ])('turns %s into a sentence in both languages', (code, english, chinese) => {
    expect(pickFailureText(code, translator('en'))).toBe(english)
    expect(pickFailureText(code, translator('zh-CN'))).toBe(chinese)
  })

  it('replays what happened at launch, in order, ignoring other notices', () => {
    const { config, toasts, picks } = setup()
    picks.replay([
      { event: 'folder-pick-failed', payload: 'PICK_SEVERAL' },
      { event: 'something-else', payload: 1 },
      { event: 'folder-picked', payload: { path: '/srv/x', file: '' } },
    ])
    expect(config.path).toBe('/srv/x')
    expect(toasts.map((toast) => toast.kind)).toEqual(['warning', 'success'])
  })
})
