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
