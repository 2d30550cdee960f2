// How the page tests start Chromium, for the harness and for with-browser.mjs.
import fs from 'node:fs';

// No network: every request that is not to the local server goes to a
// proxy that is not there and fails at once, unless a route answers it first
// (routes run before the network). Loopback never goes through a proxy.
const BASE_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--proxy-server=http://127.0.0.1:9', '--disable-features=DnsOverHttps,BackForwardCache',
];

// For the tests, the browser's own processes and threads are kept few: on two
// busy cores the page tests' time goes more to switching between them than to
// the pages' scripts. The compositor runs in the browser process rather than a
// process of its own (one hop less for every frame), and V8 compiles and
// collects on the page's thread rather than handing work to helper threads.
// A benchmark leaves them out: collecting on the page's thread puts pauses
// into the very frames it times.
const LEAN_ARGS = ['--in-process-gpu', '--js-flags=--single-threaded'];

// Playwright tells Chromium to keep its shared memory in /tmp instead of
// /dev/shm, for containers whose /dev/shm is tiny. Where /tmp is a disk, every
// frame's buffer is then a file made and deleted on it; so /dev/shm is used
// when it has room.
function shmHasRoom() {
  try {
    const s = fs.statfsSync('/dev/shm');
    return s.bavail * s.bsize >= 1024 ** 3;
  } catch {
    return false;
  }
}

// Debian's chromium-headless-shell: Chromium's own headless build, without the
// desktop browser's windowing layer. The pages draw as in the full browser,
// at half its processor time.
const HEADLESS_SHELL = '/usr/lib/chromium/chromium-headless-shell';

/**
 * Options of chromium.launch / launchServer: Debian's headless shell unless CHROMIUM names another
 * Chromium. `measuring`: Chromium's own threading, for a benchmark's timings.
 */
export function launchOptions({ env = process.env, scrollbars = false, measuring = false } = {}) {
  return {
    executablePath: process.env.CHROMIUM || HEADLESS_SHELL,
    args: measuring ? BASE_ARGS : [...BASE_ARGS, ...LEAN_ARGS],
    headless: true,
    env,
    ignoreDefaultArgs: [...(scrollbars ? ['--hide-scrollbars'] : []), ...(shmHasRoom() ? ['--disable-dev-shm-usage'] : [])],
  };
}
