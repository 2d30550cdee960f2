// The morvek page's shell: hot rectangles, expanding and collapsing, Escape,
// stealth and the strip below.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, collapsed, hasClass } from './morvek-env.mjs';

const lastHot = (h) => h.callsOf('set_hot').at(-1).rects;
const boxes = (h, ids) => h.page.evaluate((list) => list.map((id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return [r.left, r.top, r.width, r.height];
}), ids);

test('hot rectangles are physical pixels, the morvek first, and a change under half a pixel sends nothing', async () => {
  const h = await openMorvek({ deviceScaleFactor: 2, clock: true });
  await collapsed(h);
  await h.page.clock.runFor(600);
  const [pill] = await boxes(h, ['morvek']);
  assert.deepEqual(lastHot(h), [pill.map((v) => v * 2)]);
  assert.equal(pill[2], 250);
  assert.equal(pill[3], 38);

  const before = h.callsOf('set_hot').length;
  await h.page.evaluate(() => { document.getElementById('morvek').style.translate = '0.2px 0'; window.MV.ui.reportHot(); });
  assert.equal(h.callsOf('set_hot').length, before, 'moved 0.4 physical px: same rounded rectangle');
  await h.page.evaluate(() => { document.getElementById('morvek').style.translate = '0.3px 0'; window.MV.ui.reportHot(); });
  assert.equal(h.callsOf('set_hot').length, before + 1);
  const [moved] = await boxes(h, ['morvek']);
  assert.deepEqual(lastHot(h), [moved.map((v) => v * 2)], 'the unrounded values are sent');
  await h.page.evaluate(() => { document.getElementById('morvek').style.translate = ''; });

  // Expanded: the strip below joins, reaching 12 px up to the morvek.
  await h.page.evaluate(() => window.MV.ui.expand(false));
  await h.page.clock.runFor(800);
  await h.page.evaluate(() => window.MV.ui.reportHot());
  const [morvek, below] = await boxes(h, ['morvek', 'below']);
  const rects = lastHot(h);
  assert.deepEqual(rects[0], morvek.map((v) => v * 2));
  assert.equal(morvek[2], 880);
  assert.deepEqual(rects.at(-1), [below[0] * 2, (below[1] - 12) * 2, below[2] * 2, (below[3] + 12) * 2]);

  // The task bar is live while shown.
  await h.page.click('#btn-open-task-bar');
  const [bar] = await boxes(h, ['task-bar']);
  assert.deepEqual(lastHot(h)[1], bar.map((v) => v * 2));

  // Stealth: nothing of the pill stays live.
  await h.emit('morvek_stealth', true);
  assert.deepEqual(lastHot(h), []);
  assert.ok(await hasClass(h, 'morvek', 'collapsed'));
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

// [mode, hover expands at once, hover expands after resting 350 ms]
const MODES = [
  ['hover', true, true],
  ['delay', false, true],
  ['click', false, false],
  ['sideways', false, true], // unknown values behave as delay
];
for (const [mode, atOnce, afterRest] of MODES) {
  test(`expand mode ${mode}`, async () => {
    const h = await openMorvek({ settings: { expand_mode: mode }, clock: true });
    await collapsed(h);
    await h.page.mouse.move(480, 19);
    await h.page.clock.runFor(50);
    assert.equal(!(await hasClass(h, 'morvek', 'collapsed')), atOnce, 'at once');
    // Passing over for less than 350 ms never expands.
    if (!atOnce) {
      await h.page.mouse.move(480, 500);
      await h.page.clock.runFor(400);
      assert.ok(await hasClass(h, 'morvek', 'collapsed'));
      await h.page.mouse.move(480, 19);
    }
    await h.page.clock.runFor(360);
    assert.equal(!(await hasClass(h, 'morvek', 'collapsed')), afterRest, 'after resting');
    // A click and Alt+X always work.
    await collapsed(h);
    await h.page.mouse.move(480, 500);
    await h.page.clock.runFor(400);
    await h.emit('toggle_morvek');
    assert.ok(!(await hasClass(h, 'morvek', 'collapsed')));
    await h.emit('toggle_morvek');
    assert.ok(await hasClass(h, 'morvek', 'collapsed'));
    await h.page.mouse.click(480, 19);
    assert.ok(!(await hasClass(h, 'morvek', 'collapsed')));
    await h.close();
  });
}

// The pointer rests on the open panel's top bar, where the pill comes to be,
// and the morvek collapses: the engine then reports it over the pill at that
// same spot, which is no hover. A pointer that left the page meanwhile (before
// the collapse or after it) opens the morvek when it comes back there.
// [where the pointer goes, leaves before the collapse, leaves after it]
const RESTING = [
  ['stays', false, false],
  ['leaves first', true, false],
  ['leaves after', false, true],
];
for (const mode of ['hover', 'delay']) {
  for (const [name, leaveFirst, leaveAfter] of RESTING) {
    test(`expand mode ${mode}, the pointer ${name}: the pill under it opens only once it moved or came back`, async () => {
      const h = await openMorvek({ settings: { expand_mode: mode }, clock: true });
      const isCollapsed = () => hasClass(h, 'morvek', 'collapsed');
      const away = () => h.page.mouse.move(480, 800); // below the page
      await h.page.mouse.move(480, 19);
      if (leaveFirst) await away();
      await h.emit('collapse_morvek');
      assert.equal(await isCollapsed(), true);
      if (leaveAfter) await away();
      await h.page.mouse.move(480, 19);
      await h.page.clock.runFor(400);
      const stays = !leaveFirst && !leaveAfter;
      assert.equal(await isCollapsed(), stays, stays ? 'the pointer did not move' : 'the pointer came back');
      if (stays) {
        await h.page.mouse.move(481, 19);
        await h.page.clock.runFor(50);
        assert.equal(await isCollapsed(), mode === 'delay', 'hover opens at once, delay waits');
        await h.page.clock.runFor(350);
        assert.equal(await isCollapsed(), false);
      }
      await h.close();
    });
  }
}

test('Escape closes the apps dialog, then the task bar, then collapses', async () => {
  const h = await openMorvek();
  await h.page.click('#btn-open-task-bar');
  await h.page.evaluate(() => { document.getElementById('apps-modal').hidden = false; });
  assert.ok(await hasClass(h, 'task-bar', 'show'));
  await h.page.keyboard.press('Escape');
  assert.equal(await h.page.evaluate(() => document.getElementById('apps-modal').hidden), true);
  assert.ok(await hasClass(h, 'task-bar', 'show'));
  await h.page.keyboard.press('Escape');
  assert.ok(!(await hasClass(h, 'task-bar', 'show')));
  assert.ok(!(await hasClass(h, 'morvek', 'collapsed')));
  await h.page.keyboard.press('Escape');
  assert.ok(await hasClass(h, 'morvek', 'collapsed'));
  await h.close();
});

test('a press outside collapses; the file menu and rename dialog at the end of body do not', async () => {
  const h = await openMorvek();
  await h.page.evaluate(() => {
    for (const id of ['file-context-menu', 'file-rename-dialog']) {
      // Stand-ins in place of the Files tab's own, which have tests of their own.
      document.getElementById(id).remove();
      const d = document.createElement('div');
      d.id = id;
      d.style.cssText = 'position:fixed;left:20px;top:' + (id === 'file-context-menu' ? 600 : 680) + 'px;width:100px;height:40px';
      d.appendChild(document.createElement('button'));
      document.body.appendChild(d);
    }
  });
  await h.page.mouse.click(60, 620);
  await h.page.mouse.click(60, 700);
  assert.ok(!(await hasClass(h, 'morvek', 'collapsed')), 'menu and dialog presses keep the panel');
  // The open file menu is live, grown by 6 px (the press on the dialog
  // closed it, as any press off the menu does: open it again).
  await h.page.evaluate(() => { document.getElementById('file-context-menu').hidden = false; window.MV.ui.reportHot(); });
  const rects = h.callsOf('set_hot').at(-1).rects;
  assert.ok(rects.some((r) => r[0] === 14 && r[1] === 594 && r[2] === 112 && r[3] === 52));
  await h.page.mouse.click(600, 600);
  assert.ok(await hasClass(h, 'morvek', 'collapsed'));
  await h.close();
});

test('settings shape the tabs and the strip below', async () => {
  const h = await openMorvek();
  const shown = () => h.page.evaluate(() => [...document.querySelectorAll('.nav-btn')].filter((b) => !b.hidden).map((b) => b.dataset.tab));
  const current = () => h.page.evaluate(() => document.getElementById('morvek').dataset.tab);
  await h.page.click('.nav-btn[data-tab="quick"]');
  assert.equal(await current(), 'quick');
  // The dock replaces the Quick access tab, which stops being current.
  await h.emit('settings_changed', { ...h.settings, quick_dock: true });
  assert.deepEqual(await shown(), ['home', 'files', 'clipboard']);
  assert.equal(await current(), 'home');
  assert.ok(await hasClass(h, 'dock', 'on'));
  await h.emit('settings_changed', { ...h.settings, tab_home: false, tab_quick: false, tab_files: false, tab_clipboard: false });
  assert.deepEqual(await shown(), ['home']);
  await h.emit('settings_changed', { ...h.settings, tab_home: false, tab_quick: true, quick_dock: true, tab_files: false, tab_clipboard: false });
  assert.deepEqual(await shown(), ['home']);
  await h.emit('settings_changed', { ...h.settings, tab_files: undefined, tab_active_name_only: true });
  assert.deepEqual(await shown(), ['home', 'quick', 'files', 'clipboard']);
  assert.ok(await hasClass(h, 'morvek', 'tab-active-name-only'));
  await h.page.click('.nav-btn[data-tab="files"]');
  assert.equal(await h.page.evaluate(() => getComputedStyle(document.getElementById('tray')).display), 'none');
  assert.equal(await h.page.evaluate(() => document.getElementById('tab-home').inert), true);
  await h.close();
});

test('over-app shadow follows always-on-top and the foreground', async () => {
  const h = await openMorvek({ settings: { always_on_top: true } });
  assert.ok(!(await h.page.evaluate(() => document.body.classList.contains('over-app'))));
  await h.emit('foreground_state', { overApp: true, browser: false, maximized: true });
  assert.ok(await h.page.evaluate(() => document.body.classList.contains('over-app')));
  await h.emit('settings_changed', { ...h.settings, always_on_top: false });
  assert.ok(!(await h.page.evaluate(() => document.body.classList.contains('over-app'))));
  await h.close();
});

// What the page draws, for windows shown only there when nothing
// composites: each box with its corner radii, in physical pixels.
test('drawn boxes: the pill with its rounded lower corners, each widget card on its own, and the toast while shown', async () => {
  const h = await openMorvek({ deviceScaleFactor: 2, clock: true });
  const lastDrawn = () => h.callsOf('set_drawn').at(-1).rects;
  await collapsed(h);
  await h.page.clock.runFor(600);
  const [pill] = await boxes(h, ['morvek']);
  assert.deepEqual(lastDrawn(), [[...pill.map((v) => v * 2), [0, 0, 38, 38]]]);

  await h.page.evaluate(() => window.MV.ui.expand(false));
  await h.page.evaluate(() => {
    for (const w of ['pomodoro', 'stopwatch']) document.querySelector(`.tray-btn[data-w="${w}"]`).click();
  });
  await h.page.clock.runFor(800);
  await h.page.evaluate(() => window.MV.ui.reportHot());
  const [morvek, pomodoro, stopwatch, below] = await boxes(h, ['morvek', 'w-pomodoro', 'w-stopwatch', 'below']);
  const drawn = lastDrawn();
  assert.deepEqual(drawn[0], [...morvek.map((v) => v * 2), [0, 0, 56, 56]]);
  assert.deepEqual(drawn[1], [...pomodoro.map((v) => v * 2), [48, 48, 48, 48]]);
  assert.deepEqual(drawn[2], [...stopwatch.map((v) => v * 2), [48, 48, 48, 48]]);
  // Not the strip's whole box: the space beside the cards is not drawn.
  assert.ok(!drawn.some((r) => r[2] === below[2] * 2 && r[3] === below[3] * 2), JSON.stringify(drawn));

  await h.page.evaluate(() => window.MV.ui.showToast('Copiado!'));
  await h.page.clock.runFor(600);
  const [toast] = await boxes(h, ['toast']);
  assert.deepEqual(lastDrawn().at(-1).slice(0, 4), toast.map((v) => v * 2));
  await h.page.clock.runFor(2000);
  assert.ok(!lastDrawn().some((r) => r[1] === toast[1] * 2 && r[2] === toast[2] * 2), 'the toast leaves once hidden');
  assert.deepEqual(await h.errors(), []);
  await h.close();
});
