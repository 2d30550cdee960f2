// Runs a command with one headless Chromium that every page-test file it
// starts shares, instead of a browser started and stopped per file:
//   node tests/pages/with-browser.mjs node --test tests/pages/
// The files reach it through DZ_BROWSER_WS; each still has contexts of its
// own, closed when its tests end. The command's exit status is this one's.
import { spawn } from 'node:child_process';
import { chromium } from 'playwright-core';
import { launchOptions } from './browser.mjs';

const [command, ...args] = process.argv.slice(2);
if (!command) {
  console.error('usage: node tests/pages/with-browser.mjs COMMAND [ARG...]');
  process.exit(2);
}
const server = await chromium.launchServer(launchOptions());
const child = spawn(command, args, { stdio: 'inherit', env: { ...process.env, DZ_BROWSER_WS: server.wsEndpoint() } });
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => child.kill(signal));
}
const code = await new Promise((resolve) => {
  child.on('error', (e) => { console.error(`with-browser: ${e.message}`); resolve(127); });
  child.on('exit', (status, signal) => resolve(status ?? (signal ? 128 + 15 : 1)));
});
await server.close().catch(() => {});
process.exit(code);
