// Game mode on a real X server: a full-screen test window of our own in
// front becomes the game; the HUD window appears above it without taking
// the pointer, the status reports the game, the hotkey opens the HUD's
// panel, and closing the game ends the session and removes the HUD. Test
// games that present through X Present or draw with XPutImage alone are
// measured, a stall of theirs counts as a stutter, and their reports reach
// the settings page.

import { test, after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, waitFor, brazilianLocale } from './webdriver.mjs';
import { endProcess, testWindow, xdotool } from './helpers/x_clients.mjs';
import { built } from './helpers/build_dir.mjs';

let app;
// The test windows and test games of the running test.
const windows = [];
const games = [];

before(async () => {
  // A Brazilian desktop, where the decimal point is a comma: frame rates and
  // temperatures keep their fractions.
  app = await launch({ env: brazilianLocale() });
  await app.switchTo('index.html');
  // Status texts in Portuguese, whatever the machine's language.
  const lang = await app.invoke('set_text_setting', { key: 'language', value: 'pt' });
  assert.ok(!('err' in lang), JSON.stringify(lang));
  await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true, {
    what: 'main shown after the introduction',
    timeout: 30000,
  });
});

// An X window that still exists.
function windowExists(xid) {
  try {
    execFileSync('xwininfo', ['-id', String(xid)], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// What a test opened goes when it ends, passed or failed: a full-screen
// window left in front would cover the next test's game.
afterEach(async () => {
  const left = [...windows.splice(0), ...games.splice(0)];
  await Promise.all(left.map((w) => w.close()));
  await waitFor(() => left.every((w) => !w.xid || !windowExists(w.xid)), { what: 'the test windows gone' });
});

after(async () => {
  await app?.close();
});

// X windows titled "DevoduZor HUD" that are mapped; [] when none.
function hudWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '^DevoduZor HUD$').trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

// Top-level windows from top to bottom, as xwininfo lists them.
function stacking() {
  const out = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return [...out.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => Number(m[1]));
}

// The top-level window (a child of the root) that holds `xid`.
function topLevelOf(xid) {
  let id = Number(xid);
  for (;;) {
    const out = execFileSync('xwininfo', ['-id', String(id), '-tree'], { encoding: 'utf8' });
    const parent = Number(/Parent window id: (0x[0-9a-f]+)/.exec(out)[1]);
    const root = Number(/Root window id: (0x[0-9a-f]+)/.exec(out)[1]);
    if (parent === root) return id;
    id = parent;
  }
}

const status = async () => (await app.invoke('fps_status', {})).ok;
const hudState = async () => (await app.invoke('fps_hud_state', {})).ok;

test('a full-screen window in front becomes the game, with the HUD above it until it closes', async () => {
  assert.deepEqual(await hudState(), null);
  assert.deepEqual(hudWindows(), []);

  const game = testWindow(['--title', 'dz-game', '--fullscreen']);
  windows.push(game);
  await game.waitLine(/^mapped /);
  xdotool('windowactivate', '--sync', game.xid);

  await waitFor(async () => (await status()).active === true, { what: 'a session', timeout: 15000 });
  await waitFor(() => hudWindows().length === 1, { what: 'the HUD window', timeout: 15000 });
  await waitFor(async () => /dz_test_window/.test((await status()).status), { what: 'the game in the status' });
  const payload = await waitFor(async () => {
    const p = await hudState();
    return p && p.name === 'dz_test_window' ? p : null;
  }, { what: 'a payload for the game' });
  assert.equal(payload.position, 'left');
  assert.equal(payload.shortcut, 'Alt+Shift+F');
  assert.equal(payload.expanded, false);
  assert.ok(payload.target >= 60, JSON.stringify(payload));
  await waitFor(
    async () => await app.execute("return document.getElementById('morvek').classList.contains('fps-mode-hidden')"),
    { what: 'the morvek hidden for the game' },
  );

  // Above the game, at the left edge of the screen, centred vertically.
  const hud = Number(hudWindows()[0]);
  await waitFor(() => {
    const order = stacking();
    const [h, g] = [order.indexOf(topLevelOf(hud)), order.indexOf(topLevelOf(game.xid))];
    return h >= 0 && g >= 0 && h < g;
  }, { what: 'the HUD above the game' });
  const geo = execFileSync('xwininfo', ['-id', String(hud)], { encoding: 'utf8' });
  const num = (re) => Number(re.exec(geo)[1]);
  assert.equal(num(/Absolute upper-left X:\s+(-?\d+)/), 0);
  assert.equal(num(/Width:\s+(\d+)/), 430);
  assert.equal(num(/Absolute upper-left Y:\s+(-?\d+)/), Math.trunc((1080 - num(/Height:\s+(\d+)/)) / 2));

  // Clicks on the HUD reach the game below it.
  const from = game.lines.length;
  xdotool('mousemove', 215, 540, 'click', '1');
  assert.equal(await game.waitLine(/^click /, from, 'a click through the HUD'), 'click 215 540 1');

  // The hotkey opens the HUD's panel during the session.
  xdotool('key', 'alt+shift+f');
  await waitFor(async () => (await hudState())?.expanded === true, { what: 'the panel opened by the hotkey' });

  game.close();
  // The status right as the session ends is its own waiting text; the
  // detection that follows replaces it with one of its own once nothing is
  // in front, which a busy machine may do before this poll reads it.
  const ended = await waitFor(async () => {
    const s = await status();
    return s.active === false ? s : null;
  }, { what: 'the session over', timeout: 15000 });
  assert.ok([
    'Aguardando outro jogo em tela cheia.',
    'Aguardando um jogo em primeiro plano.',
    'Aguardando um jogo em tela cheia ou sem bordas.',
  ].includes(ended.status), ended.status);
  await waitFor(() => hudWindows().length === 0, { what: 'the HUD gone' });
  await waitFor(async () => (await hudState()) === null, { what: 'no payload between sessions' });
  await waitFor(
    async () => !(await app.execute("return document.getElementById('morvek').classList.contains('fps-mode-hidden')")),
    { what: 'the morvek back' },
  );
});

test('fps_stop ends a session at once and a window that does not cover its monitor is no game', async () => {
  const game = testWindow(['--title', 'dz-game-2', '--fullscreen']);
  windows.push(game);
  await game.waitLine(/^mapped /);
  xdotool('windowactivate', '--sync', game.xid);
  await waitFor(async () => (await status()).active === true, { what: 'a session', timeout: 15000 });
  await waitFor(() => hudWindows().length === 1, { what: 'the HUD window', timeout: 15000 });

  // Stopping in the hotkey mode: no new session for the same game.
  const set = await app.invoke('set_text_setting', { key: 'fps_activation', value: 'hotkey' });
  assert.ok(!('err' in set), JSON.stringify(set));
  const stopped = (await app.invoke('fps_stop', {})).ok;
  assert.deepEqual(stopped, { active: false, status: 'Modo FPS encerrado.' });
  await waitFor(() => hudWindows().length === 0, { what: 'the HUD gone after fps_stop' });
  assert.equal((await status()).status, 'Modo FPS encerrado.');
  game.close();

  // A window in front that leaves part of the screen uncovered.
  const small = testWindow(['--title', 'dz-small', '--geometry', '100,100,640,480']);
  windows.push(small);
  await small.waitLine(/^mapped /);
  xdotool('windowactivate', '--sync', small.xid);
  assert.equal((await app.invoke('fps_start', {})).ok.status, 'Atalho recebido; aguardando um jogo em tela cheia.');
  await waitFor(async () => (await status()).status === 'Aguardando um jogo em tela cheia ou sem bordas.', {
    what: 'the window refused as a game',
  });
  assert.equal((await status()).active, false);
  assert.deepEqual(hudWindows(), []);
  small.close();
});

const GAME = built('dz_present_game');
// The test game paces its frames with sleeps that libfaketime's preload (the
// date runs of scripts/test-dates) stretches; its frames need no date.
const GAME_SPAWN = { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, LD_PRELOAD: '' } };

// Starts the test game; `out` collects what it reports, `xid` is set once
// it says its window is mapped, and `close` ends it, answering once it is
// gone.
function startGame(args) {
  const proc = spawn(GAME, args, GAME_SPAWN);
  const g = { proc, out: '', xid: null };
  proc.stdout.on('data', (d) => {
    g.out += d;
    g.xid ??= /mapped (\d+)/.exec(g.out)?.[1] ?? null;
  });
  g.close = () => endProcess(proc);
  games.push(g);
  return g;
}

test('a game presenting at 100 Hz shows about 100 FPS from Present, and its end writes a report', async () => {
  const set = await app.invoke('set_text_setting', { key: 'fps_activation', value: 'auto' });
  assert.ok(!('err' in set), JSON.stringify(set));
  const game = startGame(['--fullscreen', '--rate', '100']);
  try {
    const xid = await waitFor(() => game.xid, { what: 'the test game mapped' });
    xdotool('windowactivate', '--sync', xid);
    const p = await waitFor(async () => {
      const s = await hudState();
      return s && s.name === 'dz_present_game' && s.ready && s.fps >= 80 && s.fps <= 120 ? s : null;
    }, { what: 'about 100 FPS in the HUD', timeout: 20000 });
    assert.equal(p.source, 1);
    assert.ok(p.low1 > 0 && p.low1 <= p.fps, JSON.stringify(p));
  } finally {
    // A game left running would be detected by the tests after this one.
    game.close();
  }
  await waitFor(async () => (await status()).active === false, { what: 'the session over', timeout: 15000 });
  const reports = await waitFor(async () => {
    const r = (await app.invoke('fps_sessions', {})).ok;
    return Array.isArray(r) && r.length > 0 ? r : null;
  }, { what: 'a report of the session' });
  assert.equal(reports[0].game, 'dz_present_game', JSON.stringify(reports[0]));
  // Listed exactly as stored, decimals included.
  const stored = JSON.parse(readFileSync(join(app.dataDir, 'DEVODUZOR', 'sessions', `${reports[0].id}.json`), 'utf8'));
  assert.deepEqual(reports[0], stored);
});

const sessionIds = async () => (await app.invoke('fps_sessions', {})).ok.map((r) => r.id);

// Runs the test game with `args` in front until its payload shows a frame
// rate within `band` from `source`, stalls it once, waits for the stall in
// the payload, then ends it; answers the payload before the stall, the one
// after, and the report the session left.
// Frame times are counted up to 255.75 ms, so any stall of that length or
// more holds the 0.1 % low at 3.9 FPS, under STALL_LOW.
const STALL_MS = 400;
const STALL_LOW = 5;

async function stallAndEnd(args, { band: [lo, hi], source }, attempt = 1) {
  const known = new Set(await sessionIds());
  const game = startGame(['--fullscreen', '--wait', '--tell', '60', '--stall-ms', String(STALL_MS), ...args]);
  try {
    const xid = await waitFor(() => game.xid, { what: 'the test game mapped' });
    xdotool('windowactivate', '--sync', xid);
    // The game draws its first frame once its session and the HUD are up:
    // what their start costs a busy machine comes before any frame.
    await waitFor(async () => (await status()).active === true && hudWindows().length === 1
      && (await hudState())?.name === 'dz_present_game', { what: 'the session and its HUD', timeout: 15000 });
    game.proc.stdin.write('go\n');
    // A frame counts as a stutter once the session has 30 before it.
    await waitFor(() => /^shown 60$/m.test(game.out), { what: 'the first 60 frames shown', timeout: 20000 });
    // The lows cover every frame of the session: the stall must come while
    // it has under a thousand frames, so that one frame sets the 0.1 % low.
    const steady = await waitFor(async () => {
      const s = await hudState();
      return s && s.name === 'dz_present_game' && s.ready && s.source === source && s.fps >= lo && s.fps <= hi ? s : null;
    }, { what: `${lo}-${hi} FPS from source ${source} in the HUD`, timeout: 20000 });
    if (steady.low01 <= STALL_LOW && attempt < 3) {
      // A busy machine starved the game before the stall was made, and
      // that frame now holds the session's 0.1 % low: a new game starts a
      // new session.
      game.close();
      await waitFor(async () => (await status()).active === false, { what: 'the spoilt session over', timeout: 15000 });
      // Its report, if it makes one, must not pass for the next session's.
      await waitFor(async () => (await sessionIds()).some((id) => !known.has(id)), { what: 'the spoilt report', timeout: 10000 })
        .catch(() => {});
      return stallAndEnd(args, { band: [lo, hi], source }, attempt + 1);
    }
    assert.ok(steady.low01 > STALL_LOW && steady.low1 >= steady.low01, JSON.stringify(steady));
    game.proc.kill('SIGUSR1');
    const stalled = await waitFor(async () => {
      const s = await hudState();
      return s && s.name === 'dz_present_game' && s.low01 < STALL_LOW ? s : null;
    }, { what: 'the stall in the 0.1 % low', timeout: 15000 });
    game.close();
    await waitFor(async () => (await status()).active === false, { what: 'the session over', timeout: 15000 });
    const report = await waitFor(async () => {
      const r = (await app.invoke('fps_sessions', {})).ok;
      return Array.isArray(r) ? r.find((x) => !known.has(x.id)) ?? null : null;
    }, { what: 'a report of the session' });
    return { steady, stalled, report };
  } finally {
    game.close();
  }
}

test('a stall of a game presenting through Present is a stutter, and the report of its end reaches the settings page', async () => {
  // The settings page is open on its reports before the game starts, so
  // the new report has to reach it by itself.
  const opened = await app.invoke('open_settings_tab', { tab: 'fps-reports' });
  assert.ok(!('err' in opened), JSON.stringify(opened));
  await app.switchTo('settings.html');
  await waitFor(() => app.execute(
    "return document.querySelectorAll('#fps-reports-list > *').length > 0 && !document.getElementById('panel-fps-reports').hidden"),
  { what: 'the reports listed' });
  await app.switchTo('index.html');

  const { steady, stalled, report } = await stallAndEnd(['--rate', '100'], { band: [80, 120], source: 1 });
  assert.ok(stalled.low01 < steady.low01, JSON.stringify({ steady, stalled }));
  assert.equal(stalled.source, 1);
  assert.equal(report.game, 'dz_present_game', JSON.stringify(report));
  assert.ok(report.stutters > 0, JSON.stringify(report));
  assert.ok(report.low01 < STALL_LOW, JSON.stringify(report));
  assert.equal(report.exitCode, null, JSON.stringify(report));

  const count = (await sessionIds()).length;
  await app.switchTo('settings.html');
  const rows = await waitFor(() => app.execute(
    `const rows = [...document.querySelectorAll('#fps-reports-list > button .row-title')].map((r) => r.textContent);
     return rows.length === Math.min(8, arguments[0]) ? rows : null;`, [count]), { what: 'the new report listed' });
  assert.match(rows[0], /^dz_present_game · (Stutters detected|Travadas detectadas|Tirones detectados)$/);
  await app.switchTo('index.html');
});

test('a game that draws with XPutImage alone is measured through damage, stall included', async () => {
  const { steady, stalled, report } = await stallAndEnd(['--draw', '--rate', '50'], { band: [25, 75], source: 2 });
  assert.ok(stalled.low01 < steady.low01, JSON.stringify({ steady, stalled }));
  assert.equal(stalled.source, 2);
  assert.equal(report.game, 'dz_present_game', JSON.stringify(report));
  assert.ok(report.stutters > 0, JSON.stringify(report));
});
