// Page test harness: loads the pages of ui/ in headless Chromium with a fake
// native shell, so page behaviour can be tested without the desktop program.
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { openPage, reject, deferred, json } from './harness.mjs';
//
//   test('saves a toggle', async () => {
//     const h = await openPage('settings.html', {
//       invoke: {                                  // command name -> reply
//         get_settings: { theme: 'dark' },         //   a value: resolves with it
//         set_setting: (args, h) => ({ ...args }), //   a function: called with (args, h),
//                                                  //     may be async; its result is the reply
//         set_text_setting: reject('Tema inválido'),// reject(value): the promise rejects with value
//       },                                         // a command not listed rejects with
//                                                  //   "command NAME not found"
//       storage: { 'morvek-theme': 'light' },      // page storage before the first load
//       colorScheme: 'light',                      // system preference ('light' | 'dark')
//       web: { geocoding: answer({ results: [] }) }, // outside services (see below)
//     });
//     await h.page.click('#x');                    // h.page is the Playwright Page; after an action
//                                                  //   it waits until the calls it made have arrived
//     await h.waitForCall('set_setting');          // -> { name, args }
//     h.calls;                                     // every invoke so far, in order: [{ name, args }]
//     h.callsOf('set_setting');                    // the args of each call of one command
//     h.script({ get_settings: {...} });           // change or add replies while the page runs
//     await h.waitForAnswer('get_settings');       // until the page has taken in its reply
//     await h.emit('settings_changed', record);    // deliver an event to the page's listeners
//     await h.close();                             // or leave it: the browser closes after the file
//   });
//
// Other options of openPage:
//   shell: false     no window.__SHELL__ at all (pages that must cope without it)
//   storage: 'broken'  every access to localStorage throws
//   clock: true      installs Playwright's fake clock before the page loads; drive it with
//                    h.page.clock.runFor(ms) / fastForward(ms); 'paused' also stops its natural flow
//   clockAt: Date    with clock, the time the fake clock starts from (default: now)
//   viewport: { width, height }   defaults to 800 × 600; deviceScaleFactor: the page's pixel ratio (1)
//   waitUntil: 'domcontentloaded'  for a page whose load never ends (a route left unanswered);
//                    the default is 'load'
//   blocked: true    the test makes the page try what its content-security policy refuses;
//                    otherwise anything refused fails the test file (see `refused` below)
//   html: '<!doctype html>…'   serves this markup at `page` instead of a file of ui/ (a fixture
//                    page beside the real assets, so it can load theme.js, img/… by relative paths)
//
// Network: the pages are served from ui/ by a local HTTP server on 127.0.0.1 (random port),
// each page with the program's content-security policy (pagePolicy below; not a page given by `html`).
// Every other request fails unless a route in `routes` answers it. A route value is either
// a Playwright route handler (route, request) => ..., or one of the helpers json(body, status)
// and fail() below. Requests the routes answered are kept in h.requests (their URLs).
//
// Outside services: the pages reach them only through the native commands web_get
// ({ service, path } -> { status, body }), web_favicon ({ site, size } -> a data: address) and
// web_picture ({ url } -> a data: address). The option `web` answers web_get by service name
// (a name of WEB_HOSTS): a value, a function (args, h) or reject(...) as in `invoke`; use
// answer(body, status) and unreachable(code). A service not listed is unreachable. Each of
// these calls also goes into h.requests as the address the native side would ask.
//
// Events: h.emit(name, payload) calls every handler the page registered with
// __SHELL__.event.listen(name, handler), with { event: name, payload }, and waits for them.
// h.listeners(name) tells how many handlers the page has registered for a name.
//
// Browser: Debian's Chromium headless shell (override with CHROMIUM=path), one per test file,
// launched on first use (Playwright gives it a fresh temporary profile) and closed when the file's tests end;
// or, under with-browser.mjs (as scripts/test runs them), one for the whole run, reached through DZ_BROWSER_WS,
// where each file's contexts are closed when its tests end.
// A tab is costly to start, so a closed page's tab is kept and handed to the next page opened with the
// same context options, emptied first: its document, storage, cookies, routes, scripts, bindings,
// listeners and media emulation are gone, as in a new context. A page a test leaves open is closed for
// it when the test ends (not one opened in before()). Pages with `clock` always get a tab of their own.
// Headless, it hides scrollbars, so a box that scrolls keeps its whole width; a file that measures
// layout as the program's windows draw it (scrollbars taking their room) calls drawScrollbars()
// before it opens its first page. A benchmark that times the pages calls measureTimings() first: its
// browser then runs with Chromium's own threading, not the tests' leaner one (see browser.mjs).
//
// Moved clock (scripts/test-dates): Chromium hangs under libfaketime, so that run preloads it
// into node alone and says by how much in DZ_CLOCK_SHIFT_MS; the browser starts without the
// preload and every page's Date reads the same moved time as the test does.

import { after, beforeEach, afterEach } from 'node:test';
import http from 'node:http';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import crypto from 'node:crypto';
import { chromium } from 'playwright-core';
import { launchOptions } from './browser.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const UI_ROOT = path.resolve(HERE, '../../ui');

// The pages go out with the content-security policy the program sends: the
// base directives of ui-src/page-policy.json, the page's own sources, and a
// hash for each inline script.
const POLICY = JSON.parse(await fsp.readFile(path.resolve(HERE, '../../ui-src/page-policy.json'), 'utf8'));

function inlineScripts(html) {
  const out = [];
  const re = /<script(\s[^>]*)?>([\s\S]*?)<\/script/gi;
  for (let m; (m = re.exec(html));) {
    if (!/\ssrc\s*=/i.test(m[1] || '')) out.push(m[2]);
  }
  return out;
}

/** The content-security policy of a page of ui/ ('/index.html') with the given markup. */
export function pagePolicy(key, html) {
  const extra = POLICY.pages[key] || {};
  const hashes = inlineScripts(html).map((text) => {
    const digest = crypto.createHash('sha256').update(text.replace(/\r\n?/g, '\n')).digest('base64');
    return `'sha256-${digest}'`;
  });
  return POLICY.base.map(([name, ...sources]) => [name, ...sources, ...(extra[name] || []),
    ...(name === 'script-src' ? hashes : [])].join(' ')).join('; ');
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.css': 'text/css; charset=utf-8',
};

const REJECT = Symbol('reject');

/** A reply that makes the invoke promise reject with `value` (a text or an object). */
export function reject(value) {
  return { [REJECT]: true, value };
}

/** A promise with its resolve/reject outside, to hold a reply back: () => d.promise. */
export function deferred() {
  let resolve, rejectFn;
  const promise = new Promise((res, rej) => { resolve = res; rejectFn = rej; });
  return { promise, resolve, reject: rejectFn };
}

/** A route handler answering with JSON. */
export function json(body, status = 200) {
  return (route) => route.fulfill({
    status, contentType: 'application/json', body: JSON.stringify(body),
    headers: { 'access-control-allow-origin': '*' },
  });
}

/** A route handler for a service that cannot be reached. */
export function fail() {
  return (route) => route.abort('internetdisconnected');
}

// The hosts of the services web_get names, as the native side holds them.
export const WEB_HOSTS = {
  geocoding: 'geocoding-api.open-meteo.com',
  forecast: 'api.open-meteo.com',
  ip_primary: 'ipwho.is',
  ip_secondary: 'get.geojs.io',
  rates: 'api.frankfurter.dev',
  dictionary_pt: 'pt.wiktionary.org',
  dictionary_es: 'es.wiktionary.org',
  dictionary_en: 'en.wiktionary.org',
};

/** A web_get answer: `body` as JSON (a text as it is) with `status`. */
export function answer(body, status = 200) {
  return { status, body: typeof body === 'string' ? body : JSON.stringify(body) };
}

/** A refusal of the native side: 'unreachable' (no connection), 'too_large', 'not_image'. */
export function unreachable(code = 'unreachable') {
  return reject({ code, message: code });
}

// The address the native side asks for one web call, for h.requests.
function webAddress(name, args) {
  const a = args && typeof args === 'object' ? args : {};
  if (name === 'web_get') return `https://${WEB_HOSTS[a.service] || a.service}${a.path}`;
  if (name === 'web_favicon') return `https://www.google.com/s2/favicons?domain=${a.site}&sz=${a.size}`;
  if (name === 'web_picture') return String(a.url);
  return null;
}

// The time zone the pages run in: this process's TZ when it names one (read when a page opens,
// so a file may set it first).
function pageZone() {
  const zone = process.env.TZ;
  if (!zone) return null;
  try {
    return new Intl.DateTimeFormat('en', { timeZone: zone }).resolvedOptions().timeZone;
  } catch {
    return null;
  }
}

let shared = null; // a promise of { browser, server, base }, so pages opened at once share one browser
let scrollbars = false;
let measuring = false;

/** Makes this file's browser draw scrollbars with their room taken, as the program's windows do. */
export function drawScrollbars() {
  if (shared) throw new Error('drawScrollbars() must come before the first page opens');
  scrollbars = true;
}

/** Makes this file's browser run with Chromium's own threading, for timings like a user's browser's. */
export function measureTimings() {
  if (shared) throw new Error('measureTimings() must come before the first page opens');
  measuring = true;
}

// An empty document of the pages' origin, where a kept tab goes to have its storage emptied.
const BLANK = '/__harness_blank__';

// The files of ui/ do not change while the tests run; read each once.
const fileCache = new Map();

async function startServer() {
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://x');
      let rel = decodeURIComponent(url.pathname);
      if (rel === BLANK) { res.writeHead(200, { 'content-type': 'text/html', 'cache-control': 'no-store' }).end(''); return; }
      if (rel === '/' || rel === '') rel = '/index.html';
      const file = path.resolve(UI_ROOT, '.' + rel);
      if (!file.startsWith(UI_ROOT + path.sep)) { res.writeHead(403).end(); return; }
      let body = fileCache.get(file);
      if (!body) {
        const bytes = await fsp.readFile(file);
        const policy = file.endsWith('.html') ? pagePolicy(rel, bytes.toString('utf8')) : null;
        body = { bytes, policy };
        fileCache.set(file, body);
      }
      res.writeHead(200, {
        'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
        // Scripts, styles and pictures do not change during a run: a kept tab takes them from its
        // cache, compiled, instead of parsing them again for every page. Pages are always fetched.
        'cache-control': body.policy ? 'no-store' : 'max-age=86400',
        ...(body.policy ? { 'content-security-policy': body.policy } : {}),
      });
      res.end(body.bytes);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// How long a wait for a state may take before the test fails: a page that gets there is waited
// for no longer than it takes, so this only has to be out of reach of two busy cores.
const STATE_WAIT_MS = 60_000;

const CLOCK_SHIFT_MS = Number(process.env.DZ_CLOCK_SHIFT_MS) || 0;

function browserEnv() {
  const env = { ...process.env };
  if (CLOCK_SHIFT_MS) {
    delete env.LD_PRELOAD;
    delete env.FAKETIME;
  }
  return env;
}

// Runs in the page before any of its scripts: "now" is shift ms later than the browser's
// clock; dates built from parts or timestamps are left as they are.
function shiftPageClock(shift) {
  const RealDate = Date;
  function MovedDate(...args) {
    if (!new.target) return new RealDate(RealDate.now() + shift).toString();
    return args.length === 0 ? new RealDate(RealDate.now() + shift) : new RealDate(...args);
  }
  Object.setPrototypeOf(MovedDate, RealDate);
  MovedDate.prototype = RealDate.prototype;
  // Not enumerable, like the real one: a fake clock installed later copies a
  // Date's enumerable statics over its own.
  Object.defineProperty(MovedDate, 'now', {
    value: () => RealDate.now() + shift, writable: true, configurable: true,
  });
  globalThis.Date = MovedDate;
}

function ensureShared() {
  shared ||= launchShared();
  return shared;
}

async function launchShared() {
  const server = await startServer();
  // The run's shared browser when there is one (with-browser.mjs), unless this file draws
  // scrollbars or times the pages. Playwright gives every launch a fresh, temporary user-data dir.
  const ws = process.env.DZ_BROWSER_WS;
  const browser = ws && !scrollbars && !measuring
    ? await chromium.connect(ws)
    : await chromium.launch(launchOptions({ env: browserEnv(), scrollbars, measuring }));
  return { browser, server, base: `http://127.0.0.1:${server.address().port}/` };
}

// What the policy refused in the pages of this file ("page: directive blocked-uri"), but for
// pages opened with `blocked: true`. A page that needs more than its policy allows fails its
// file here, even where its tests look at something else.
const refused = [];

// Tabs waiting for their next page, and the pages open now.
const idleTabs = [];
const openNow = new Set();
let testsRunning = 0;

beforeEach(() => { testsRunning += 1; });
afterEach(async () => {
  testsRunning -= 1;
  // Tests of a concurrent group may share pages: close those only once none of them runs.
  if (testsRunning > 0) return;
  for (const h of [...openNow]) if (!h.fileWide) await h.close();
});

/** A tab for context options `key`: a kept one when there is one, else a new context's. */
async function takeTab(browser, key, ctxOptions, keep) {
  if (keep) {
    const i = idleTabs.findIndex((t) => t.key === key && !t.page.isClosed());
    if (i >= 0) return idleTabs.splice(i, 1)[0];
  }
  const context = await browser.newContext(ctxOptions);
  const page = await context.newPage();
  // A loaded machine (two cores running a browser per file) can take long over a first load.
  page.setDefaultNavigationTimeout(120_000);
  return { key, context, page, keep, colorScheme: ctxOptions.colorScheme, viewport: ctxOptions.viewport };
}

/** Empties a tab its page is done with and keeps it for the next page; closes it where that fails. */
async function giveBack(tab, disposables, base) {
  const { context, page } = tab;
  try {
    if (!tab.keep || page.isClosed()) throw new Error('not kept');
    page.removeAllListeners();
    // Leaving the document first stops its timers and scripts before its bindings go.
    await page.goto(base + BLANK.slice(1), { waitUntil: 'load' });
    // A clock the test drove (h.page.clock) stays installed in the context.
    if (await page.evaluate(() => '__pwClock' in globalThis)) throw new Error('clock installed');
    for (const d of disposables.reverse()) await d.dispose();
    await context.unrouteAll({ behavior: 'ignoreErrors' });
    await page.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
    await context.clearCookies();
    await context.clearPermissions();
    idleTabs.push(tab);
  } catch {
    await context.close().catch(() => {});
  }
}

after(async () => {
  for (const h of [...openNow]) await h.close();
  if (shared) {
    const up = await shared.catch(() => null);
    shared = null;
    if (up) {
      const { browser, server } = up;
      await browser.close().catch(() => {});
      await new Promise((resolve) => server.close(resolve));
    }
  }
  if (refused.length) throw new Error('the content-security policy refused:\n' + [...new Set(refused)].join('\n'));
});

// Runs in the page before any of its scripts.
function installFakeShell({ withShell, storage, brokenStorage }) {
  if (brokenStorage) {
    const thrower = () => { throw new DOMException('storage disabled', 'SecurityError'); };
    Object.defineProperty(window, 'localStorage', { configurable: true, get: thrower });
  } else if (storage && !sessionStorage.getItem('__harness_seeded')) {
    sessionStorage.setItem('__harness_seeded', '1');
    localStorage.clear();
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  }
  window.addEventListener('error', (e) => {
    (window.__harnessErrors ||= []).push(String(e.message));
  });
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__harnessRefused(`${e.effectiveDirective} ${e.blockedURI} ${e.sample || ''}`.trim());
  });
  window.addEventListener('unhandledrejection', (e) => {
    (window.__harnessErrors ||= []).push('unhandled rejection: ' + String(e.reason && e.reason.message || e.reason));
  });
  if (!withShell) return;
  const listeners = new Map();
  window.__harnessListeners = listeners;
  // What this document has sent, so the test side can wait for all of it to arrive.
  window.__harnessDoc = Math.random().toString(36).slice(2);
  window.__harnessSent = 0;
  window.__SHELL__ = {
    core: {
      invoke(name, args) {
        window.__harnessSent += 1;
        return window.__harnessInvoke(name, args === undefined ? {} : args, window.__harnessDoc).then((r) => {
          const answered = (window.__harnessAnswered ||= {});
          answered[name] = (answered[name] || 0) + 1;
          if (r.ok) return r.value;
          throw r.error;
        });
      },
    },
    event: {
      listen(name, handler) {
        if (!listeners.has(name)) listeners.set(name, []);
        listeners.get(name).push(handler);
        const unlisten = () => {
          const list = listeners.get(name) || [];
          const i = list.indexOf(handler);
          if (i >= 0) list.splice(i, 1);
        };
        return Promise.resolve(unlisten);
      },
    },
  };
}

/**
 * Opens `page` (a path below ui/, e.g. 'settings.html') in a fresh browser context.
 * See the top of this file for the options and the returned object.
 */
export async function openPage(pagePath, opts = {}) {
  const { browser, base } = await ensureShared();
  const zone = pageZone();
  const ctxOptions = {
    viewport: opts.viewport || { width: 800, height: 600 },
    deviceScaleFactor: opts.deviceScaleFactor || 1,
    colorScheme: opts.colorScheme || 'dark',
    serviceWorkers: 'block',
    // A shared browser keeps the zone it started in; a file that sets TZ has it in its pages.
    ...(zone ? { timezoneId: zone } : {}),
  };
  const key = JSON.stringify(ctxOptions);
  const tab = await takeTab(browser, key, ctxOptions, !opts.clock);
  const { context, page } = tab;
  // What a test changed on a kept tab goes back to what its context was made with.
  await page.setViewportSize(tab.viewport);
  await page.emulateMedia({ media: null, colorScheme: tab.colorScheme, reducedMotion: null, forcedColors: null });
  const disposables = [];
  let replies = { ...(opts.invoke || {}) };
  let web = { ...(opts.web || {}) };
  if (opts.web) {
    replies.web_get ??= (args) => {
      const reply = Object.prototype.hasOwnProperty.call(web, args.service) ? web[args.service] : unreachable();
      return typeof reply === 'function' ? reply(args, h) : reply;
    };
  }
  const calls = [];
  const requests = [];
  // Calls received, by the document that sent them.
  const arrived = new Map();
  // Waits until every call the page has sent so far is in `calls`.
  async function settle() {
    let mark;
    try {
      mark = await page.evaluate(() => (window.__harnessSent ? [window.__harnessDoc, window.__harnessSent] : null));
    } catch {
      return; // the document is going away: what it sent no longer matters
    }
    if (!mark) return;
    const [doc, sent] = mark;
    await until(() => (arrived.get(doc) || 0) >= sent, { message: `the page's ${sent} calls to arrive` });
  }
  const h = {
    page: settling(page, settle), context, calls, requests,
    url: base + pagePath,
    script(more) { replies = { ...replies, ...more }; },
    web(more) { web = { ...web, ...more }; },
    callsOf(name) { return calls.filter((c) => c.name === name).map((c) => c.args); },
    async waitForCall(name, { count = 1, timeout = STATE_WAIT_MS } = {}) {
      const start = Date.now();
      for (;;) {
        const found = calls.filter((c) => c.name === name);
        if (found.length >= count) return found[count - 1];
        if (Date.now() - start > timeout) {
          throw new Error(`no call ${count} of ${name}; calls: ${calls.map((c) => c.name).join(', ')}`);
        }
        await new Promise((r) => setTimeout(r, 10));
      }
    },
    // Waits until the page has been handed `count` replies of `name` and has run what they started.
    async waitForAnswer(name, { count = 1, timeout = STATE_WAIT_MS } = {}) {
      await until(() => page.evaluate(([n, c]) => ((window.__harnessAnswered || {})[n] || 0) >= c, [name, count]),
        { timeout, message: `answer ${count} of ${name}` });
      // A task later, by a channel message: a page on a paused clock runs no timer.
      await page.evaluate(() => new Promise((r) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { channel.port1.close(); r(); };
        channel.port2.postMessage(null);
      }));
    },
    async emit(name, payload) {
      await page.evaluate(async ([n, p]) => {
        const list = (window.__harnessListeners && window.__harnessListeners.get(n)) || [];
        for (const fn of [...list]) await fn({ event: n, payload: p });
      }, [name, payload === undefined ? null : payload]);
      await settle();
    },
    async listeners(name) {
      return page.evaluate((n) => ((window.__harnessListeners && window.__harnessListeners.get(n)) || []).length, name);
    },
    async errors() { return page.evaluate(() => window.__harnessErrors || []); },
    fileWide: testsRunning === 0,
    async close() {
      if (!openNow.delete(h)) return;
      await giveBack(tab, disposables, base);
    },
  };
  openNow.add(h);

  disposables.push(await page.exposeBinding('__harnessInvoke', async (_src, name, args, doc) => {
    calls.push({ name, args });
    arrived.set(doc, (arrived.get(doc) || 0) + 1);
    const address = webAddress(name, args);
    if (address) requests.push(address);
    if (!Object.prototype.hasOwnProperty.call(replies, name)) {
      return { ok: false, error: `command ${name} not found` };
    }
    let reply = replies[name];
    try {
      if (typeof reply === 'function') reply = await reply(args, h);
    } catch (err) {
      return { ok: false, error: err instanceof Error ? err.message : err };
    }
    if (reply && reply[REJECT]) return { ok: false, error: reply.value };
    return { ok: true, value: reply === undefined ? null : reply };
  }));
  disposables.push(await page.exposeBinding('__harnessRefused', (_src, what) => {
    if (!opts.blocked && opts.html == null) refused.push(`${pagePath}: ${what}`);
  }));
  // A test's own fake clock already starts from the test's (moved) time.
  if (CLOCK_SHIFT_MS && !opts.clock) disposables.push(await page.addInitScript(shiftPageClock, CLOCK_SHIFT_MS));
  if (opts.initScript) disposables.push(await page.addInitScript(opts.initScript));
  disposables.push(await page.addInitScript(installFakeShell, {
    withShell: opts.shell !== false,
    storage: opts.storage && opts.storage !== 'broken' ? opts.storage : null,
    brokenStorage: opts.storage === 'broken',
  }));

  for (const [pattern, handler] of Object.entries(opts.routes || {})) {
    await context.route(pattern, (route, request) => {
      requests.push(request.url());
      return handler(route, request);
    });
  }
  if (opts.html != null) {
    await context.route(h.url, (route) => route.fulfill({
      status: 200, contentType: 'text/html; charset=utf-8', body: opts.html,
    }));
  }
  if (opts.clock) {
    // clockAt: the page's first reading of the time, so a page that takes
    // "today" while it loads takes the test's day, not the real one.
    const start = opts.clockAt != null ? new Date(opts.clockAt).getTime() : Date.now();
    if (opts.clock === 'paused') {
      // Paused: page timers fire only through runFor / fastForward, never by real time.
      // The installed clock runs until the pause, and pauseAt cannot go back: it starts
      // a minute early so a slow machine never passes the pause before it is set.
      await page.clock.install({ time: start + 1000 - 60_000 });
      await page.clock.pauseAt(start + 1000);
    } else {
      await page.clock.install({ time: start });
    }
  }
  await page.goto(h.url, { waitUntil: opts.waitUntil || 'load' });
  return h;
}

// A page's call reaches the test by its own channel, which an action's answer can overtake:
// a click whose handler invokes a command may return before the call is in h.calls. h.page
// therefore waits, after each action, until all the page has sent so far has arrived, so that
// h.calls and h.callsOf read right after an action hold what it started.
const PAGE_ACTIONS = new Set(['click', 'dblclick', 'tap', 'fill', 'focus', 'hover', 'press', 'type', 'dispatchEvent',
  'check', 'uncheck', 'selectOption', 'setInputFiles', 'dragAndDrop', 'evaluate', 'setViewportSize',
  'emulateMedia', 'addStyleTag']);
// The page's parts whose actions settle too.
const PART_ACTIONS = {
  keyboard: new Set(['down', 'up', 'press', 'type', 'insertText']),
  mouse: new Set(['click', 'dblclick', 'down', 'up', 'move', 'wheel']),
  clock: new Set(['runFor', 'fastForward', 'pauseAt', 'resume', 'setFixedTime', 'setSystemTime']),
};

function settling(target, settle, actions = PAGE_ACTIONS) {
  const parts = new Map();
  return new Proxy(target, {
    get(t, prop) {
      const v = Reflect.get(t, prop, t);
      if (actions === PAGE_ACTIONS && Object.hasOwn(PART_ACTIONS, prop)) {
        if (!parts.has(prop)) parts.set(prop, settling(v, settle, PART_ACTIONS[prop]));
        return parts.get(prop);
      }
      if (typeof v !== 'function') return v;
      if (!actions.has(prop)) return v.bind(t);
      return async (...args) => {
        const result = await v.apply(t, args);
        await settle();
        return result;
      };
    },
  });
}

/** Polls fn (sync or async) until it returns a truthy value; returns that value. */
export async function until(fn, { timeout = STATE_WAIT_MS, message = 'condition' } = {}) {
  const start = Date.now();
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() - start > timeout) throw new Error(`timed out waiting for ${message}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}
