// The media pill against real services started here: a scriptable MPRIS
// player of our own on the session bus, a PulseAudio server with a null sink
// as its only output, and a loopback web server for album art. The pill shows
// the track with its art, the page's controls reach the player, the level
// meter hears a tone and then silence, and players and art addresses that
// misbehave change nothing but what they should.
//
// DZ_MEDIA_SHOTS=<folder> also leaves screenshots of the pill and the player.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import { launch, waitFor, tempDir, brazilianLocale, homeIn } from './webdriver.mjs';
import { testWindow } from './helpers/x_clients.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PLAYER = resolve(here, 'helpers/mpris_player.py');
const SHOTS = process.env.DZ_MEDIA_SHOTS || '';

const work = tempDir('dz-media-');
const pulseDir = join(work, 'pulse');
const PULSE_SERVER = `unix:${join(pulseDir, 'native')}`;
// The server and its clients (pactl, paplay) keep their cookie and state in
// a home of the test's, not the caller's.
const pulseEnv = { ...process.env, ...homeIn(work) };
const procs = [];

function startPulse() {
  mkdirSync(pulseDir, { recursive: true, mode: 0o700 });
  const env = { ...pulseEnv, XDG_RUNTIME_DIR: pulseDir, PULSE_RUNTIME_PATH: pulseDir, PULSE_STATE_PATH: pulseDir };
  const p = spawn('pulseaudio', ['--daemonize=no', '-n', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
    '--log-target=stderr', '--log-level=error',
    `--load=module-native-protocol-unix socket=${join(pulseDir, 'native')} auth-anonymous=1`,
    '--load=module-null-sink sink_name=dz_test_out'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  procs.push(p);
  return p;
}

const pactl = (...args) => execFileSync('pactl', ['-s', PULSE_SERVER, ...args], { encoding: 'utf8', env: pulseEnv });

// A player of ours; `lines` collects what it prints.
function startPlayer(name, identity = 'Test Player', desktop = '') {
  // The player's "hang" is a sleep, which libfaketime's preload (the date
  // runs of scripts/test-dates) cuts short; a player needs no date.
  const proc = spawn('/usr/bin/python3', [PLAYER, name, identity, desktop], {
    stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, LD_PRELOAD: '' },
  });
  procs.push(proc);
  const pl = { proc, lines: [], name };
  let buf = '';
  proc.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      pl.lines.push(buf.slice(0, i));
      buf = buf.slice(i + 1);
    }
  });
  pl.send = async (cmd) => {
    const from = pl.lines.length;
    proc.stdin.write(JSON.stringify(cmd) + '\n');
    if (!cmd.hang && !cmd.quit) await waitFor(() => pl.lines.slice(from).includes('ok'), { what: 'player took ' + JSON.stringify(cmd), timeout: 15000 });
  };
  pl.waitCall = (method, from) => waitFor(() => pl.lines.slice(from).includes('call ' + method), { what: `${method} reached the player`, timeout: 30000 });
  pl.ready = waitFor(() => pl.lines.includes('ready'), { what: `player ${name} on the bus`, timeout: 15000 });
  return pl;
}

// Whether `name` has an owner on the session bus.
function nameOnBus(name) {
  const out = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner', `string:${name}`], { encoding: 'utf8' });
  return /boolean true/.test(out);
}

// Album art and misbehaving addresses on a loopback server.
let server;
let base;
const hits = [];
function png(color) {
  const f = join(work, `art-${color.replace('#', '')}.png`);
  execFileSync('convert', ['-size', '96x96', `gradient:${color}-#1a1a40`, f], { env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
  return f;
}

let app;
let player;
let artFile;
let artBytesServed;
const heldArt = { released: false, requests: [] };

async function state() {
  return (await app.invoke('get_media_state', {})).ok;
}
async function waitState(pred, what) {
  return waitFor(async () => {
    const s = await state();
    return s && pred(s) ? s : false;
  }, { what, timeout: 60000 });
}
const page = (body, args = []) => app.execute(body, args);

async function shot(name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  // Taken once no transition runs (the looping bars do not count).
  await waitFor(() => page(`return document.getAnimations().filter((a) => a instanceof CSSTransition && a.playState === 'running').length === 0`),
    { what: 'transitions ended before the screenshot' });
  const xwd = join(work, name + '.xwd');
  execFileSync('bash', ['-c', `xwd -root -screen -silent > "${xwd}"`]);
  execFileSync('convert', [xwd, '-crop', '1000x420+460+0', '+repage', join(SHOTS, name + '.png')], { env: { ...process.env, MAGICK_THREAD_LIMIT: '1' } });
}

before(async () => {
  startPulse();
  await waitFor(() => pactl('info').includes('dz_test_out'), { what: 'PulseAudio with the null sink', timeout: 30000 });
  artFile = png('#ff7a3d');
  const big = Buffer.alloc(3_500_000, 0x41);
  const artBytes = readFileSync(png('#3dd6ff'));
  artBytesServed = artBytes;
  server = http.createServer((req, res) => {
    hits.push(req.url);
    if (req.url === '/art.png') { res.writeHead(200, { 'content-type': 'text/plain' }); res.end(artBytes); return; }
    if (req.url === '/huge.png') { res.writeHead(200, { 'content-type': 'image/png' }); res.end(Buffer.concat([artBytes.subarray(0, 8), big])); return; }
    if (req.url === '/page.png') { res.writeHead(200, { 'content-type': 'image/png' }); res.end('<html>not an image</html>'); return; }
    if (req.url === '/to-file.png') { res.writeHead(302, { location: 'file://' + artFile }); res.end(); return; }
    if (req.url === '/slow.png') return; // never answers
    if (req.url === '/held.png') {
      // Answered only once the test lets it; `closed` tells when the program gave up on it.
      if (heldArt.released) { res.writeHead(200, { 'content-type': 'image/png' }); res.end(artBytes); return; }
      const held = { res, closed: false };
      req.socket.on('close', () => { held.closed = true; });
      heldArt.requests.push(held);
      return;
    }
    res.writeHead(404); res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;

  player = startPlayer('dztest', 'Test Player', 'dz-test-player');
  await player.ready;
  await player.send({ status: 'Playing', metadata: { 'xesam:title': 'Noite <b>Azul</b>', 'xesam:artist': ['Banda de Teste'], 'xesam:album': 'Álbum Um', 'mpris:artUrl': 'file://' + artFile } });

  // The test player's desktop entry, so that its icon can be found by it.
  const share = join(work, 'share');
  mkdirSync(join(share, 'applications'), { recursive: true });
  writeFileSync(join(share, 'applications', 'dz-test-player.desktop'),
    `[Desktop Entry]\nType=Application\nName=Tocador de Teste\nExec=/bin/true\nIcon=${png('#7aff3d')}\n`);
  // A Brazilian desktop, where the decimal point is a comma: volumes and
  // levels keep their fractions.
  const env = { PULSE_SERVER, XDG_DATA_HOME: share, ...brazilianLocale() };
  const dataDir = tempDir('dz-data-');
  if (process.env.DZ_MEDIA_THEME) {
    mkdirSync(join(dataDir, 'DEVODUZOR'), { recursive: true });
    writeFileSync(join(dataDir, 'DEVODUZOR', 'settings.json'), JSON.stringify({ theme: process.env.DZ_MEDIA_THEME }));
  }
  app = await launch({ env, dataDir });
  await app.switchTo('index.html');
  await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true, { what: 'main shown', timeout: 60000 });
});

after(async () => {
  if (app) await app.close();
  if (server) server.close();
  for (const p of procs) { try { p.kill('SIGKILL'); } catch {} }
});

test('the pill shows the playing track with its art, as text', async () => {
  const s = await waitState((x) => x.active && x.title === 'Noite <b>Azul</b>' && x.art, 'the track with art');
  assert.equal(s.playing, true);
  assert.equal(s.artist, 'Banda de Teste');
  assert.equal(s.album, 'Álbum Um');
  assert.equal(s.source, 'Test Player');
  assert.match(s.art, /^data:image\/png;base64,/);
  await waitFor(() => page(`return document.getElementById('morvek').classList.contains('playing')
    && getComputedStyle(document.getElementById('pill-art')).backgroundImage.includes('data:image/png')`), { what: 'pill art on screen' });
  const home = await page(`return { title: document.getElementById('media-home-title').textContent,
    bold: document.querySelectorAll('#home-media-player b').length,
    shown: !document.getElementById('home-media-player').hidden }`);
  assert.deepEqual(home, { title: 'Noite <b>Azul</b>', bold: 0, shown: true });
  await shot('media-pill');
  // The panel opens under the pointer: the program folds it again soon after
  // it opens with the pointer away, so the pointer rests on the pill first.
  const mid = String(Math.round(Number(/dimensions:\s+(\d+)x/.exec(execFileSync('xdpyinfo', { encoding: 'utf8' }))[1]) / 2));
  const rest = /x:(\d+) y:(\d+)/.exec(execFileSync('xdotool', ['getmouselocation'], { encoding: 'utf8' }));
  execFileSync('xdotool', ['mousemove', mid, '18']);
  await page(`window.MV.ui.expand(false)`);
  await waitFor(() => page(`return !window.MV.ui.isCollapsed() && getComputedStyle(document.getElementById('media-home-art')).opacity === '1'`), { what: 'panel open' });
  await shot('media-player');
  execFileSync('xdotool', ['mousemove', rest[1], rest[2]]);
  await page(`window.MV.ui.collapse()`);
});

test('play/pause, next and previous from the page reach the player', async () => {
  for (const [id, method] of [['media-play-pause', 'PlayPause'], ['media-next', 'Next'], ['media-previous', 'Previous']]) {
    const from = player.lines.length;
    await page(`document.getElementById(arguments[0]).click()`, [id]);
    await player.waitCall(method, from);
  }
  await waitState((x) => x.playing === false, 'paused after the toggle');
  const from = player.lines.length;
  await page(`document.getElementById('media-play-pause').click()`);
  await player.waitCall('PlayPause', from);
  await waitState((x) => x.playing === true, 'playing again');
  const bad = await app.invoke('media_control', { action: 'Stop' });
  assert.equal(bad.err, 'Ação de mídia inválida');
});

test('the level meter hears a tone, then silence', async () => {
  const tone = join(work, 'tone.wav');
  execFileSync('sox', ['-n', '-r', '44100', '-c', '2', tone, 'synth', '20', 'sine', '440', 'vol', '0.6']);
  await page(`window.__levels = []; window.__SHELL__.event.listen('audio_level', (e) => window.__levels.push(e && typeof e === 'object' && 'payload' in e ? e.payload : e))`);
  const paplay = spawn('paplay', ['-s', PULSE_SERVER, '-d', 'dz_test_out', tone], { stdio: 'ignore', env: pulseEnv });
  procs.push(paplay);
  await waitFor(() => page(`return window.__levels.some((v) => v > 0.1)`), { what: 'a level above silence', timeout: 60000 });
  paplay.kill('SIGKILL');
  await page(`window.__levels = []`);
  await waitFor(() => page(`const l = window.__levels; return l.length >= 10 && l.slice(-10).every((v) => v === 0)`), { what: 'silence after the tone', timeout: 60000 });
});

test('the volume follows the default output and is clamped', async () => {
  let r = await app.invoke('media_volume', { volume: 0.25 });
  assert.equal(r.ok, 0.25);
  assert.match(pactl('get-sink-volume', 'dz_test_out'), /25%/);
  r = await app.invoke('media_volume', { volume: 1.7 });
  assert.equal(r.ok, 1);
  r = await app.invoke('media_volume', { volume: null });
  assert.equal(r.ok, 1);
});

test('art addresses that are huge, not images or lead to a file give no art', async () => {
  const cases = [
    ['/huge.png', false],
    ['/page.png', false],
    ['/to-file.png', false],
    ['/art.png', true],
  ];
  for (const [path, loads] of cases) {
    const title = 'Faixa ' + path;
    const from = hits.length;
    await player.send({ metadata: { 'xesam:title': title, 'mpris:artUrl': base + path } });
    if (loads) {
      await waitState((x) => x.title === title && x.art, 'track ' + path + ' with its art');
      continue;
    }
    // Art loads run beside the watcher: a second request for the address
    // shows that the first one ended without art.
    await waitFor(() => hits.slice(from).filter((h) => h === path).length >= 2, { what: 'a second try of ' + path, timeout: 60000 });
    const s = await waitState((x) => x.title === title, 'track ' + path);
    assert.equal(s.art, null, path);
  }
  assert.ok(hits.includes('/to-file.png'));
});

test("the Home player's app badge shows the icon of the player's desktop entry", async () => {
  // The player names itself "Test Player" and its desktop file dz-test-player.desktop.
  const s = await waitState((x) => x.active && x.source === 'Test Player', 'the test player shown');
  assert.equal(s.desktop_entry, 'dz-test-player');
  await waitFor(() => page(`const i = document.getElementById('media-home-app-icon');
    return !i.hidden && i.src.startsWith('data:image/png') && i.naturalWidth > 0`), { what: 'the app badge shows the icon' });
});

test('a browser playing on a music site gets its icon: Chromium and Edge as Linux names them', async () => {
  for (const [name, identity, entry, cls, winTitle, site] of [
    ['chromium.instance4242', 'Chromium', 'chromium', 'Chromium', 'YouTube - Chromium', 'www.youtube.com'],
    ['edge.instance4343', 'Microsoft Edge', 'microsoft-edge', 'Microsoft-edge', 'Spotify - Microsoft Edge', 'open.spotify.com'],
  ]) {
    const title = 'Faixa de ' + identity;
    const win = testWindow(['--class', cls, '--title', `${title} - ${winTitle}`]);
    procs.push(win.proc);
    await win.waitLine(/^mapped /);
    const browser = startPlayer(name, identity, entry);
    await browser.ready;
    await browser.send({ status: 'Playing', metadata: { 'xesam:title': title } });
    const s = await waitState((x) => x.source === identity && x.title === title && x.site !== null, identity + ' with its site');
    assert.equal(s.site, site);
    assert.equal(s.art, null);
    await browser.send({ quit: true });
    win.close();
    await waitState((x) => x.source === 'Test Player', 'the test player shown again');
  }
});

test("a player's megabyte title reaches the page cut short", async () => {
  const huge = 'Título enorme ' + 'é'.repeat(2_500_000);
  await player.send({ status: 'Playing', metadata: { 'xesam:title': huge, 'xesam:artist': ['Banda'.repeat(400_000)] } });
  const s = await waitState((x) => x.title.startsWith('Título enorme'), 'the huge title');
  assert.ok(s.title.length <= 512, `title of ${s.title.length} units`);
  assert.ok(huge.startsWith(s.title.slice(0, -1)) && s.title.endsWith('\u2026'));
  assert.ok(s.artist.length <= 512, `artist of ${s.artist.length} units`);
  await waitFor(() => page(`return document.getElementById('media-home-title').textContent.startsWith('Título enorme')`),
    { what: 'the huge title on the page' });
  const shown = await page(`return [document.getElementById('media-home-title').textContent.length,
    document.getElementById('pill-art').title.length]`);
  assert.ok(shown[0] <= 512 && shown[1] <= 512 + 3 + 512, `page texts of ${shown}`);
});

test('a stalled art server holds up neither the title nor play/pause', async () => {
  await player.send({ status: 'Playing', metadata: { 'xesam:title': 'Faixa lenta', 'mpris:artUrl': base + '/held.png' } });
  await waitFor(() => heldArt.requests.length > 0, { what: 'the art asked for', timeout: 30000 });
  const s = await waitState((x) => x.title === 'Faixa lenta', 'the new title');
  assert.equal(s.art, null);
  assert.equal(heldArt.requests[0].closed, false, 'the title came only after the art load gave up');
  await player.send({ status: 'Paused' });
  await waitState((x) => x.title === 'Faixa lenta' && x.playing === false, 'paused while the art loads');
  assert.equal(heldArt.requests[0].closed, false, 'the pause came only after the art load gave up');
  // The art follows when it comes.
  heldArt.released = true;
  for (const h of heldArt.requests) if (!h.closed) { h.res.writeHead(200, { 'content-type': 'image/png' }); h.res.end(artBytesServed); }
  const withArt = await waitState((x) => x.title === 'Faixa lenta' && typeof x.art === 'string', 'the art after the state');
  assert.match(withArt.art, /^data:image\/png;base64,/);
  await player.send({ status: 'Playing' });
});

test('players that answer nonsense, hang or vanish leave the program running', async () => {
  const bad = startPlayer('dzbad', 'Bad Player');
  await bad.ready;
  await bad.send({ status: 7, raw_metadata: 42 });
  // The good player still plays and is still the one shown.
  await waitState((x) => x.playing && x.source === 'Test Player', 'the good player still shown');
  await bad.send({ status: 'Playing', raw_metadata: [1, 2] });
  await waitState((x) => x.source === 'Bad Player', 'the nonsense player, latest to start, shown with empty texts');
  const s = await state();
  assert.equal(s.title, '');
  assert.equal(s.art, null);
  bad.send({ hang: 8 });
  await waitFor(() => bad.lines.includes('hanging'), { what: 'player hanging' });
  await waitState((x) => x.source === 'Test Player', 'the good player shown while the other hangs');
  bad.proc.kill('SIGKILL');
  // Pause goes to the current player, whatever its state: the killed one
  // may be it until the bus has seen its connection close.
  await waitFor(() => !nameOnBus('org.mpris.MediaPlayer2.dzbad'), { what: 'the killed player gone from the bus', timeout: 30000 });
  await waitState((x) => x.source === 'Test Player' && x.playing, 'the good player after the other vanished');
  const r = await app.invoke('media_control', { action: 'pause' });
  assert.deepEqual(r, { ok: null });
  await waitState((x) => x.playing === false, 'paused');
  await player.send({ quit: true });
  await waitState((x) => x.active === false, 'nothing active once every player left');
});
