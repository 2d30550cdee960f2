// A small WebDriver client that starts the real program through
// WebKitWebDriver and drives its windows. Each launch gets its own data
// folder, runtime folder and home (with its cache), so tests never share a
// lock or a file, nor write into the caller's.
//
//   const app = await launch();            // or launch({ env: {...}, dataDir })
//   await app.switchTo('settings.html');    // by the page's file name
//   const v = await app.invoke('get_settings', {});   // in the current window
//   await app.close();

import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, mkdirSync, writeFileSync, writeSync, chmodSync, existsSync, readFileSync, readdirSync, openSync, closeSync, rmSync, statSync } from 'node:fs';
import { constants as osConstants, homedir, tmpdir } from 'node:os';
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
// a launch's own data, runtime and home folders when it closes. Whatever is
// still here as the process exits (a test cut short) goes then, after the
// programs still running on it.
//
// A test that fails first keeps what explains it: the output of each program
// it started (and of one started for the whole file, while that runs), and
// pictures of the screen taken when a wait gave up, as each of its programs
// closed and as the test ended. With them goes what became of each program:
// whether it still ran, or how it ended (its exit code or signal), its web
// processes, the stacks of its threads while it ran, and the driver's first
// failed answer. They go to e2e-failed/ in the test command's log folder
// (LOGS), or in the build folder when the tests run by hand, and the test's
// output names the folder. A failure of the file's own hooks (before, after)
// or of its top-level code keeps the same for the programs started outside
// any test. A test that passes keeps nothing.
const scope = () => ({ dirs: new Set(), launches: [], shots: [], states: [], evidence: null, gaveUp: false });
const fileScope = scope();
const testScopes = []; // one for each test running, innermost last
const currentScope = () => (testScopes.length ? testScopes[testScopes.length - 1].held : fileScope);
const openLaunches = new Set(); // how to end each launch not yet closed, at once
const liveLaunches = new Set(); // what each launch not yet closed tells of itself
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

// The variables that put a process's home, and its cache, settings, data and
// state folders, in `home`: for a program or service a test starts, so that
// it writes nothing into the caller's.
export function homeIn(home) {
  return {
    HOME: home,
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_STATE_HOME: join(home, '.local', 'state'),
  };
}

// A picture of the whole screen, kept with the running test's evidence.
// xwd starts at once even on a busy machine; the picture becomes a PNG only
// if the test fails.
let shots = 0;
const slug = (what) => what.replace(/[^\p{L}\p{N}]+/gu, '-').replace(/^-|-$/g, '').slice(0, 80);
function grabScreen(what) {
  if (!process.env.DISPLAY) return;
  const held = currentScope();
  held.evidence ??= tempDir('dz-evidence-');
  shots += 1;
  const name = `screen-${String(shots).padStart(2, '0')}-${slug(what)}`;
  const file = join(held.evidence, `${name}.xwd`);
  try {
    execFileSync('xwd', ['-root', '-screen', '-silent', '-out', file], { stdio: 'ignore', timeout: 30000 });
    held.shots.push({ file, name });
  } catch {}
}

// What each launch not yet closed tells of itself now, kept with the running
// test's evidence (`stacks`: with its program's threads' stacks, if it runs).
// A note that cannot be taken never hides the failure it would explain.
let states = 0;
function noteLaunches(when, { stacks = true } = {}) {
  for (const l of liveLaunches) noteLaunch(l, when, { stacks });
}
function noteLaunch(l, when, { stacks = true, into } = {}) {
  const held = currentScope();
  states += 1;
  let state;
  try {
    let dir = into;
    if (stacks && !dir) dir = held.evidence ??= tempDir('dz-evidence-');
    state = l.state(when, { stacksInto: stacks ? dir : null, seq: states });
  } catch (e) {
    state = { launch: l.name, seq: states, when, summary: `nothing could be noted: ${e.message}`, stacks: null, text: `${when}: nothing could be noted: ${e.message}\n` };
  }
  if (!into) held.states.push(state);
  return state;
}

// The threads' stacks of the running process `pid`, into `file`; what
// became of the attempt, in a few words. Reading them stops the process for
// a moment.
function threadStacks(pid, file) {
  const tries = [
    ['eu-stack', ['-p', String(pid)]],
    ['gdb', ['-batch', '-nx', '-ex', 'thread apply all bt', '-p', String(pid)]],
  ];
  const failures = [];
  for (const [cmd, args] of tries) {
    let out = '';
    let err = '';
    try {
      out = execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000, maxBuffer: 64 << 20 });
    } catch (e) {
      if (e.code === 'ENOENT') {
        failures.push(`${cmd} is not installed`);
        continue;
      }
      out = e.stdout || '';
      err = `${e.stderr || ''}${e.signal ? `(${cmd} stopped by ${e.signal} after 60 s)\n` : ''}`;
      if (!out.trim()) {
        failures.push(`${cmd}: ${(err.trim().split('\n').pop() || e.message).slice(0, 200)}`);
        continue;
      }
    }
    writeFileSync(file, `$ ${cmd} ${args.join(' ')}\n${out}${err ? `\n${err}` : ''}`);
    return null;
  }
  return failures.join('; ');
}

// Seconds since boot, and a process's age in seconds from its start time.
let ticksPerSecond = null;
function ageOf(started) {
  try {
    ticksPerSecond ??= Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
  } catch {
    ticksPerSecond = 100;
  }
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Math.max(0, uptime - Number(started) / ticksPerSecond);
}

// A process's name, parent, state and thread count from /proc; null once it
// is gone (a zombie still answers, as state Z). The name is that of its
// command, whole, where the kernel's is cut at 15 characters.
function processInfo(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    const close = stat.lastIndexOf(')');
    const f = stat.slice(close + 2).split(' ');
    let name = stat.slice(stat.indexOf('(') + 1, close);
    try {
      name = basename(readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0]) || name;
    } catch {}
    return { name, state: f[0], ppid: Number(f[1]), threads: Number(f[17]), started: f[19] };
  } catch {
    return null;
  }
}

const STATES = { R: 'running', S: 'sleeping', D: 'in an uninterruptible wait', T: 'stopped', t: 'stopped by a tracer', Z: 'a zombie', X: 'dead', I: 'idle' };

function keepEvidence(t, held) {
  grabScreen('as the test ended');
  const file = basename(process.argv[1] || 'e2e', '.mjs').replace(/\.test$/, '');
  keep(`${file} - ${t.name}`, held, [...held.launches, ...fileScope.launches.filter((l) => l.open)], (line) => t.diagnostic(line));
}

// Keeps the evidence `held` and the output and state of `launches` in a
// folder of its own under KEEP_ROOT named after `title`; `say` prints a line
// in the test's output.
function keep(title, held, launches, say) {
  title = title.replace(/[^\p{L}\p{N}.,+-]+/gu, ' ').trim().slice(0, 120);
  let dest = join(KEEP_ROOT, title);
  for (let n = 2; existsSync(dest); n += 1) dest = join(KEEP_ROOT, `${title} (${n})`);
  mkdirSync(dest, { recursive: true });
  const kept = [];
  const told = [];
  // What each launch was in the course of the test (for a launch of the
  // file's, also what it was outside any test), and now, if not yet closed.
  const notes = [...new Set([...fileScope.states, ...held.states])].sort((a, b) => a.seq - b.seq);
  for (const l of launches) {
    try {
      copyFileSync(l.logPath, join(dest, `${l.name}.log`));
      kept.push(`${l.name}.log`);
    } catch {}
    const mine = notes.filter((n) => n.launch === l.name);
    if (l.open) mine.push(noteLaunch(l, 'as the failure was kept', { into: dest }));
    for (const n of mine) {
      if (!n.stacks) continue;
      const to = join(dest, basename(n.stacks));
      try {
        if (to !== n.stacks) copyFileSync(n.stacks, to);
        kept.push(basename(to));
      } catch {}
    }
    const errors = l.driverErrors();
    try {
      writeFileSync(join(dest, `${l.name}-state.txt`), [...mine.map((n) => n.text), errors.text].filter(Boolean).join('\n'));
      kept.push(`${l.name}-state.txt`);
    } catch {}
    for (const n of mine) told.push(`${l.name}, ${n.when}: ${n.summary}`);
    if (errors.first) told.push(`${l.name}: the driver's first failed answer after its session had worked: ${errors.first}`);
    if (errors.latest) told.push(`${l.name}: the driver's latest failed answers: ${errors.latest}`);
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
  say(`kept for this failure in ${dest}: ${kept.join(', ') || 'nothing could be kept'}`);
  for (const line of told) say(line);
}

// A failure outside any test: of a hook of the file (before, after), or of
// its top-level code. What the programs started outside the tests left is
// kept once for each such failure (`error`), if any was started or a wait
// outside the tests gave up.
const keptFailures = new Set();
function keepFileFailure(where, error, say) {
  if (error && keptFailures.has(error)) return;
  if (error) keptFailures.add(error);
  if (!fileScope.launches.length && !fileScope.gaveUp) return;
  grabScreen(`as ${where} failed`);
  const file = basename(process.argv[1] || 'e2e', '.mjs').replace(/\.test$/, '');
  keep(`${file} - ${where}`, fileScope, fileScope.launches, say);
}
// A line in the file's output outside any test: the runner shows what its
// files write to stderr.
const sayOutside = (line) => {
  try {
    writeSync(2, `${line}\n`);
  } catch {}
};

// Under node's test runner every test gets a scope of its own.
let testsBegan = false;
let testsFailed = 0;
let rootContext = null;
if (process.env.NODE_TEST_CONTEXT) {
  // The file's own context, whose error, once the file has run, tells a
  // failure of its hooks from one of its tests.
  nodeTest.before((t) => {
    rootContext = t;
  });
  nodeTest.beforeEach((t) => {
    testsBegan = true;
    testScopes.push({ t, held: scope() });
  });
  nodeTest.afterEach((t) => {
    const at = testScopes.findLastIndex((s) => s.t === t);
    // A test that ends without having begun was failed by a hook of the
    // file's that runs before it.
    if (at < 0) {
      if (t.passed === false) keepFileFailure('hooks of the file', t.error?.cause ?? t.error ?? null, (line) => t.diagnostic(line));
      return;
    }
    const { held } = testScopes[at];
    try {
      if (t.passed === false) {
        testsFailed += 1;
        keepEvidence(t, held);
      }
    } finally {
      testScopes.splice(at, 1);
      for (const dir of held.dirs) removeFolder(dir);
    }
  });
  // The file's top-level code failed before any test began: the runner ends
  // the process on the spot, with no 'exit' event.
  process.on('uncaughtExceptionMonitor', (error) => {
    if (!testsBegan) keepFileFailure('top-level code of the file', error, sayOutside);
  });
}

// On the way out: a file whose run failed other than by its tests failed in
// its hooks after the tests (after) or outside any test.
function keepIfFileFailed(code) {
  if (!process.env.NODE_TEST_CONTEXT) return;
  const error = rootContext ? rootContext.error : null;
  // Without the file's context (another runner), a failed run none of
  // whose tests failed.
  const failed = rootContext ? !!error && error.failureType !== 'subtestsFailed' : code !== 0 && testsFailed === 0;
  if (!failed) return;
  const where = !error || error.failureType === 'hookFailed' ? 'hooks of the file' : 'the file outside its tests';
  keepFileFailure(where, error ? error.cause ?? error : null, sayOutside);
}

function removeEverything() {
  for (const end of openLaunches) end();
  for (const held of [...testScopes.map((s) => s.held), fileScope]) {
    for (const dir of held.dirs) {
      try {
        removeFolder(dir);
      } catch {}
    }
    held.dirs.clear();
  }
}
process.on('exit', (code) => {
  try {
    keepIfFileFailed(code);
  } catch {}
  removeEverything();
});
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
// A wait that gives up takes a picture of the screen and notes what each
// launch not yet closed is then; its error names the last answer and, when
// it differs, the first error seen, which may tell why the rest followed.
export async function waitFor(fn, { timeout = 60000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  let firstError;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
      firstError ??= e;
    }
    await sleep(interval);
  }
  const said = (v) => (v instanceof Error ? v.message : JSON.stringify(v));
  currentScope().gaveUp = true;
  grabScreen(`a wait gave up (${what})`);
  noteLaunches(`when a wait gave up (${what})`);
  const first = firstError !== undefined && said(firstError) !== said(last) ? ` (the first error: ${said(firstError)})` : '';
  throw new Error(`timed out waiting for ${what}: ${said(last)}${first}`);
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
export function processesOn(appdata) {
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

// The program runs as the child of a small wrapper (run_program.py), which
// stays its parent so that how it ended is known, and writes down its
// process id as it starts it.
const PROGRAM_WRAPPER = join(here, 'run_program.py');

// `prefix`: a command the program is started through (its arguments
// first), for example one that drops capabilities. `recordExit` is no
// longer needed: how the program ended is always written down (exitCode()).
let launches = 0;
export async function launch({ env = {}, dataDir, runtimeDir, prefix = [] } = {}) {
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
  // And a home, unless the test gives one: what the program and the
  // libraries it loads keep outside its data folder (its file index of the
  // home folder, sound and media caches) goes under the home's own cache,
  // data and state folders, never the caller's. A display reached through
  // the caller's ~/.Xauthority is still reached.
  const home = env.HOME || ownFolder('dz-home-');
  const callerAuthority = join(homedir(), '.Xauthority');
  mkdirSync(appdata, { recursive: true });
  const childEnv = {
    ...process.env,
    ...(!process.env.XAUTHORITY && existsSync(callerAuthority) ? { XAUTHORITY: callerAuthority } : {}),
    ...homeIn(home),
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
  const began = Date.now();
  const record = { name: `launch-${launches}`, logPath, open: true };
  currentScope().launches.push(record);

  // The program's wrapper (PROGRAM_WRAPPER) and what it writes down.
  const binary = join(runtime, 'run-program.sh');
  const pidFile = join(runtime, 'program-pid');
  const endedFile = join(runtime, 'program-ended');
  const shellWord = (w) => `'${String(w).replace(/'/g, `'\\''`)}'`;
  // A runtime folder given again (a second start on it) still holds what
  // the last program there wrote down: it would read as this one's.
  rmSync(pidFile, { force: true });
  rmSync(endedFile, { force: true });
  // The shell hands the signals it was given to ignore on to the wrapper.
  writeFileSync(binary, `#!/bin/sh\nexec /usr/bin/python3 -I -S ${shellWord(PROGRAM_WRAPPER)} ` +
    `"$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)" ${shellWord(pidFile)} ${shellWord(endedFile)} ` +
    `${[...prefix, BINARY].map(shellWord).join(' ')}\n`);
  chmodSync(binary, 0o755);
  const programPid = () => (existsSync(pidFile) ? Number(readFileSync(pidFile, 'utf8').trim()) || 0 : 0);
  const programEnded = () => programPid() > 0 && !running(programPid());
  // "exit code N" or "signal NAME" once the program has ended, else null.
  const howEnded = () => (existsSync(endedFile) ? readFileSync(endedFile, 'utf8').trim() : null);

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
  let program = null; // the program's process id and start time, once its session is up
  function endNow() {
    openLaunches.delete(endNow);
    record.open = false;
    liveLaunches.delete(record);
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
    liveLaunches.delete(record);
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

  // The driver's failed answers once the session has worked: the first of
  // all, and the latest run of failures in a row, from its first (the one
  // after the driver lost the session may say why) to its last. The close's
  // own request is left out.
  let sessionWorked = false;
  const failures = { first: null, run: null };
  const secondsIn = () => `${((Date.now() - began) / 1000).toFixed(1)} s`;
  async function request(method, path, body, { signal, noted = true } = {}) {
    try {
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
      if (sid && noted) {
        sessionWorked = true;
        if (failures.run) failures.run.over = true;
      }
      return json.value;
    } catch (e) {
      if (sessionWorked && noted) {
        const asked = `${method} ${sid ? path.replace(`/session/${sid}`, '') || '/' : path}`;
        const failure = `${asked} at ${secondsIn()}: ${e.message}`;
        failures.first ??= failure;
        if (failures.run && !failures.run.over) {
          failures.run.count += 1;
          failures.run.last = failure;
        } else {
          failures.run = { first: failure, count: 1, last: failure, over: false };
        }
      }
      throw e;
    }
  }
  // The first failure and the latest run of them, in a line each and as
  // the text kept.
  record.driverErrors = () => {
    const { first, run } = failures;
    if (!first) return { first: null, latest: null, text: '' };
    const latest = run.count === 1 && run.first === first ? null
      : `${run.count} in a row${run.over ? ', then an answer worked' : ''}, the first: ${run.first}` +
        `${run.count > 1 ? `; the last: ${run.last}` : ''}`;
    const lines = [`the driver's failed answers after its session had worked:`, `  the first: ${first}`];
    if (latest) lines.push(`  the latest: ${latest}`);
    return { first, latest, text: `${lines.join('\n')}\n` };
  };

  // What the launch is at the moment: whether its program runs (the
  // stacks of its threads into the folder `stacksInto`, if it does) or how
  // it ended, its web processes and the driver.
  record.state = (when, { stacksInto = null, seq = 0 } = {}) => {
    const pid = programPid();
    const info = pid ? processInfo(pid) : null;
    const lines = [];
    let stacks = null;
    let summary;
    if (!pid) {
      summary = 'the program had not been started';
    } else if (info && running(pid) && (!program || startTime(pid) === program.started)) {
      summary = `the program (pid ${pid}) runs, ${STATES[info.state] || info.state}, ${info.threads} threads`;
      if (stacksInto) {
        const file = join(stacksInto, `${record.name}-stacks-${String(seq).padStart(2, '0')}-${slug(when)}.txt`);
        const failed = threadStacks(pid, file);
        if (failed) summary += `; no stacks: ${failed}`;
        else {
          stacks = file;
          summary += `; its threads' stacks in ${basename(file)}`;
        }
      }
    } else {
      const how = howEnded();
      if (how) summary = `the program (pid ${pid}) has ended: ${how}`;
      else if (info && info.state === 'Z') summary = `the program (pid ${pid}) has ended, not yet collected by its parent`;
      else summary = `the program (pid ${pid}) has ended; how is not known: the wrapper that waited for it ended first`;
    }
    lines.push(`  ${summary}`);
    const web = [];
    const others = [];
    for (const other of processesOn(appdata)) {
      const o = processInfo(other);
      if (!o || other === pid || other === driver.pid || o.ppid === driver.pid) continue;
      const said = `${o.name} pid ${other} (${ageOf(o.started).toFixed(1)} s old, ${STATES[o.state] || o.state}` +
        `${o.ppid === pid ? '' : `, its parent ${o.ppid}`})`;
      (o.name.startsWith('WebKit') ? web : others).push(said);
    }
    lines.push(`  web processes running: ${web.join(', ') || 'none'}`);
    if (others.length) lines.push(`  also running on its data folder: ${others.join(', ')}`);
    const driverEnd = driver.signalCode ? `has ended: signal ${driver.signalCode}`
      : driver.exitCode !== null ? `has ended: exit code ${driver.exitCode}` : 'runs';
    lines.push(`  the driver (WebKitWebDriver pid ${driver.pid}) ${driverEnd}`);
    const text = `${new Date().toISOString()}, ${secondsIn()} after the launch began, ${when}:\n${lines.join('\n')}\n`;
    return { launch: record.name, seq, when, summary, stacks, text };
  };
  liveLaunches.add(record);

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
    // A program that hangs before its session starts shows where.
    if (record.open) noteLaunch(record, 'as its start failed');
    const said = log();
    const how = howEnded();
    const exit = how ? `, the program ended: ${how}` : '';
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
    // The program's exit code once it has ended, else null; 128 + the
    // signal's number for a program a signal ended, as a shell tells it.
    exitCode() {
      const how = howEnded();
      if (how === null) return null;
      const code = /^exit code (\d+)$/.exec(how);
      return code ? Number(code[1]) : 128 + (osConstants.signals[how.replace(/^signal /, '')] || 0);
    },
    // How the program ended: "exit code N" or "signal NAME"; null while it runs.
    ended: howEnded,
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
        if (record.open) noteLaunch(record, `as ${record.name} closed`, { stacks: false });
        try {
          await request('DELETE', s(''), undefined, { signal: AbortSignal.timeout(60000), noted: false });
        } catch {}
        await end();
      })();
      return closing;
    },
  };
  return app;
}
