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
import { launch, waitFor, tempDir } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PLAYER = resolve(here, 'helpers/mpris_player.py');
const SHOTS = process.env.DZ_MEDIA_SHOTS || '';

const work = tempDir('dz-media-');
const pulseDir = join(work, 'pulse');
const PULSE_SERVER = `unix:${join(pulseDir, 'native')}`;
const procs = [];

function startPulse() {
  mkdirSync(pulseDir, { recursive: true, mode: 0o700 });
  const env = { ...process.env, XDG_RUNTIME_DIR: pulseDir, PULSE_RUNTIME_PATH: pulseDir, PULSE_STATE_PATH: pulseDir, HOME: work };
  const p = spawn('pulseaudio', ['--daemonize=no', '-n', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no',
    '--log-target=stderr', '--log-level=error',
    `--load=module-native-protocol-unix socket=${join(pulseDir, 'native')} auth-anonymous=1`,
    '--load=module-null-sink sink_name=dz_test_out'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  procs.push(p);
  return p;
}

const pactl = (...args) => execFileSync('pactl', ['-s', PULSE_SERVER, ...args], { encoding: 'utf8' });

// A player of ours; `lines` collects what it prints.
function startPlayer(name, identity = 'Test Player', desktop = '') {
  const proc = spawn('/usr/bin/python3', [PLAYER, name, identity, desktop], { stdio: ['pipe', 'pipe', 'inherit'] });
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
  server = http.createServer((req, res) => {
    hits.push(req.url);
    if (req.url === '/art.png') { res.writeHead(200, { 'content-type': 'text/plain' }); res.end(artBytes); return; }
    if (req.url === '/huge.png') { res.writeHead(200, { 'content-type': 'image/png' }); res.end(Buffer.concat([artBytes.subarray(0, 8), big])); return; }
    if (req.url === '/page.png') { res.writeHead(200, { 'content-type': 'image/png' }); res.end('<html>not an image</html>'); return; }
    if (req.url === '/to-file.png') { res.writeHead(302, { location: 'file://' + artFile }); res.end(); return; }
    if (req.url === '/slow.png') return; // never answers
    res.writeHead(404); res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;

  player = startPlayer('dztest', 'Test Player', 'dz-test-player');
  await player.ready;
  await player.send({ status: 'Playing', metadata: { 'xesam:title': 'Noite <b>Azul</b>', 'xesam:artist': ['Banda de Teste'], 'xesam:album': 'Álbum Um', 'mpris:artUrl': 'file://' + artFile } });

  const env = { PULSE_SERVER };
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
  const paplay = spawn('paplay', ['-s', PULSE_SERVER, '-d', 'dz_test_out', tone], { stdio: 'ignore' });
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
    await player.send({ metadata: { 'xesam:title': title, 'mpris:artUrl': base + path } });
    const s = await waitState((x) => x.title === title, 'track ' + path);
    assert.equal(!!s.art, loads, path);
  }
  assert.ok(hits.includes('/to-file.png'));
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
  await waitState((x) => x.source === 'Test Player' && x.playing, 'the good player after the other vanished');
  const r = await app.invoke('media_control', { action: 'pause' });
  assert.deepEqual(r, { ok: null });
  await waitState((x) => x.playing === false, 'paused');
  await player.send({ quit: true });
  await waitState((x) => x.active === false, 'nothing active once every player left');
});
