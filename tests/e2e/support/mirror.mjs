// A loopback server that plays the code-hosting service's mirror: every path is "/" followed by the
// full direct URL, as the mirror-prefix convention asks. It serves the engine's latest release, its
// asset and the program's update manifest, and records what was asked.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

export const RELEASE_API = 'https://api.github.com/repos/oakmere/tarvel/releases/latest';
export const MANIFEST_URL = 'https://github.com/oakmere/tarvel-gui/releases/latest/download/latest.json';

// `trickleAsset` sends the asset a byte every 100 ms, for a download that is still running when the test acts.
export async function startMirror({ engineFile, engineVersion = '0.1.0', manifestVersion = '9.9.9', trickleAsset = false }) {
  const asset = readFileSync(engineFile);
  const assetName = 'tarvel-x86_64-unknown-linux-musl';
  const assetUrl = `https://github.com/oakmere/tarvel/releases/download/v${engineVersion}/${assetName}`;
  const digest = createHash('sha256').update(asset).digest('hex');
  const state = { requests: [], manifestVersion };

  const routes = new Map([
    [RELEASE_API, () => ({
      type: 'application/json',
      body: JSON.stringify({
        tag_name: `v${engineVersion}`,
        assets: [{ name: assetName, browser_download_url: assetUrl, digest: `sha256:${digest}` }],
      }),
    })],
    [assetUrl, () => ({ type: 'application/octet-stream', body: asset })],
    [MANIFEST_URL, () => ({
      type: 'application/json',
      body: JSON.stringify({
        version: state.manifestVersion,
        notes: 'test release',
        pub_date: '2026-12-01T00:00:00Z',
        platforms: { 'linux-x86_64': { url: 'https://github.com/oakmere/tarvel-gui/releases/download/v9.9.9/tarvel-gui', signature: '' } },
      }),
    })],
  ]);

  const server = createServer((request, response) => {
    const target = decodeURIComponent(request.url.slice(1));
    state.requests.push({ target, userAgent: request.headers['user-agent'] });
    const route = routes.get(target);
    if (!route) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    const { type, body } = route();
    response.writeHead(200, { 'content-type': type, 'content-length': Buffer.byteLength(body) });
    if (trickleAsset && target === assetUrl) {
      let sent = 0;
      const timer = setInterval(() => {
        if (sent >= body.length || response.destroyed) return clearInterval(timer);
        response.write(body.subarray(sent, ++sent));
      }, 100);
      response.on('close', () => clearInterval(timer));
      return;
    }
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    prefix: `http://127.0.0.1:${server.address().port}/`,
    digest,
    state,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
