import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, until } from './harness.mjs';

const BASE = {
  position: 'left', name: 'hollowknight', shortcut: 'Alt+Shift+F', fps: 100, avg_fps: 97.6, frame_ms: 10.04,
  low1: 80, low01: 62, target: 100, opacity: 80, metric: 'usage', show_ram: false, ready: true,
  cpu_temp: null, gpu_temp: 66, gpu_usage: 50, cpu_usage: 40, ram_usage: 55, vram_used_mb: 2048,
  vram_total_mb: 8192, temp_warn: 80, temp_crit: 90, expanded: true,
};
const state = (over = {}) => ({ ...BASE, ...over });

async function open(reply = null, opts = {}) {
  const h = await openPage(opts.page || 'hud.html', {
    invoke: { fps_hud_state: reply, ...(opts.invoke || {}) },
    storage: opts.storage || { 'morvek-lang': 'pt' },
    clock: opts.clock,
    viewport: { width: 430, height: 470 },
  });
  return h;
}

// What a person reads on the HUD, with the tone of each reading.
const view = (h) => h.page.evaluate(() => {
  const q = (s) => document.querySelector(s);
  const reading = (id) => ({ text: q(`#${id} .reading`).textContent, tone: q(`#${id} .reading`).dataset.tone,
    arc: q(`#${id} .arc`).dataset.tone, fill: Number(q(`#${id} .arc`).dataset.fill) });
  const stat = (id) => ({ text: q(`#${id}`).textContent, tone: q(`#${id}`).dataset.tone });
  const bar = (id) => ({ text: q(`#${id} .bar-value`).textContent, tone: q(`#${id} .bar-fill`).dataset.tone,
    width: q(`#${id} .bar-fill`).style.width });
  const hud = q('#hud');
  return {
    classes: [...hud.classList].sort(), opacity: q('#body').style.opacity,
    game: q('#game').textContent, shortcut: q('#shortcut').textContent, hint: q('.hint').textContent,
    fps: reading('m-fps'), cpu: reading('m-cpu'), gpu: reading('m-gpu'), ram: reading('m-ram'),
    ramShown: !q('#m-ram').hidden,
    now: stat('s-fps'), avg: stat('s-avg'), low1: stat('s-low1'), low01: stat('s-low01'), ms: stat('s-ms'),
    target: q('#s-target').textContent, cpuBar: bar('b-cpu'), gpuBar: bar('b-gpu'),
    vram: q('#vram').textContent, source: q('#source').hidden ? null : q('#source').textContent,
    eyes: q('#eyes').dataset.state, chart: q('#chart-meta').textContent,
  };
});

test('paints every field of a payload', async () => {
  const h = await open(state({ position: 'right', shortcut: 'Ctrl+Alt+G', source: 1 }));
  await until(() => h.page.evaluate(() => document.getElementById('hud').classList.contains('visible')));
  const v = await view(h);
  assert.deepEqual(v.classes, ['expanded', 'right', 'visible']);
  assert.equal(v.opacity, '0.8');
  assert.equal(v.game, 'hollowknight');
  assert.equal(v.shortcut, 'Ctrl + Alt + G');
  assert.equal(v.hint, 'Ctrl + Alt + G para recolher');
  assert.deepEqual(v.fps, { text: '100', tone: 'good', arc: 'good', fill: 100 });
  assert.deepEqual(v.now, { text: '100', tone: 'good' });
  assert.deepEqual(v.avg, { text: '98', tone: 'good' });
  assert.deepEqual(v.low1, { text: '80', tone: 'warn' });
  assert.deepEqual(v.low01, { text: '62', tone: 'hot' });
  assert.deepEqual(v.ms, { text: '10.0 ms', tone: 'good' });
  assert.equal(v.target, '100 FPS');
  assert.deepEqual(v.cpu, { text: '40%', tone: 'good', arc: 'good', fill: 40 });
  assert.deepEqual(v.gpu, { text: '50%', tone: 'good', arc: 'good', fill: 50 });
  assert.deepEqual(v.cpuBar, { text: '40%', tone: 'good', width: '40%' });
  assert.equal(v.ramShown, false);
  assert.equal(v.vram, 'VRAM: 2048 / 8192 MB');
  assert.equal(v.source, 'Fonte dos quadros: Present');
  assert.equal(v.eyes, 'normal');
  assert.equal(v.chart, '30 S · meta 10.0 ms');
  // the tones are the colours a person sees, once the panel's colour
  // transitions have run
  const readColours = () => h.page.evaluate(() => ({
    good: getComputedStyle(document.querySelector('#m-fps .arc')).stroke,
    warn: getComputedStyle(document.getElementById('s-low1')).color,
    hot: getComputedStyle(document.getElementById('s-low01')).color,
    panel: getComputedStyle(document.getElementById('body')).backgroundColor,
  }));
  const want = { good: 'rgb(22, 136, 255)', warn: 'rgb(244, 228, 9)', hot: 'rgb(255, 77, 40)',
    panel: 'rgba(10, 12, 18, 0.97)' };
  await until(async () => JSON.stringify(await readColours()) === JSON.stringify(want), { message: 'the settled colours' })
    .catch(() => {});
  assert.deepEqual(await readColours(), want);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('the panel sits flush with its screen edge, narrow or expanded', async () => {
  const cases = [
    ['left', false, { left: 0, width: 96, radius: '0px 44px 44px 0px' }],
    ['left', true, { left: 0, width: 420, radius: '0px 24px 24px 0px' }],
    ['right', false, { right: 430, width: 96, radius: '44px 0px 0px 44px' }],
    ['right', true, { right: 430, width: 420, radius: '24px 0px 0px 24px' }],
  ];
  for (const [position, expanded, want] of cases) {
    const h = await open(state({ position, expanded }));
    const box = () => h.page.evaluate(() => {
      const r = document.getElementById('body').getBoundingClientRect();
      const cs = getComputedStyle(document.getElementById('body'));
      return { left: r.left, right: r.right, width: r.width, top: r.top, radius: cs.borderRadius,
        settled: getComputedStyle(document.getElementById('hud')).transform === 'none' &&
          !document.getAnimations().some((a) => a.effect && ['body', 'hud'].includes(a.effect.target.id)) };
    });
    const b = await until(async () => {
      const v = await box();
      return v.settled ? v : null;
    }, { message: `${position} ${expanded} settled` });
    assert.equal(Math.round(b.width), want.width);
    if ('left' in want) assert.equal(Math.round(b.left), want.left);
    else assert.equal(Math.round(b.right), want.right);
    assert.equal(b.radius, want.radius);
    assert.equal(Math.round(b.top), 5, 'centred in the 470 px window');
    // closing slides toward the edge it sits on
    await h.emit('fps_hud_closing', null);
    const gone = await until(async () => {
      const v = await h.page.evaluate(() => ({ o: getComputedStyle(document.getElementById('hud')).opacity,
        r: document.getElementById('body').getBoundingClientRect() }));
      return v.o === '0' ? v.r : null;
    }, { message: 'faded out' });
    if (position === 'left') assert.equal(Math.round(gone.left), -32);
    else assert.equal(Math.round(gone.right), 462);
    await h.close();
  }
});

test('frames wait for ready statistics; a missing target counts as 60', async () => {
  const h = await open(null);
  const cases = [
    [{ ready: false, fps: 60 }, '--', '100 FPS'],
    [{ ready: true, fps: 0 }, '--', '100 FPS'],
    [{ ready: true, fps: null, target: 0 }, '--', '60 FPS'],
  ];
  for (const [over, text, target] of cases) {
    await h.emit('fps_hud', state(over));
    const v = await view(h);
    assert.deepEqual(v.fps, { text, tone: 'text', arc: 'off', fill: 0 }, JSON.stringify(over));
    for (const k of ['now', 'avg', 'low1', 'low01']) assert.deepEqual(v[k], { text: '--', tone: 'text' });
    assert.deepEqual(v.ms, { text: '-- ms', tone: 'text' });
    assert.equal(v.target, target);
    assert.equal(v.chart, target === '60 FPS' ? '30 S · meta 16.7 ms' : '30 S · meta 10.0 ms');
  }
  await h.close();
});

test('sensors that are not available show placeholders in the off tone', async () => {
  const h = await open(null);
  await h.emit('fps_hud', state({ ready: false, fps: 0, cpu_usage: null, gpu_usage: null, ram_usage: null,
    show_ram: true, vram_used_mb: null, vram_total_mb: null, name: '', shortcut: '', opacity: 0 }));
  let v = await view(h);
  assert.deepEqual(v.cpu, { text: '--%', tone: 'off', arc: 'off', fill: 0 });
  assert.deepEqual(v.gpu, { text: '--%', tone: 'off', arc: 'off', fill: 0 });
  assert.deepEqual(v.ram, { text: '--%', tone: 'off', arc: 'off', fill: 0 });
  assert.equal(v.ramShown, true);
  assert.deepEqual(v.cpuBar, { text: '--%', tone: 'off', width: '0%' });
  assert.equal(v.vram, 'VRAM indisponível');
  assert.equal(v.eyes, 'sleep');
  assert.equal(v.game, 'Jogo');
  assert.equal(v.shortcut, 'Alt + Shift + F');
  assert.equal(v.opacity, '0.75');
  assert.equal(v.source, null);
  assert.equal(v.chart, '30 S · meta 10.0 ms');
  // a total of 0 is no memory to show; temperatures that are absent
  await h.emit('fps_hud', state({ vram_total_mb: 0, metric: 'temperature', gpu_temp: null, cpu_temp: null, opacity: 10 }));
  v = await view(h);
  assert.equal(v.vram, 'VRAM indisponível');
  assert.deepEqual(v.cpu, { text: '--°', tone: 'off', arc: 'off', fill: 0 });
  assert.deepEqual(v.gpu, { text: '--°', tone: 'off', arc: 'off', fill: 0 });
  assert.equal(v.opacity, '0.3');
  await h.close();
});

test('tones follow their thresholds', async () => {
  const h = await open(null);
  // [payload, what to read, expected text, expected tone]
  const cases = [
    [{ fps: 64, target: 100 }, 'now', '64', 'hot'],
    [{ fps: 65, target: 100 }, 'now', '65', 'warn'],
    [{ fps: 84, target: 100 }, 'now', '84', 'warn'],
    [{ fps: 85, target: 100 }, 'now', '85', 'good'],
    [{ fps: 50, target: 0 }, 'now', '50', 'warn'],  // 50 / 60
    [{ fps: 38, target: null }, 'now', '38', 'hot'],  // 38 / 60
    [{ low1: 0 }, 'low1', '0', 'off'],
    [{ frame_ms: 13.0, target: 100 }, 'ms', '13.0 ms', 'good'],
    [{ frame_ms: 13.1, target: 100 }, 'ms', '13.1 ms', 'warn'],
    [{ frame_ms: 18.0, target: 100 }, 'ms', '18.0 ms', 'warn'],
    [{ frame_ms: 18.1, target: 100 }, 'ms', '18.1 ms', 'hot'],
    [{ cpu_usage: 74.4 }, 'cpuBar', '74%', 'good'],
    [{ cpu_usage: 75 }, 'cpuBar', '75%', 'warn'],
    [{ cpu_usage: 89.9 }, 'cpuBar', '90%', 'warn'],
    [{ cpu_usage: 90 }, 'cpuBar', '90%', 'hot'],
    [{ gpu_usage: 140 }, 'gpuBar', '140%', 'hot'],
    [{ metric: 'temperature', gpu_temp: 91, temp_warn: 80, temp_crit: 90 }, 'gpu', '91°', 'hot'],
    [{ metric: 'temperature', gpu_temp: 85, temp_warn: 80, temp_crit: 90 }, 'gpu', '85°', 'warn'],
    [{ metric: 'temperature', gpu_temp: 79, temp_warn: 80, temp_crit: 90 }, 'gpu', '79°', 'good'],
    [{ metric: 'temperature', gpu_temp: 85, temp_warn: 0, temp_crit: 0 }, 'gpu', '85°', 'hot'],
    [{ metric: 'temperature', gpu_temp: 75, temp_warn: 0, temp_crit: 90 }, 'gpu', '75°', 'warn'],
    [{ metric: 'usage', gpu_temp: 99, gpu_usage: 20 }, 'gpu', '20%', 'good'],
  ];
  for (const [over, key, text, tone] of cases) {
    await h.emit('fps_hud', state(over));
    const v = await view(h);
    const got = v[key];
    assert.equal(got.text, text, JSON.stringify(over));
    assert.equal(got.tone, tone, JSON.stringify(over));
  }
  // dials: the frame-rate dial is filled against the target, the others by their own value, clamped
  await h.emit('fps_hud', state({ fps: 150, target: 0, cpu_usage: -5, metric: 'usage' }));
  let v = await view(h);
  assert.equal(v.fps.fill, 100);
  assert.equal(v.cpu.fill, 0);
  await h.emit('fps_hud', state({ fps: 30, target: 120, metric: 'temperature', gpu_temp: 68 }));
  v = await view(h);
  assert.equal(v.fps.fill, 25);
  assert.equal(v.gpu.fill, 68);
  await h.close();
});

test('the eyes react to the frame ratio and the load', async () => {
  const h = await open(null);
  const cases = [
    [{ ready: false, cpu_usage: null, gpu_usage: null }, 'sleep'],
    [{ ready: false, cpu_usage: 10, gpu_usage: null }, 'normal'],
    [{ ready: false, cpu_usage: null, gpu_usage: 96 }, 'critical'],
    [{ fps: 59, target: 100 }, 'critical'],
    [{ fps: 60, target: 100 }, 'warn'],
    [{ fps: 81, target: 100 }, 'warn'],
    [{ fps: 84, target: 100 }, 'normal'],  // warn on the numbers, calm eyes
    [{ cpu_usage: 88 }, 'warn'],
    [{ cpu_usage: 87.9, gpu_usage: 95.9 }, 'warn'],
    [{ cpu_usage: 87.9 }, 'normal'],
    [{ fps: 50, target: 0 }, 'normal'],  // 50 / 60 = 0.83
  ];
  for (const [over, eyes] of cases) {
    await h.emit('fps_hud', state(over));
    assert.equal((await view(h)).eyes, eyes, JSON.stringify(over));
  }
  const eyeColour = () => h.page.evaluate(() => getComputedStyle(document.querySelector('.eye')).backgroundColor);
  await until(async () => (await eyeColour()) === 'rgb(247, 247, 250)', { message: 'white eyes' });
  await h.emit('fps_hud', state({ fps: 10 }));
  await until(async () => (await eyeColour()) === 'rgb(255, 42, 42)', { message: 'red eyes' });
  await h.close();
});

test('the frame source says which capture is in use', async () => {
  const h = await open(null);
  for (const [source, text] of [[1, 'Fonte dos quadros: Present'], [2, 'Fonte dos quadros: XDamage (sem Present)'],
    [0, null], [undefined, null], ['1', null]]) {
    await h.emit('fps_hud', state({ source }));
    assert.equal((await view(h)).source, text, String(source));
  }
  await h.close();
});

test('the first state comes from fps_hud_state; then the panel shows itself', async () => {
  const d = deferred();
  const h = await open(() => d.promise);
  await h.waitForCall('fps_hud_state');
  assert.equal(h.callsOf('fps_hud_state').length, 1);
  assert.equal(await h.page.evaluate(() => document.getElementById('hud').classList.contains('visible')), false);
  d.resolve(state({ expanded: false, name: 'celeste' }));
  await until(() => h.page.evaluate(() => document.getElementById('hud').classList.contains('visible')));
  let v = await view(h);
  assert.equal(v.game, 'celeste');
  assert.deepEqual(v.classes, ['visible']);
  assert.equal(await h.page.evaluate(() => getComputedStyle(document.querySelector('.detail')).visibility), 'hidden');

  await h.emit('fps_hud_expanded', true);
  assert.deepEqual((await view(h)).classes, ['expanded', 'visible']);
  await h.emit('fps_hud_expanded', false);
  assert.deepEqual((await view(h)).classes, ['visible']);
  await h.emit('fps_hud_closing', null);
  assert.deepEqual((await view(h)).classes, ['closing', 'visible']);
  // no other command is ever called
  assert.deepEqual([...new Set(h.calls.map((c) => c.name))].filter((n) => n !== 'get_language'), ['fps_hud_state']);
  await h.close();

  for (const reply of [reject('no'), null]) {
    const f = await open(reply);
    await until(() => f.page.evaluate(() => document.getElementById('hud').classList.contains('visible')));
    assert.equal((await view(f)).game, 'Jogo');
    await f.close();
  }
});

test('no payload can break the page', async () => {
  const h = await open('not a state');
  await until(() => h.page.evaluate(() => document.getElementById('hud').classList.contains('visible')));
  for (const p of [null, [], 'x', 7, { fps: 'many', ready: 'yes', target: 'x', opacity: 'max', shortcut: 5, name: {} },
    { ready: true, fps: Infinity, target: -1 }, { ready: true, fps: 30, frame_ms: 'slow' }, {}]) {
    await h.emit('fps_hud', p);
  }
  const v = await view(h);
  assert.equal(v.ms.text, '-- ms');
  assert.equal(v.game, 'Jogo');
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('a language change writes the built texts again at once', async () => {
  const h = await open(state({ vram_used_mb: 100, vram_total_mb: 4096, source: 2 }));
  await until(() => h.page.evaluate(() => document.getElementById('vram').textContent.startsWith('VRAM:')));
  await h.page.evaluate(() => window.I18n.use('en'));
  const v = await view(h);
  assert.equal(v.vram, 'VRAM: 100 / 4096 MB');
  assert.equal(v.chart, '30 S · target 10.0 ms');
  assert.equal(v.source, 'Frame source: XDamage (no Present)');
  assert.equal(v.hint, 'Alt + Shift + F to collapse');
  await h.emit('fps_hud', state({ vram_total_mb: null, name: '' }));
  const w = await view(h);
  assert.equal(w.vram, 'VRAM unavailable');
  assert.equal(w.game, 'Game');
  await h.page.evaluate(() => window.I18n.use('es'));
  assert.equal((await view(h)).chart, '30 S · objetivo 10.0 ms');
  await h.close();
});

// Pixels of the chart in each segment colour.
const chartColours = (h) => h.page.evaluate(() => {
  const c = document.getElementById('chart');
  const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const count = { good: 0, warn: 0, hot: 0 };
  const near = (i, r, g, b) => Math.abs(data[i] - r) < 30 && Math.abs(data[i + 1] - g) < 30 && Math.abs(data[i + 2] - b) < 30 && data[i + 3] > 200;
  for (let i = 0; i < data.length; i += 4) {
    if (near(i, 0x16, 0x88, 0xff)) count.good++;
    else if (near(i, 0xf4, 0xe4, 0x09)) count.warn++;
    else if (near(i, 0xff, 0x4d, 0x28)) count.hot++;
  }
  return count;
});

test('the chart keeps thirty seconds of frame times, one sample per 400 ms', async () => {
  const h = await open(null, { clock: 'paused' });
  const send = async (ms) => { await h.emit('fps_hud', state({ target: 100, frame_ms: ms })); };
  await send(9);
  await h.page.clock.runFor(500);
  await send(25);  // 2.5 × the target's 10 ms
  let c = await chartColours(h);
  assert.ok(c.hot > 0, JSON.stringify(c));
  assert.equal(c.warn, 0);
  // a payload less than 400 ms after the last sample adds none
  await h.page.clock.runFor(100);
  await send(15);
  c = await chartColours(h);
  assert.equal(c.warn, 0, 'no sample within 400 ms');
  await h.page.clock.runFor(400);
  await send(15);
  c = await chartColours(h);
  assert.ok(c.warn > 0, JSON.stringify(c));
  // thirty seconds of calm frames push the stutter out of the window
  for (let i = 0; i < 62; i++) {
    await h.page.clock.runFor(500);
    await send(9);
  }
  c = await chartColours(h);
  assert.ok(c.good > 0, JSON.stringify(c));
  assert.equal(c.hot, 0, JSON.stringify(c));
  assert.equal(c.warn, 0, JSON.stringify(c));
  // without frames, no sample is taken and the chart is left with the ones it has
  await h.emit('fps_hud', state({ ready: false }));
  assert.ok((await chartColours(h)).good > 0);
  await h.close();
});

test('the preview paints its fixed sample', async () => {
  const h = await open(null, { page: 'hud.html?preview' });
  const v = await view(h);
  assert.deepEqual(v.classes, ['expanded', 'visible', 'with-ram']);
  assert.equal(v.now.text, '75');
  assert.equal(v.low1.text, '68');
  assert.equal(v.low01.text, '59');
  assert.equal(v.ms.text, '13.3 ms');
  assert.equal(v.target, '75 FPS');
  assert.equal(v.cpu.text, '38%');
  assert.equal(v.gpu.text, '78%');
  assert.equal(v.ram.text, '62%');
  assert.equal(v.vram, 'VRAM: 4820 / 8192 MB');
  assert.equal(h.callsOf('fps_hud_state').length, 0);
  await h.close();
});
