// An address cut for a narrow row: the host may lose its middle to an ellipsis, the port never.
export interface UrlParts {
  head: string // scheme and host
  port: string // ":" and the port, or ""
  rest: string // path, query and fragment
}

export function splitAtPort(url: string): UrlParts {
  const scheme = url.indexOf('://')
  const hostStart = scheme < 0 ? 0 : scheme + 3
  const pathStart = url.slice(hostStart).search(/[/?#]/)
  const hostEnd = pathStart < 0 ? url.length : hostStart + pathStart
  const authority = url.slice(hostStart, hostEnd)
  // The port's colon is the last one, after any user name and an IPv6 address's closing bracket.
  const colon = authority.lastIndexOf(':')
  if (colon < Math.max(0, authority.lastIndexOf('@'), authority.lastIndexOf(']'))) {
    return { head: url.slice(0, hostEnd), port: '', rest: url.slice(hostEnd) }
  }
  return {
    head: url.slice(0, hostStart + colon),
    port: url.slice(hostStart + colon, hostEnd),
    rest: url.slice(hostEnd),
  }
}
