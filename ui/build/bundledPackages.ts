// Lists the npm packages whose code the page bundle holds, read from the bundle's own module list, so the
// package's copyright file names exactly what is shipped (packaging/make-copyright turns it into that file).
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join, sep } from 'node:path'
import type { Plugin } from 'vite'

export interface BundledPackage {
  name: string
  version: string
  license: string
  copyright: string[]
  licenseText: string
}

// Helper modules that the build tools write into the bundle themselves, by the prefix of their virtual id.
const toolHelpers: [prefix: string, pkg: string][] = [
  ['\0vite/', 'vite'],
  ['\0plugin-vue:', '@vitejs/plugin-vue'],
  ['\0rolldown/', 'rolldown'],
]

const licenseFiles = ['LICENSE', 'LICENSE.md', 'LICENSE.txt', 'LICENCE', 'license', 'license.md', 'LICENSE-MIT']

export function packageOfModule(id: string): string | undefined {
  if (id.startsWith('\0')) {
    const helper = toolHelpers.find(([prefix]) => id.startsWith(prefix))
    if (!helper) throw new Error(`bundled-packages: a build helper of unknown origin in the bundle: ${id.slice(1)}`)
    return helper[1]
  }
  const path = id.split('?')[0].split(sep).join('/')
  const at = path.lastIndexOf('/node_modules/')
  if (at < 0) return undefined
  const parts = path.slice(at + '/node_modules/'.length).split('/')
  return parts[0].startsWith('@') ? `${parts[0]}/${parts[1]}` : parts[0]
}

function packageFolder(root: string, name: string): string {
  // The tools' own packages may sit one level down (a plugin's dependency); the top level is looked at first.
  for (let folder = root; ; folder = dirname(folder)) {
    const candidate = join(folder, 'node_modules', name)
    if (existsSync(join(candidate, 'package.json'))) return candidate
    if (dirname(folder) === folder) throw new Error(`bundled-packages: ${name} is not installed`)
  }
}

function authorName(author: unknown): string | undefined {
  if (typeof author === 'string') return author
  if (author && typeof author === 'object' && 'name' in author) return String(author.name)
  return undefined
}

export function describePackage(folder: string): BundledPackage {
  const meta = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'))
  const file = licenseFiles.map((name) => join(folder, name)).find((path) => existsSync(path))
  const licenseText = file ? readFileSync(file, 'utf8') : ''
  const copyright = licenseText
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => /^(Copyright\b|\(c\) \d|© )/.test(line) && !/^Copyright (notice|holder|licen|and |\[yyyy)/i.test(line))
  // Without a notice in a licence file, the package's own word on who wrote it.
  const people = [meta.author, ...(meta.contributors ?? []), ...(meta.maintainers ?? [])]
    .map(authorName)
    .filter((name): name is string => !!name)
  if (copyright.length === 0) copyright.push(...(people.length ? people : [`the ${meta.name} authors`]))
  const license = typeof meta.license === 'string' ? meta.license : meta.license?.type
  if (!license) throw new Error(`bundled-packages: ${meta.name} names no licence`)
  return { name: meta.name, version: meta.version, license, copyright, licenseText }
}

export default function bundledPackages(output: string): Plugin {
  return {
    name: 'bundled-packages',
    apply: 'build',
    generateBundle(_options, bundle) {
      const names = new Set<string>()
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue
        for (const [id, module] of Object.entries(chunk.modules)) {
          if (module.renderedLength === 0) continue
          const name = packageOfModule(id)
          if (name) names.add(name)
        }
      }
      const root = process.cwd()
      const packages = [...names].sort().map((name) => describePackage(packageFolder(root, name)))
      writeFileSync(output, JSON.stringify(packages, null, 2) + '\n')
    },
  }
}
