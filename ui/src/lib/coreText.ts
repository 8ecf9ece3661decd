// The core answers in its own fixed texts; the page shows them in the user's language. Each rule
// matches one text the core can produce and names its catalogue key (under `core.`) and the
// parameters it carries. A text no rule knows is shown as it came, after the error codes' table.
import type { Translate } from '../i18n'
import { mapUpdateError } from './updateText'

interface Rule {
  key: string
  pattern: RegExp
}

// Named groups become the message's placeholders; those in NESTED may hold a core text of their own.
const RULES: Rule[] = [
  { key: 'alreadyStarting', pattern: /^服务正在启动中，请稍候$/ },
  { key: 'engineMissing', pattern: /^引擎未安装，请先下载$/ },
  {
    key: 'startFailed',
    pattern: /^tarvel 启动失败 \(exit code: (?<code>-?\d+)\)\n命令: (?<command>.*)\n请查看日志获取详细信息$/s,
  },
  { key: 'engineExited', pattern: /^tarvel 已退出 \(exit code: (?<code>-?\d+)\)$/ },
  { key: 'portZero', pattern: /^端口号不能为 0$/ },
  { key: 'pathEmpty', pattern: /^请选择要分享的文件夹路径$/ },
  { key: 'pathMissing', pattern: /^路径不存在: (?<path>.*)$/s },
  { key: 'pathNotFolder', pattern: /^路径不是文件夹: (?<path>.*)$/s },
  { key: 'credentialsPair', pattern: /^用户名和密码必须同时填写或同时留空$/ },
  { key: 'badColorScheme', pattern: /^无效的配色方案: (?<scheme>.*)$/s },
  { key: 'badInterface', pattern: /^无效的网络接口: (?<address>.*)（允许: 0\.0\.0\.0, ::, 127\.0\.0\.1 或合法 IP 地址）$/s },
  { key: 'badTitle', pattern: /^网页标题不能包含 HTML 特殊字符 \((?<chars>< > &)\)$/ },
  { key: 'mkdirNeedsUpload', pattern: /^创建目录功能需要先开启上传功能$/ },
  { key: 'usernameColon', pattern: /^用户名不能包含冒号 \(:\)$/ },
  { key: 'startCancelled', pattern: /^启动已被停止操作取消$/ },
  { key: 'notRegularFile', pattern: /^不是普通文件（(?<kind>文件夹|命名管道|套接字|设备|管道|特殊文件)）: (?<path>.*)$/s },
  { key: 'engineRunning', pattern: /^服务正在运行中，请先停止服务再更新引擎$/ },
  { key: 'mirrorSlash', pattern: /^镜像代理地址必须以 "\/" 结尾，例如：https:\/\/mirror\.example\.com\/$/ },
  { key: 'noMatchingAsset', pattern: /^No matching binary found$/ },
  { key: 'engineIntegrity', pattern: /^引擎文件校验失败：下载内容与发布的 SHA-256 摘要不一致$/ },
  { key: 'releaseFetchFailed', pattern: /^获取版本失败: (?<detail>.*)$/s },
  { key: 'engineDownloadHttp', pattern: /^下载引擎失败: HTTP (?<status>.*)$/s },
  { key: 'alreadyLatest', pattern: /^已是最新版本 \(v(?<version>[^)]*)\)$/ },
  // Before the rules of one attempt, which would take the pair's first part for a host.
  { key: 'bothFailed', pattern: /^直连失败：(?<direct>.*?)；镜像失败：(?<mirror>.*)$/s },
  { key: 'hostUnresolved', pattern: /^找不到服务器 (?<host>.+)（域名无法解析）$/s },
  { key: 'hostUnreachable', pattern: /^无法连接 (?<host>.+)（连接被拒绝或网络不通）$/s },
  { key: 'hostTimedOut', pattern: /^连接 (?<host>.+) 超时$/s },
  { key: 'secureConnectionFailed', pattern: /^与 (?<host>.+?) 的安全连接失败：(?<detail>.*)$/s },
  { key: 'cutShort', pattern: /^(?<host>.+) 在传完之前断开了连接$/s },
  { key: 'hostAnsweredStatus', pattern: /^(?<host>[^\s：；]+) 返回了 HTTP (?<status>.+)$/s },
  { key: 'downloadTooSlow', pattern: /^下载过慢：(?<seconds>\d+) 秒内平均每秒不足 (?<rate>\d+) 字节，已停止$/ },
  { key: 'downloadCancelled', pattern: /^下载已取消$/ },
  {
    key: 'engineIncomplete',
    pattern: /^下载的引擎不完整：收到 (?<received>\d+) 字节，发布的大小为 (?<size>\d+) 字节，已保留原引擎$/,
  },
  { key: 'engineDownloadLeftOut', pattern: /^此版本不含引擎下载：请安装发行版提供的引擎，或使用本机上的引擎文件$/ },
  { key: 'selfUpdateLeftOut', pattern: /^此版本不含自动更新：请通过安装本程序的软件源更新$/ },
  { key: 'engineFileNotAProgram', pattern: /^(?<path>.*) 不是可执行的普通文件，未替换引擎$/s },
  { key: 'engineFileNotTheEngine', pattern: /^(?<path>.*) 没有像 tarvel 引擎那样回答 --version，未替换引擎$/s },
  { key: 'passwordUnreadable', pattern: /^无法解密已保存的密码（(?<reason>.*)），请重新输入密码$/s },
  { key: 'configTooLarge', pattern: /^配置文件过大（超过 (?<limit>\d+) 字节）: (?<path>.*)$/s },
  { key: 'keyFolderMissing', pattern: /^找不到存放密码密钥的用户数据文件夹: (?<detail>.*)$/s },
  { key: 'configTooLargeToSave', pattern: /^配置过大（超过 (?<limit>\d+) 字节），未保存$/ },
  { key: 'configFolderIsFile', pattern: /^配置文件夹不是文件夹: (?<path>.*)$/s },
  { key: 'brokenNotKept', pattern: /^无法保留读不出的配置文件 (?<path>.*?)，未保存: (?<detail>.*)$/s },
  { key: 'noFreePort', pattern: /^从端口 (?<port>\d+) 起找不到可用的端口$/ },
  { key: 'keyFileDamaged', pattern: /^密钥文件已损坏: (?<path>.*)$/s },
  { key: 'sodiumInit', pattern: /^libsodium 无法初始化$/ },
  { key: 'notSealed', pattern: /^不是加密的内容$/ },
  { key: 'sealedDamaged', pattern: /^内容已损坏$/ },
  { key: 'keyMissing', pattern: /^本机没有解密所需的密钥$/ },
  { key: 'keyMismatch', pattern: /^密钥不符或内容已损坏$/ },
  { key: 'poisonedLock', pattern: /^poisoned lock: another task failed inside$/ },
  { key: 'pkexecMissing', pattern: /^找不到 pkexec，请在终端运行：(?<command>.*)$/s },
  { key: 'pkexecFailed', pattern: /^无法启动 pkexec：(?<detail>.*)，请在终端运行：(?<command>.*)$/s },
  { key: 'firewallNotAuthorised', pattern: /^未获授权，防火墙规则未添加；也可在终端运行：(?<command>.*)$/s },
  { key: 'firewallRuleFailed', pattern: /^添加防火墙规则失败 \(exit code: (?<code>-?\d+)\)，请在终端运行：(?<command>.*)$/s },
  { key: 'firewallNoAnswer', pattern: /^防火墙没有回应，规则未添加；也可在终端运行：(?<command>.*)$/s },
  { key: 'firewallCallFailed', pattern: /^添加防火墙规则失败：(?<detail>.*)，请在终端运行：(?<command>.*)$/s },
  { key: 'notRunning', pattern: /^服务未运行$/ },
  { key: 'firewalldUnknown', pattern: /^无法确认 firewalld 是否放行端口 (?<port>\d+)：(?<detail>.*)$/s },
  { key: 'firewalldSilent', pattern: /^firewalld 没有在 1 秒内回应$/ },
  { key: 'mdnsFailed', pattern: /^无法发布局域网名称：(?<detail>.*)$/s },
  { key: 'notReceived', pattern: /^不是本次共享收到的文件: (?<path>.*)$/s },
  { key: 'receivedGone', pattern: /^文件已不在共享文件夹中: (?<path>.*)$/s },
  { key: 'wouldRun', pattern: /^不打开可能会运行的文件，请在文件夹中查看: (?<name>.*)$/s },
  {
    key: 'watchTooLarge',
    pattern: /^共享文件夹太大，无法全部监视：已监视 (?<watched>\d+) 个文件夹，(?<unwatched>\d+) 个未监视（已达系统的监视数上限）$/,
  },
  { key: 'watchFailed', pattern: /^无法监视共享文件夹，收到的文件不会列出：(?<detail>.*)$/s },
  {
    key: 'jobFailed',
    pattern: /^(?<step>CreateJobObjectW|SetInformationJobObject|AssignProcessToJobObject) failed: (?<detail>.*)$/s,
  },
]

const NESTED = ['detail', 'reason', 'direct', 'mirror']

// What the core calls an entry that is not a regular file, by catalogue key under `core.fileKinds.`.
const FILE_KINDS: Record<string, string> = {
  文件夹: 'folder',
  命名管道: 'fifo',
  套接字: 'socket',
  设备: 'device',
  管道: 'pipe',
  特殊文件: 'special',
}

export interface CoreText {
  key: string
  params: Record<string, string>
}

// Which core text this is, with its parameters, or null for a text the table does not know.
export function parseCoreText(text: string): CoreText | null {
  for (const { key, pattern } of RULES) {
    const found = pattern.exec(text)
    if (found) return { key, params: { ...found.groups } }
  }
  return null
}

// The core's text in the page's language; error codes become sentences; anything else is unchanged.
export function translateCoreText(text: string, t: Translate): string {
  const parsed = parseCoreText(text)
  if (!parsed) return mapUpdateError(text, t, (detail) => translateCoreText(detail, t))
  const params = { ...parsed.params }
  for (const name of NESTED) {
    const nested = params[name]
    if (nested !== undefined) params[name] = translateCoreText(nested, t)
  }
  const kind = params.kind !== undefined ? FILE_KINDS[params.kind] : undefined
  if (kind) params.kind = t(`core.fileKinds.${kind}`)
  return t(`core.${parsed.key}`, params)
}

// What a start failure's toast says: a short sentence; the full text with the command line goes to the log.
export function startFailureSummary(text: string, t: Translate): string {
  const parsed = parseCoreText(text)
  if (parsed?.key === 'startFailed') return t('messages.engineCouldNotStart', { code: parsed.params.code })
  return t('messages.startFailed', { error: translateCoreText(text, t) })
}

// The exit code in the core's line about an engine that ended by itself, or null for any other line.
export function engineExitCode(line: string): string | null {
  const parsed = parseCoreText(line)
  return parsed?.key === 'engineExited' ? (parsed.params.code ?? null) : null
}

// Whether an engine output line says its listening address is taken (Linux, Windows and the plain words).
export function saysAddressInUse(line: string): boolean {
  return /address already in use|addrinuse|os error (98|10048)\b/i.test(line)
}
