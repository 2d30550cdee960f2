// The eyes' state machine driven by the native events, and the recording indicator.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, collapsed, hasClass, text } from './morvek-env.mjs';

const state = (h) => h.page.evaluate(() => window.MV.eyes.eyes.state);
const classes = (h) => h.page.evaluate(() => document.getElementById('eyes').className);

async function eyesPage(settings = {}) {
  const h = await openMorvek({ clock: true, settings: { center_display: 'eyes', ...settings } });
  await collapsed(h);
  // Spontaneous blinks come at random times; these tests look at the events only.
  await h.page.evaluate(() => clearTimeout(window.MV.eyes.eyes.blinkTimer));
  return h;
}

test('clicks anger the eyes for 700 ms; idling makes them drowsy then asleep; a move wakes them', async () => {
  const h = await eyesPage();
  assert.ok(await hasClass(h, 'pill-swap', 'eyes-on'));
  await h.emit('eyes_cursor', { x: 100, y: 10, down: false });
  await h.emit('eyes_cursor', { x: 100, y: 10, down: true });
  assert.equal(await state(h), 'angry');
  await h.emit('eyes_cursor', { x: 100, y: 10, down: true });
  await h.page.clock.runFor(710);
  assert.equal(await state(h), 'open');
  await h.page.clock.runFor(13000);
  assert.match(await state(h), /drowsy/);
  await h.page.clock.runFor(14000);
  assert.equal(await state(h), 'sleep');
  await h.emit('eyes_cursor', { x: 5, y: 5, down: false });
  assert.equal(await state(h), 'open');
  await h.close();
});

test('typing: focus, focusHard with 7 keys in a second, doubt after 3 Backspaces, a blink 1.5 s after the last key', async () => {
  const h = await eyesPage();
  const key = (kind) => h.emit('eyes_typing', { kind, pw: false, src: 'caret', x: 300, y: 200 });
  await key('char');
  assert.equal(await state(h), 'focus');
  for (let i = 0; i < 6; i++) { await h.page.clock.runFor(100); await key('char'); }
  assert.equal(await state(h), 'focusHard');
  await h.page.clock.runFor(1100);
  for (let i = 0; i < 3; i++) await key('bs');
  assert.equal(await state(h), 'doubt');
  await h.page.clock.runFor(1500);
  assert.equal(await state(h), 'blink');
  await h.page.clock.runFor(200);
  assert.equal(await state(h), 'open');
  // A click while typing ends typing at once.
  await key('char');
  await h.emit('eyes_cursor', { x: 1, y: 1, down: true });
  assert.equal(await h.page.evaluate(() => window.MV.eyes.eyes.typing.on), false);
  await h.close();
});

test('password fields: hands up and eyes shut until 4 s after the last key, 0.6 s after Enter; moods win', async () => {
  const h = await eyesPage();
  await h.emit('eyes_typing', { kind: 'key', pw: true });
  assert.match(await classes(h), /cover/);
  assert.equal(await state(h), 'shut');
  await h.page.clock.runFor(3900);
  assert.match(await classes(h), /cover/);
  await h.page.clock.runFor(200);
  assert.doesNotMatch(await classes(h), /cover/);
  await h.emit('eyes_typing', { kind: 'enter', pw: true });
  await h.page.clock.runFor(650);
  assert.doesNotMatch(await classes(h), /cover/);
  // A menu (doubt) takes precedence over the cover.
  await h.emit('eyes_typing', { kind: 'key', pw: true });
  await h.emit('menu_open', true);
  assert.equal(await state(h), 'doubt');
  assert.doesNotMatch(await classes(h), /cover/);
  await h.emit('menu_open', false);
  assert.match(await classes(h), /cover/);
  await h.close();
});

test('tray items: rage on quit, happy on about; with reactions off nothing changes', async () => {
  const h = await eyesPage();
  await h.emit('tray_hover', 'quit');
  assert.equal(await state(h), 'rage');
  assert.match(await classes(h), /rage/);
  await h.emit('tray_hover', 'about');
  assert.equal(await state(h), 'happy');
  await h.emit('tray_hover', '');
  assert.equal(await state(h), 'open');
  await h.emit('settings_changed', { ...h.settings, eyes_react: false });
  await h.emit('tray_hover', 'quit');
  await h.emit('menu_open', true);
  await h.emit('eyes_cursor', { x: 1, y: 1, down: false });
  await h.emit('eyes_cursor', { x: 1, y: 1, down: true });
  assert.equal(await state(h), 'open');
  await h.close();
});

test('events are ignored while expanded or with the clock shown', async () => {
  const h = await eyesPage();
  await h.page.evaluate(() => window.MV.ui.expand(false));
  await h.emit('eyes_cursor', { x: 1, y: 1, down: false });
  await h.emit('eyes_cursor', { x: 1, y: 1, down: true });
  assert.equal(await state(h), 'open');
  await h.emit('settings_changed', { ...h.settings, center_display: 'clock' });
  assert.ok(!(await hasClass(h, 'pill-swap', 'eyes-on')));
  await collapsed(h);
  await h.emit('eyes_typing', { kind: 'char', pw: false });
  assert.equal(await h.page.evaluate(() => window.MV.eyes.eyes.typing.on), false);
  await h.close();
});

test('the eyes aim at the cursor through the pixel ratio', async () => {
  const h = await openMorvek({ clock: true, deviceScaleFactor: 2, settings: { center_display: 'eyes' } });
  await collapsed(h);
  const aim = await h.page.evaluate(() => {
    const r = document.getElementById('pill-swap').getBoundingClientRect();
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    window.MV.eyes.onCursor({ x: (cx + 220) * 2, y: cy * 2, down: false });
    return [window.MV.eyes.eyes.tx, window.MV.eyes.eyes.ty];
  });
  assert.ok(Math.abs(aim[0] - Math.tanh(1) * 6) < 1e-9);
  assert.ok(Math.abs(aim[1]) < 1e-9);
  await h.close();
});

// [since relative to now in s (null: missing), text]
const REC = [[-90, '01:30'], [-3725, '01:02:05'], [null, '00:00']];
for (const [ago, shown] of REC) {
  test(`recording since ${ago} s shows ${shown}`, async () => {
    const h = await openMorvek({ clock: true });
    const now = await h.page.evaluate(() => Date.now());
    const payload = { recording: true, app: 'OBS' };
    if (ago !== null) payload.since = Math.floor(now / 1000) + ago;
    await h.emit('screen_rec', payload);
    assert.ok(await hasClass(h, 'morvek', 'recording'));
    assert.equal(await text(h, '#pill-rec-time'), shown);
    assert.equal(await h.page.evaluate(() => document.getElementById('pill-rec-time').getAttribute('aria-label')), 'Gravando a tela (OBS)');
    await h.page.clock.runFor(1000);
    await h.emit('screen_rec', { recording: false });
    assert.ok(!(await hasClass(h, 'morvek', 'recording')));
    await h.close();
  });
}

// The frame loop rests once the eyes stand still, and each thing that changes
// what a frame computes starts it again; at rest the transform is the target.
const loop = (h) => h.page.evaluate(() => {
  const e = window.MV.eyes.eyes;
  return { running: e.raf !== 0, x: e.x, y: e.y, tx: e.tx, ty: e.ty, dance: e.dance, kick: e.kick,
    transform: document.getElementById('eyes').style.transform };
});
async function settle(h) {
  await h.page.clock.runFor(3000);
  const l = await loop(h);
  assert.equal(l.running, false, 'the loop rests');
  return l;
}
// The transform shows (x, y) with two decimals and no rotation.
function at(l, x, y) {
  const m = /^translate\((\S+)px, (\S+)px\) rotate\((\S+)deg\)$/.exec(l.transform);
  assert.ok(m, l.transform);
  assert.deepEqual(m.slice(1).map(Number), [Number(x.toFixed(2)), Number(y.toFixed(2)), 0]);
  assert.deepEqual([l.x, l.y], [x, y]);
}
const play = (h, playing) => h.page.evaluate((p) => {
  window.MV.media = { music: { playing: p, beatId: p ? 1 : null, pulse: 0 } };
  window.MV.eyes.musicChanged();
}, playing);

// [wake source, action, check of the state at rest afterwards]
const WAKES = [
  ['a cursor move', (h) => h.emit('eyes_cursor', { x: 3000, y: 900, down: false }),
    (l) => { assert.ok(l.tx > 5); at(l, l.tx, l.ty); }],
  ['a key (aim and bump)', (h) => h.emit('eyes_typing', { kind: 'char', pw: false, src: 'caret', x: 0, y: 900 }),
    (l) => { assert.ok(l.tx < -5); assert.equal(l.kick, 0); at(l, l.tx, l.ty); }],
  ['a password key (cover)', (h) => h.emit('eyes_typing', { kind: 'key', pw: true }),
    (l) => at(l, 0, 1.5)],
  ['a tray item (mood)', (h) => h.emit('tray_hover', 'quit'), (l) => at(l, l.tx, l.ty)],
  ['music playing', (h) => play(h, true), (l) => at(l, l.tx, l.ty)],
  ['settings', (h) => h.emit('settings_changed', { ...h.settings, eyes_dance: true, eyes_sleep: false }),
    (l) => at(l, l.tx, l.ty)],
];
for (const [name, act, check] of WAKES) {
  test(`eyes frame loop: ${name} wakes it and it rests again on the target`, async () => {
    const h = await eyesPage();
    await h.emit('eyes_cursor', { x: 0, y: 0, down: false });
    await settle(h);
    await act(h);
    assert.equal((await loop(h)).running, true, 'woken');
    if (name === 'music playing') {
      // Dancing keeps it going until the music stops.
      await h.page.clock.runFor(2000);
      const l = await loop(h);
      assert.equal(l.running, true);
      assert.ok(l.dance > 0.9);
      await play(h, false);
    }
    check(await settle(h));
    await h.close();
  });
}

test('eyes frame loop: the end of typing, of the cover and of dancing wake it; hiding stops it, showing starts it', async () => {
  const h = await eyesPage();
  await h.emit('eyes_cursor', { x: 3000, y: 0, down: false });
  const cursor = await settle(h);
  // Typing ends by itself 1.5 s after the last key: the eyes go back to the cursor.
  await h.emit('eyes_typing', { kind: 'char', pw: false, src: 'caret', x: 0, y: 900 });
  await h.page.clock.runFor(1000);
  await settle(h);
  at(await loop(h), cursor.tx, cursor.ty);
  // The cover lifts by itself 4 s after the last key.
  await h.emit('eyes_typing', { kind: 'key', pw: true });
  at(await settle(h), 0, 1.5);
  await h.page.clock.runFor(1000);
  at(await settle(h), cursor.tx, cursor.ty);
  // Music the media pill did not announce is caught by the idle tick.
  await h.page.evaluate(() => { window.MV.media = { music: { playing: true, beatId: 1, pulse: 0 } }; });
  await h.page.clock.runFor(1600);
  assert.ok((await loop(h)).dance > 0.5);
  // A mood stops the dance; the loop rests with it.
  await h.emit('tray_hover', 'quit');
  assert.equal((await settle(h)).dance, 0);
  await h.emit('tray_hover', '');
  assert.equal((await loop(h)).running, true);
  await h.page.evaluate(() => { window.MV.media.music.playing = false; window.MV.eyes.musicChanged(); });
  await settle(h);
  // Hidden: nothing runs; shown again: it starts and rests.
  await h.emit('settings_changed', { ...h.settings, center_display: 'clock' });
  assert.equal((await loop(h)).running, false);
  await h.emit('settings_changed', { ...h.settings, center_display: 'eyes' });
  assert.equal((await loop(h)).running, true);
  at(await settle(h), cursor.tx, cursor.ty);
  await h.close();
});
