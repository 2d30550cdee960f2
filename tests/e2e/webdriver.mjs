// A small WebDriver client that starts the real program through
// WebKitWebDriver and drives its windows. Each launch gets its own data
// folder and runtime folder, so tests never share a lock or a file.
//
//   const app = await launch();            // or launch({ env: {...}, dataDir })
//   await app.switchTo('settings.html');    // by the page's file name
//   const v = await app.invoke('get_settings', {});   // in the current window
//   await app.close();

import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, writeFileSync, chmodSync, existsSync, readFileSync, readdirSync, openSync, closeSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as nodeTest from 'node:test';
import net from 'node:net';
import { BUILD_DIR, built } from './helpers/build_dir.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const BINARY = process.env.DEVODUZOR_BINARY || built('devoduzor');

// Temporary folders are removed by whoever made them, passed or failed: one
// made while a test runs goes when that test ends, one made outside any test
// (at the top of a file, in a before hook) when the file's process ends, and
// a launch's own data and runtime folders when it closes. Whatever is still
// here as the process exits (a test cut short) goes then, after the programs
// still running on it.
//
// A test that fails first keeps what explains it: the output of each program
// it started (and of one started for the whole file, while that runs), and
// pictures of the screen taken when a wait gave up, as each of its programs
// closed and as the test ended. They go to e2e-failed/ in the test command's
// log folder (LOGS), or in the build folder when the tests run by hand, and
// the test's output names the folder. A test that passes keeps nothing.
const scope = () => ({ dirs: new Set(), launches: [], shots: [], evidence: null });
const fileScope = scope();
const testScopes = []; // one for each test running, innermost last
const currentScope = () => (testScopes.length ? testScopes[testScopes.length - 1] : fileScope);
const openLaunches = new Set(); // how to end each launch not yet closed, at once
const KEEP_ROOT = join(process.env.LOGS ? resolve(process.env.LOGS) : BUILD_DIR, 'e2e-failed');

// Retried: a process killed a moment ago may still be writing into it.
function removeFolder(dir) {
  rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
}

export function tempDir(prefix = 'dz-e2e-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  currentScope().dirs.add(dir);
  return dir;
}

// A picture of the whole screen, kept with the running test's evidence.
// xwd starts at once even on a busy machine; the picture becomes a PNG only
// if the test fails.
let shots = 0;
function grabScreen(what) {
  if (!process.env.DISPLAY) return;
  const held = currentScope();
  held.evidence ??= tempDir('dz-evidence-');
  shots += 1;
  const name = `screen-${String(shots).padStart(2, '0')}-${what.replace(/[^\p{L}\p{N}]+/gu, '-').replace(/^-|-$/g, '').slice(0, 80)}`;
  const file = join(held.evidence, `${name}.xwd`);
  try {
    execFileSync('xwd', ['-root', '-screen', '-silent', '-out', file], { stdio: 'ignore', timeout: 30000 });
    held.shots.push({ file, name });
  } catch {}
}

function keepEvidence(t, held) {
  grabScreen('as the test ended');
  const file = basename(process.argv[1] || 'e2e', '.mjs').replace(/\.test$/, '');
  const title = `${file} - ${t.name}`.replace(/[^\p{L}\p{N}.,+-]+/gu, ' ').trim().slice(0, 120);
  let dest = join(KEEP_ROOT, title);
  for (let n = 2; existsSync(dest); n += 1) dest = join(KEEP_ROOT, `${title} (${n})`);
  mkdirSync(dest, { recursive: true });
  const kept = [];
  const launches = [...held.launches, ...fileScope.launches.filter((l) => l.open)];
  for (const l of launches) {
    try {
      copyFileSync(l.logPath, join(dest, `${l.name}.log`));
      kept.push(`${l.name}.log`);
    } catch {}
  }
  for (const shot of held.shots) {
    try {
      execFileSync('convert', [`xwd:${shot.file}`, join(dest, `${shot.name}.png`)],
        { stdio: 'ignore', timeout: 120000, env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
      kept.push(`${shot.name}.png`);
    } catch {
      try {
        copyFileSync(shot.file, join(dest, `${shot.name}.xwd`));
        kept.push(`${shot.name}.xwd`);
      } catch {}
    }
  }
  t.diagnostic(`kept for this failure in ${dest}: ${kept.join(', ') || 'nothing could be kept'}`);
}

// Under node's test runner every test gets a scope of its own.
if (process.env.NODE_TEST_CONTEXT) {
  nodeTest.beforeEach(() => {
    testScopes.push(scope());
  });
  nodeTest.afterEach((t) => {
    const held = testScopes[testScopes.length - 1];
    try {
      if (held && t.passed === false) keepEvidence(t, held);
    } finally {
      testScopes.pop();
      for (const dir of held ? held.dirs : []) removeFolder(dir);
    }
  });
}

function removeEverything() {
  for (const end of openLaunches) end();
  for (const held of [...testScopes, fileScope]) {
    for (const dir of held.dirs) {
      try {
        removeFolder(dir);
      } catch {}
    }
    held.dirs.clear();
  }
}
process.on('exit', removeEverything);
// The handlers stay: a signal without one ends the process at once, and the
// test runner signals its files again as it stops itself, which would cut
// the removal short.
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    removeEverything();
    process.exit(128 + { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 }[signal]);
  });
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
  grabScreen(`a wait gave up (${what})`);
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

// Whether process `pid` still runs. A process has ended once every thread
// of it has: its first thread shows as a zombie as soon as it exits itself,
// while the others may still be ending, its files and locks still held.
function running(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).some((tid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'latin1');
        return !'ZX'.includes(stat[stat.lastIndexOf(')') + 2]);
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

// The processes running on the data folder `appdata`: the program, its web
// processes and whatever it started. A process already on its way out may
// no longer show its environment.
function processesOn(appdata) {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      const env = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (env.includes(`APPDATA=${appdata}`) && running(pid)) found.push(Number(pid));
    } catch {}
  }
  return found;
}

function killAll(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
}

// The processes holding the program's lock on the data folder, which turns
// a start on that folder into a hand-over (/proc/locks names the file by its
// device and inode).
function lockHolders(appdata) {
  let st;
  try {
    st = statSync(join(appdata, 'DEVODUZOR', 'dev.trelbonix.morvek.lock'), { bigint: true });
  } catch {
    return [];
  }
  const major = ((st.dev >> 8n) & 0xfffn) | ((st.dev >> 32n) & ~0xfffn);
  const minor = (st.dev & 0xffn) | ((st.dev >> 12n) & ~0xffn);
  const hex = (n) => n.toString(16).padStart(2, '0');
  const file = `${hex(major)}:${hex(minor)}:${st.ino}`;
  return readFileSync('/proc/locks', 'utf8').split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f[5] === file)
    .map((f) => Number(f[4]));
}

// When process `pid` started, in clock ticks since boot: with its number,
// it tells the process from a later one given the same number.
function startTime(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
  } catch {
    return null;
  }
}

// Follows the processes on the data folder `appdata` and the launch's own
// (`known`, as { pid, started }), each by its number and start time, so that
// a number given again to a later process is never killed.
function follower(appdata, known) {
  const seen = new Map(known.map((p) => [p.pid, p.started]));
  // Kills those still running, and answers which they are.
  return () => {
    for (const pid of processesOn(appdata)) if (!seen.has(pid)) seen.set(pid, startTime(pid));
    const left = [...seen].filter(([pid, started]) => startTime(pid) === started && running(pid)).map(([pid]) => pid);
    killAll(left);
    return left;
  };
}

// Kills every process on the data folder and answers once none runs and the
// folder's lock is free, so that the next start on it is a start of its own.
// A kill takes a while to land on a busy machine, a process keeps its files
// until its last thread has ended, and a dying program may still start one.
async function endProcessesOn(appdata, known = [], { timeout = 60000 } = {}) {
  const kill = follower(appdata, known);
  let left = [];
  try {
    await waitFor(() => {
      left = kill();
      return left.length === 0 && lockHolders(appdata).length === 0;
    }, { timeout, interval: 50, what: 'the processes on the data folder to end' });
  } catch (e) {
    const holders = lockHolders(appdata);
    throw new Error(`${e.message} (${appdata}: still running ${left.join(' ') || 'none'}, ` +
      `the lock ${holders.length ? `held by ${holders.join(' ')}` : 'free'})`);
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
let launches = 0;
export async function launch({ env = {}, dataDir, runtimeDir, recordExit = false, prefix = [] } = {}) {
  releaseInput();
  // Asked first: from the making of its folders on, the launch is one the
  // process removes as it exits, with nothing awaited in between.
  const port = await freePort();
  // Folders the launch makes itself are its own, and go when it closes.
  const owned = [];
  const ownFolder = (prefix) => {
    const dir = mkdtempSync(join(tmpdir(), prefix));
    owned.push(dir);
    return dir;
  };
  const appdata = dataDir || ownFolder('dz-data-');
  const runtime = runtimeDir || ownFolder('dz-run-');
  mkdirSync(appdata, { recursive: true });
  const childEnv = {
    ...process.env,
    APPDATA: appdata,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: join(appdata, '.config'),
    DEVODUZOR_AUTOMATION: '1',
    ...env,
  };
  // The driver's and the program's output go to a file, so no pipe keeps
  // this process waiting on a program that outlives its driver. It lives
  // with the test rather than in the runtime folder, so that a failed test
  // still has it to keep once the launch has closed.
  const logPath = join(tempDir('dz-log-'), 'driver.log');
  launches += 1;
  const record = { name: `launch-${launches}`, logPath, open: true };
  currentScope().launches.push(record);
  const logFd = openSync(logPath, 'a');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: childEnv, stdio: ['ignore', logFd, logFd] });
  closeSync(logFd);
  const base = `http://127.0.0.1:${port}`;
  const log = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '');

  // Ends the driver and everything on the data folder, and removes the
  // launch's own folders. `endNow` does it at once, for a process on its way
  // out; `end` answers once every process is gone.
  const driverGone = new Promise((r) => {
    if (driver.exitCode !== null || driver.signalCode !== null) r();
    else driver.once('exit', r);
  });
  let program = null; // the wrapper's process id and start time, once its session is up
  function endNow() {
    openLaunches.delete(endNow);
    record.open = false;
    driver.kill('SIGKILL');
    // On the way out no promise is awaited: the processes are followed here
    // until they have ended (10 s at most), so that none writes its folders
    // again once they are removed.
    const kill = follower(appdata, program ? [program] : []);
    const until = Date.now() + 10000;
    while (kill().length && Date.now() < until) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    for (const dir of owned) {
      try {
        removeFolder(dir);
      } catch {}
    }
  }
  openLaunches.add(endNow);
  async function end() {
    record.open = false;
    driver.kill('SIGTERM');
    const killer = setTimeout(() => driver.kill('SIGKILL'), 10000);
    await driverGone;
    clearTimeout(killer);
    try {
      await endProcessesOn(appdata, program ? [program] : []);
    } finally {
      releaseInput();
      // Until its folders go, a process on its way out ends the launch at
      // once (endNow), closing or not.
      openLaunches.delete(endNow);
      for (const dir of owned) removeFolder(dir);
    }
  }

  async function request(method, path, body, { signal } = {}) {
    const res = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal,
    });
    const json = await res.json();
    if (json.value && json.value.error) {
      const err = new Error(`${json.value.error}: ${json.value.message}`);
      err.webdriver = json.value;
      throw err;
    }
    return json.value;
  }

  // The program runs under a small wrapper that writes down its process id,
  // so a program that ends before its session starts (a second start that
  // handed over, a crash) is seen at once: the driver would wait for it
  // without end. With recordExit the wrapper also keeps the exit code in a
  // file, since the driver owns the process.
  const binary = join(runtime, 'run-program.sh');
  const pidFile = join(runtime, 'program-pid');
  const exitFile = join(runtime, 'exit-code');
  const shellWord = (w) => `'${String(w).replace(/'/g, `'\\''`)}'`;
  const command = [...prefix, BINARY].map(shellWord).join(' ');
  writeFileSync(binary, `#!/bin/sh\necho $$ > ${shellWord(pidFile)}\n` +
    (recordExit ? `${command}\necho $? > ${shellWord(exitFile)}\n` : `exec ${command}\n`));
  chmodSync(binary, 0o755);
  const programPid = () => (existsSync(pidFile) ? Number(readFileSync(pidFile, 'utf8').trim()) || 0 : 0);
  const programEnded = () => programPid() > 0 && !running(programPid());

  let sid;
  const s = (p) => `/session/${sid}${p}`;
  try {
    await waitFor(async () => (await fetch(base + '/status')).ok, { what: 'WebKitWebDriver', timeout: 60000 });
    const aborter = new AbortController();
    const watch = setInterval(() => {
      if (programEnded()) aborter.abort(new Error('the program ended before its session started'));
    }, 100);
    const limit = setTimeout(() => aborter.abort(new Error('no session within 240 s')), 240000);
    try {
      const session = await request('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
      }, { signal: aborter.signal });
      sid = session.sessionId;
      program = { pid: programPid(), started: startTime(programPid()) };
    } catch (e) {
      throw aborter.signal.aborted ? aborter.signal.reason : e;
    } finally {
      clearInterval(watch);
      clearTimeout(limit);
    }
    // Scripts wait for the program's answers, which a loaded machine delays.
    await request('POST', s('/timeouts'), { script: 180000 });
  } catch (e) {
    const said = log();
    const exit = existsSync(exitFile) ? `, exit code ${readFileSync(exitFile, 'utf8').trim()}` : '';
    const describe = (pid) => {
      try {
        return `${pid} ${readFileSync(`/proc/${pid}/cmdline`, 'latin1').replace(/\0/g, ' ').trim()}`;
      } catch {
        return String(pid);
      }
    };
    const others = processesOn(appdata).filter((pid) => pid !== driver.pid).map(describe);
    const holders = lockHolders(appdata).map(describe);
    await end().catch(() => {});
    throw new Error(`launch on ${appdata} failed: ${e.message}${exit}; ` +
      `still running on the data folder: ${others.join('; ') || 'nothing'}; ` +
      `its lock held by: ${holders.join('; ') || 'nothing'}; driver log:\n${said}`);
  }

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

  let closing = null;
  const app = {
    dataDir: appdata,
    runtimeDir: runtime,
    env: childEnv,
    log,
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
    // Ends the session and the program and answers once every process on
    // the data folder is gone, so a next start on it finds the lock free;
    // the launch's own folders go with it.
    close() {
      closing ??= (async () => {
        // What the screen showed as the test let the program go: right
        // after its failure, when the test closes it in a finally.
        if (testScopes.length) grabScreen(`as ${record.name} closed`);
        try {
          await request('DELETE', s(''), undefined, { signal: AbortSignal.timeout(60000) });
        } catch {}
        await end();
      })();
      return closing;
    },
  };
  return app;
}
