import { describe, expect, it } from 'vitest'
import { engineExitCode, saysAddressInUse, startFailureSummary, translateCoreText } from '../../src/lib/coreText'
import { translator } from './helpers'

const en = translator('en')
const zh = translator('zh-CN')

// Every text the core can produce, with sample parameters, and how an English page shows it.
// The Chinese page shows the core's own text, so each sample must come back unchanged there.
const CORE_TEXTS: Array<[string, string]> = [
  ['服务正在启动中，请稍候', 'The service is starting, please wait'],
  ['引擎未安装，请先下载', 'The engine is not installed, download it first'],
  [
    'tarvel 启动失败 (exit code: -1)\n命令: /opt/t/tarvel "/srv/my share" -p 8080 -a "u:***" -v\n请查看日志获取详细信息',
    'tarvel failed to start (exit code: -1)\nCommand: /opt/t/tarvel "/srv/my share" -p 8080 -a "u:***" -v\nSee the log for details',
  ],
  ['tarvel 已退出 (exit code: 3)', 'tarvel exited (exit code: 3)'],
  ['端口号不能为 0', 'The port cannot be 0'],
  ['请选择要分享的文件夹路径', 'Please select the folder to share'],
  ['路径不存在: /srv/gone: {x}', 'The path does not exist: /srv/gone: {x}'],
  ['路径不是文件夹: /etc/hosts', 'The path is not a folder: /etc/hosts'],
  ['用户名和密码必须同时填写或同时留空', 'Fill in both the username and the password, or leave both empty'],
  ['无效的配色方案: neon', 'Invalid color scheme: neon'],
  [
    '无效的网络接口: 10.0.0.300（允许: 0.0.0.0, ::, 127.0.0.1 或合法 IP 地址）',
    'Invalid network interface: 10.0.0.300 (allowed: 0.0.0.0, ::, 127.0.0.1 or a valid IP address)',
  ],
  ['网页标题不能包含 HTML 特殊字符 (< > &)', 'The page title cannot contain HTML special characters (< > &)'],
  ['创建目录功能需要先开启上传功能', 'Create Directory needs Upload turned on'],
  ['用户名不能包含冒号 (:)', 'The username cannot contain a colon (:)'],
  ['启动已被停止操作取消', 'The start was cancelled by Stop'],
  ['不是普通文件（命名管道）: /home/a/.config/tarvel-gui/config.json', 'Not a regular file (a named pipe): /home/a/.config/tarvel-gui/config.json'],
  ['不是普通文件（文件夹）: /k/secret.key', 'Not a regular file (a folder): /k/secret.key'],
  ['无法解密已保存的密码（不是普通文件（套接字）: /k/secret.key），请重新输入密码', 'The saved password could not be decrypted (Not a regular file (a socket): /k/secret.key); please enter it again'],
  ['服务正在运行中，请先停止服务再更新引擎', 'The service is running; stop it before updating the engine'],
  [
    '镜像代理地址必须以 "/" 结尾，例如：https://mirror.example.com/',
    'The mirror proxy address must end with "/", for example https://mirror.example.com/',
  ],
  ['引擎文件校验失败：下载内容与发布的 SHA-256 摘要不一致', "Engine file check failed: the download does not match the release's SHA-256 digest"],
  ['获取版本失败: HTTP 403 Forbidden', 'Could not get the latest version: HTTP 403 Forbidden'],
  ['下载引擎失败: HTTP 502 Bad Gateway', 'Engine download failed: HTTP 502 Bad Gateway'],
  ['已是最新版本 (v1.4.0)', 'Already the latest version (v1.4.0)'],
  ['配置文件过大（超过 1048576 字节）: /home/a/.config/tarvel-gui/config.json', 'The options file is too large (over 1048576 bytes): /home/a/.config/tarvel-gui/config.json'],
  ['找不到存放密码密钥的用户数据文件夹: No home', 'The user data folder for the password key was not found: No home'],
  ['配置过大（超过 1048576 字节），未保存', 'The options are too large (over 1048576 bytes) and were not saved'],
  ['配置文件夹不是文件夹: /home/a/.config/tarvel-gui', 'The options folder is a file: /home/a/.config/tarvel-gui'],
  [
    '无法保留读不出的配置文件 /c/config.json，未保存: Permission denied (os error 13)',
    'The unreadable options file /c/config.json could not be kept, so nothing was saved: Permission denied (os error 13)',
  ],
  ['从端口 65000 起找不到可用的端口', 'No free port from 65000 upward'],
  ['密钥文件已损坏: /k/secret.key', 'The key file is damaged: /k/secret.key'],
  ['libsodium 无法初始化', 'libsodium could not be initialised'],
  ['找不到 pkexec，请在终端运行：sudo ufw allow 8080/tcp', 'pkexec was not found; run this in a terminal: sudo ufw allow 8080/tcp'],
  ['未获授权，防火墙规则未添加；也可在终端运行：sudo ufw allow 9000/tcp', 'Not authorised, the firewall rule was not added; you can also run in a terminal: sudo ufw allow 9000/tcp'],
  ['添加防火墙规则失败 (exit code: 1)，请在终端运行：sudo ufw allow 9000/tcp', 'Adding the firewall rule failed (exit code: 1); run this in a terminal: sudo ufw allow 9000/tcp'],
  ['防火墙没有回应，规则未添加；也可在终端运行：sudo firewall-cmd --add-port=9000/tcp', 'The firewall did not answer, the rule was not added; you can also run in a terminal: sudo firewall-cmd --add-port=9000/tcp'],
  [
    '添加防火墙规则失败：INVALID_ZONE: home，请在终端运行：sudo firewall-cmd --zone=home --add-port=9000/tcp',
    'Adding the firewall rule failed (INVALID_ZONE: home); run this in a terminal: sudo firewall-cmd --zone=home --add-port=9000/tcp',
  ],
  ['服务未运行', 'The service is not running'],
  ['无法确认 firewalld 是否放行端口 8080：firewalld 没有在 1 秒内回应', 'Could not tell whether firewalld lets port 8080 through: firewalld did not answer within 1 second'],
  ['无法发布局域网名称：Not permitted', 'The local name was not announced: Not permitted'],
  ['poisoned lock: another task failed inside', 'poisoned lock: another task failed inside'],
  ['不是本次共享收到的文件: ../etc/passwd', 'Not a file received during this share: ../etc/passwd'],
  ['文件已不在共享文件夹中: photos/b.jpg', 'The file is no longer in the shared folder: photos/b.jpg'],
  ['不打开可能会运行的文件，请在文件夹中查看: setup.desktop', 'Not opened, as it could run as a program; use Show in folder to look at it: setup.desktop'],
  [
    '共享文件夹太大，无法全部监视：已监视 8192 个文件夹，1809 个未监视（已达系统的监视数上限）',
    "The shared folder is too large to watch whole: 8192 folders are watched, 1809 are not (the system's limit on watches was reached)",
  ],
  ['无法监视共享文件夹，收到的文件不会列出：Permission denied (os error 13)', 'The shared folder cannot be watched, received files will not be listed: Permission denied (os error 13)'],
  ['AssignProcessToJobObject failed: Operation not permitted (os error 1)', 'Could not tie the engine to the program (AssignProcessToJobObject): Operation not permitted (os error 1)'],
  // A core text inside another one's detail is translated too.
  ['无法解密已保存的密码（本机没有解密所需的密钥），请重新输入密码', 'The saved password could not be decrypted (this computer does not have the key to decrypt it); please enter it again'],
  ['无法解密已保存的密码（密钥不符或内容已损坏），请重新输入密码', 'The saved password could not be decrypted (the key does not match or the content is damaged); please enter it again'],
  ['无法解密已保存的密码（内容已损坏），请重新输入密码', 'The saved password could not be decrypted (the content is damaged); please enter it again'],
  ['无法解密已保存的密码（不是加密的内容），请重新输入密码', 'The saved password could not be decrypted (the content is not encrypted); please enter it again'],
  // Why a download did not happen, as the download client says it.
  ['找不到服务器 api.github.com（域名无法解析）', 'Could not reach api.github.com: the name does not resolve (no network, or no name service)'],
  ['无法连接 127.0.0.1:9（连接被拒绝或网络不通）', 'Could not reach 127.0.0.1:9: the connection was refused or the network is down'],
  ['连接 api.github.com 超时', 'Connecting to api.github.com timed out'],
  ['与 mirror.test 的安全连接失败：SSL certificate problem', 'The secure connection to mirror.test failed: SSL certificate problem'],
  ['github.com 在传完之前断开了连接', 'github.com closed the connection before the download was complete'],
  ['api.github.com 返回了 HTTP 403 Forbidden', 'api.github.com answered HTTP 403 Forbidden'],
  ['下载过慢：30 秒内平均每秒不足 1024 字节，已停止', 'The download was too slow (less than 1024 bytes a second over 30 s) and was stopped'],
  ['下载已取消', 'Download cancelled'],
  ['下载的引擎不完整：收到 10 字节，发布的大小为 20 字节，已保留原引擎', 'The downloaded engine is incomplete (10 of the 20 bytes published); the old engine was kept'],
  ['/tmp/x 不是可执行的普通文件，未替换引擎', '/tmp/x is not an executable file; the engine was not replaced'],
  ['/tmp/x 没有像 tarvel 引擎那样回答 --version，未替换引擎', '/tmp/x does not answer --version as the tarvel engine does; the engine was not replaced'],
  ['直连失败：连接 a.test 超时；镜像失败：获取版本失败: API rate limit exceeded', 'directly: Connecting to a.test timed out; through the mirror: Could not get the latest version: API rate limit exceeded'],
]

describe('core texts in the page language', () => {
  it.each(CORE_TEXTS)('%j reads in English as %j', (text, english) => {
    expect(translateCoreText(text, en)).toBe(english)
  })

  // The two English texts from the core's lower layers are the only ones the Chinese page rewords.
  const chineseOriginals = CORE_TEXTS.filter(([text]) => !/^(poisoned|AssignProcess)/.test(text))
  it.each(chineseOriginals)('%j stays the same in Chinese', (text) => {
    expect(translateCoreText(text, zh)).toBe(text)
  })

  it.each([
    ['No matching binary found', 'The latest release has no engine for this platform', '最新版本中没有适合本平台的引擎'],
    ['PROXY_NOT_CONFIGURED', 'The direct download failed and no mirror is set', '直连下载失败，且未设置镜像'],
    // With no mirror the direct cause is told, never a mirror's; with one, both.
    [
      'PROXY_NOT_CONFIGURED:找不到服务器 api.github.com（域名无法解析）',
      'Could not reach api.github.com: the name does not resolve (no network, or no name service) (no mirror is set)',
      '找不到服务器 api.github.com（域名无法解析）（未设置镜像）',
    ],
    [
      'PROXY_FAILED:直连失败：连接 api.github.com 超时；镜像失败：无法连接 m.test（连接被拒绝或网络不通）',
      'Failed directly and through the mirror: directly: Connecting to api.github.com timed out; through the mirror: Could not reach m.test: the connection was refused or the network is down',
      '直连和镜像均失败: 直连失败：连接 api.github.com 超时；镜像失败：无法连接 m.test（连接被拒绝或网络不通）',
    ],
    [
      'DOWNLOAD_CHUNK_FAILED:下载过慢：30 秒内平均每秒不足 1024 字节，已停止',
      'Failed to read download data: The download was too slow (less than 1024 bytes a second over 30 s) and was stopped',
      '下载数据读取失败: 下载过慢：30 秒内平均每秒不足 1024 字节，已停止',
    ],
  ])('%j becomes a sentence in both languages', (text, english, chinese) => {
    expect(translateCoreText(text, en)).toBe(english)
    expect(translateCoreText(text, zh)).toBe(chinese)
  })

  it.each([
    'Address already in use (os error 98)',
    'missing field `path` at line 1 column 31',
    '服务正在启动中',
    '引擎未安装，请先下载 ',
    'tarvel 启动失败 (exit code: x)\n命令: a\n请查看日志获取详细信息',
    '',
  ])('leaves %j unchanged', (text) => {
    expect(translateCoreText(text, en)).toBe(text)
  })
})

describe('start failure toast', () => {
  it('is one short line for an engine that ended, without the command', () => {
    const text = 'tarvel 启动失败 (exit code: 2)\n命令: /opt/tarvel /srv -p 8080 -v\n请查看日志获取详细信息'
    expect(startFailureSummary(text, en)).toBe('The engine could not start (exit code 2)')
    expect(startFailureSummary(text, zh)).toBe('引擎未能启动（退出码 2）')
  })

  it('is the translated refusal otherwise', () => {
    expect(startFailureSummary('端口号不能为 0', en)).toBe('Start failed: The port cannot be 0')
  })
})

describe('engine lines', () => {
  it.each([
    ['tarvel 已退出 (exit code: 3)', '3'],
    ['tarvel 已退出 (exit code: -9)', '-9'],
    ['tarvel 已退出 (exit code: 3) later', null],
    ['[INFO] tarvel 已退出 (exit code: 3)', null],
  ])('%j carries exit code %j', (line, code) => {
    expect(engineExitCode(line)).toBe(code)
  })

  it.each([
    ['error: cannot listen on 0.0.0.0:8080: Address already in use (os error 98)', true],
    ['Error: Os { code: 10048, kind: AddrInUse, message: "..." }', true],
    ['bind failed (os error 10048)', true],
    ['listening on http://0.0.0.0:8080 (os error 980 is not it)', false],
    ['Serving /srv at port 98', false],
  ])('%j says the address is taken: %s', (line, taken) => {
    expect(saysAddressInUse(line)).toBe(taken)
  })
})
