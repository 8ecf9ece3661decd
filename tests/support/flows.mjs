// What the flows that run the program share on either OS, and what the page's tests take as the core's record.
import { createServer } from 'node:net';

// A loopback port that nothing listens on at this moment.
export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
      server.close(() => done(port));
    });
  });
}

// The core's default options as config.json stores them.
export const coreDefaultConfig = () => ({
  path: '',
  port: 8080,
  interfaces: '0.0.0.0',
  auth_username: null,
  auth_password: null,
  upload: false,
  mkdir: false,
  color_scheme: 'squirrel',
  title: 'tarvel',
  compress: '',
  hidden: false,
  random_route: false,
  readme: false,
  download: false,
  webdav: false,
  github_proxy: '',
});

// A stored config.json for a flow: the core's defaults, served on loopback only.
export const defaultConfig = (overrides = {}) => ({ ...coreDefaultConfig(), interfaces: '127.0.0.1', ...overrides });
