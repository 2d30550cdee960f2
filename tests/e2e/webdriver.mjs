// A small WebDriver client that starts the real program through
// WebKitWebDriver and drives its windows. Each launch gets its own data
// folder and runtime folder, so tests never share a lock or a file.
//
//   const app = await launch();            // or launch({ env: {...}, dataDir })
//   await app.switchTo('settings.html');    // by the page's file name
//   const v = await app.invoke('get_settings', {});   // in the current window
//   await app.close();

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, existsSync, readFileSync, readdirSync, openSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { built } from './helpers/build_dir.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const BINARY = process.env.DEVODUZOR_BINARY || built('devoduzor');

export function tempDir(prefix = 'dz-e2e-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

function freePort() {
  return new Promise((res, rej) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
    srv.on('error', rej);
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The time limits are generous on purpose: they only end a wait for a state
// that never comes, and a loaded machine can take long to reach one.
export async function waitFor(fn, { timeout = 60000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
}

// The locale variables of a Brazilian desktop, where the decimal point is a
// comma, for a launch's `env`. A machine without the locale would run the
// program in C without a word, so its absence is an error (scripts/setup
// makes it).
export function brazilianLocale() {
  const installed = execFileSync('locale', ['-a'], { encoding: 'utf8' }).split('\n');
  if (!installed.some((name) => /^pt_BR\.utf-?8$/i.test(name)))
    throw new Error('the pt_BR.UTF-8 locale is not installed (scripts/setup makes it)');
  return { LANG: 'pt_BR.UTF-8', LC_ALL: 'pt_BR.UTF-8' };
}

// Ends any program process still running on this launch's data folder.
function killLeftovers(appdata) {
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const env = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (env.includes(`APPDATA=${appdata}`)) process.kill(Number(pid), 'SIGKILL');
    } catch {}
  }
}

// A test that ended mid-drag or mid-chord leaves its button or keys held in
// the X server, and the next test's presses then go nowhere: every launch
// and every close lets go of them.
export function releaseInput() {
  if (!process.env.DISPLAY) return;
  const up = [];
  for (const b of [1, 2, 3]) up.push('mouseup', String(b));
  for (const k of ['Shift_L', 'Shift_R', 'Control_L', 'Control_R', 'Alt_L', 'Alt_R', 'Super_L', 'Super_R']) up.push('keyup', k);
  try {
    execFileSync('xdotool', up, { stdio: 'ignore' });
  } catch {}
}

// `prefix`: a command the program is started through (its arguments
// first), for example one that drops capabilities.
export async function launch({ env = {}, dataDir, runtimeDir, recordExit = false, prefix = [] } = {}) {
  releaseInput();
  const appdata = dataDir || tempDir('dz-data-');
  const runtime = runtimeDir || tempDir('dz-run-');
  mkdirSync(appdata, { recursive: true });
  const port = await freePort();
  const childEnv = {
    ...process.env,
    APPDATA: appdata,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: join(appdata, '.config'),
    DEVODUZOR_AUTOMATION: '1',
    ...env,
  };
  // The driver's and the program's output go to a file, so no pipe keeps
  // this process waiting on a program that outlives its driver.
  const logPath = join(runtime, 'driver.log');
  const logFd = openSync(logPath, 'a');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: childEnv, stdio: ['ignore', logFd, logFd] });
  const base = `http://127.0.0.1:${port}`;

  async function request(method, path, body) {
    const res = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (json.value && json.value.error) {
      const err = new Error(`${json.value.error}: ${json.value.message}`);
      err.webdriver = json.value;
      throw err;
    }
    return json.value;
  }

  await waitFor(async () => (await fetch(base + '/status')).ok, { what: 'WebKitWebDriver', timeout: 60000 });
  // With recordExit the program runs under a small wrapper that keeps its
  // exit code in a file, since the driver owns the process.
  let binary = BINARY;
  const exitFile = join(runtime, 'exit-code');
  const shellWord = (w) => `'${String(w).replace(/'/g, `'\\''`)}'`;
  const command = [...prefix, BINARY].map(shellWord).join(' ');
  if (recordExit) {
    binary = join(runtime, 'run-recording-exit.sh');
    writeFileSync(binary, `#!/bin/sh\n${command}\necho $? > "${exitFile}"\n`);
    chmodSync(binary, 0o755);
  } else if (prefix.length) {
    binary = join(runtime, 'run-with-prefix.sh');
    writeFileSync(binary, `#!/bin/sh\nexec ${command}\n`);
    chmodSync(binary, 0o755);
  }
  const session = await request('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
  });
  const sid = session.sessionId;
  const s = (p) => `/session/${sid}${p}`;
  // Scripts wait for the program's answers, which a loaded machine delays.
  await request('POST', s('/timeouts'), { script: 180000 });

  // Makes `handle` current and reads its URL; null when that window has
  // closed in the meantime (the splash closes on its own).
  async function urlOf(handle) {
    try {
      await request('POST', s('/window'), { handle });
      return await request('GET', s('/url'));
    } catch (e) {
      if (e.webdriver && e.webdriver.error === 'no such window') return null;
      throw e;
    }
  }

  const app = {
    dataDir: appdata,
    runtimeDir: runtime,
    env: childEnv,
    log: () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : ''),
    // The program's exit code once it has ended (recordExit only), else null.
    exitCode() {
      return existsSync(exitFile) ? Number(readFileSync(exitFile, 'utf8').trim()) : null;
    },
    request,
    async handles() {
      return request('GET', s('/window/handles'));
    },
    async url() {
      return request('GET', s('/url'));
    },
    // Switches to the window whose page URL ends with `page` ("index.html").
    async switchTo(page, { timeout = 60000 } = {}) {
      return waitFor(
        async () => {
          for (const h of await app.handles()) {
            const u = await urlOf(h);
            if (u !== null && u.endsWith('/' + page)) return h;
          }
          return null;
        },
        { timeout, what: `window showing ${page}` },
      );
    },
    // The page URLs of the windows open now; one that closes while it is
    // being read is left out.
    async pages() {
      const out = [];
      for (const h of await app.handles()) {
        const u = await urlOf(h);
        if (u !== null) out.push(u);
      }
      return out;
    },
    // Runs an async function body in the current page; `done(value)` answers.
    async executeAsync(body, args = []) {
      return request('POST', s('/execute/async'), { script: body, args });
    },
    async execute(body, args = []) {
      return request('POST', s('/execute/sync'), { script: body, args });
    },
    // The element matching `css` in the current window, by WebDriver's id.
    async element(css) {
      const found = await request('POST', s('/element'), { using: 'css selector', value: css });
      const id = found && found['element-6066-11e4-a52e-4f735466cecf'];
      if (!id) throw new Error(`no element id for ${css}: ${JSON.stringify(found)}`);
      return id;
    },
    // Types `text` into the element matching `css` as key presses.
    async type(css, text) {
      await request('POST', s(`/element/${await app.element(css)}/value`), { text });
    },
    // core.invoke in the current page: { ok: value } or { err: error }.
    async invoke(cmd, args) {
      return app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__SHELL__.core.invoke(arguments[0], arguments[1]).then(
           (v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: e === undefined ? null : e }));`,
        [cmd, args],
      );
    },
    async close() {
      try {
        await request('DELETE', s(''));
      } catch {}
      driver.kill('SIGTERM');
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r)));
      killLeftovers(appdata);
      releaseInput();
    },
  };
  return app;
}
