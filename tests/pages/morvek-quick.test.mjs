// Pinned apps on the morvek page: the Quick access tab, the Home grid, the
// dock, the picker, icons in batches and launching.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, text } from './morvek-env.mjs';
import { deferred, reject, until } from './harness.mjs';

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMQaPj/HwAEwgKP3LagKAAAAABJRU5ErkJggg==';
const app = (i) => ({ id: `app${i}.desktop`, name: `App ${i}` });
const pinned = (n) => Array.from({ length: n }, (_, i) => app(i + 1));
// Icons for every id but those containing "noicon".
const icons = ({ ids }) => ids.map((id) => (id.includes('noicon') ? null : PNG));

async function openQuick(apps, opts = {}) {
  const h = await openMorvek({
    ...opts,
    data: { version: 1, apps },
    invoke: { get_app_icons: icons, launch_app: null, list_apps: [], ...(opts.invoke || {}) },
  });
  if (opts.tab !== false) await h.page.evaluate(() => window.MV.layout.switchTab('quick'));
  return h;
}

const tabTiles = (h) => h.page.evaluate(() => [...document.querySelectorAll('#quick-area .strip-track:not(.leaving) .app-tile')]
  .map((t) => t.dataset.appId));
const dots = (h) => h.page.evaluate(() => {
  const d = document.querySelector('#quick-area .strip-dots');
  return d.hidden ? [] : [...d.children].map((b) => (b.classList.contains('on') ? '*' : '') + b.getAttribute('aria-label'));
});
const dockItems = (h) => h.page.evaluate(() => [...document.querySelectorAll('#dock .strip-track:not(.leaving) > *')].map((e) => {
  if (e.classList.contains('dock-group')) return 'group:' + e.querySelector('.group-count').textContent + ':' + e.getAttribute('aria-label');
  if (e.classList.contains('dock-add')) return 'add';
  if (e.classList.contains('dock-empty')) return 'empty:' + e.textContent;
  return e.dataset.appId;
}));
const homeItems = (h) => h.page.evaluate(() => [...document.querySelectorAll('#home-quick-panel .home-quick-grid > *')].map((e) => {
  const r = e.getBoundingClientRect();
  const kind = e.classList.contains('home-quick-group') ? 'group:' + e.querySelector('.group-count').textContent
    : e.classList.contains('home-quick-add') ? 'add' : e.dataset.appId;
  return { kind, top: Math.round(r.top) };
}));
const rows = (items) => [...new Set(items.map((i) => i.top))].length;
const toast = (h) => text(h, '#toast-text');

test('the tab: empty text, one page of four, then pages with dots; names and titles stay text', async () => {
  const cases = [
    { n: 0, tiles: [], dots: [] },
    { n: 4, tiles: ['app1.desktop', 'app2.desktop', 'app3.desktop', 'app4.desktop'], dots: [] },
    { n: 5, tiles: ['app1.desktop', 'app2.desktop', 'app3.desktop', 'app4.desktop'], dots: ['*Seção 1 de 2', 'Seção 2 de 2'] },
  ];
  for (const c of cases) {
    const h = await openQuick(pinned(c.n));
    assert.deepEqual(await tabTiles(h), c.tiles, `${c.n} apps`);
    assert.deepEqual(await dots(h), c.dots, `${c.n} apps`);
    if (c.n === 0) {
      assert.equal(await text(h, '#quick-area .quick-empty b'), 'Nenhum app adicionado');
      assert.equal(await text(h, '#quick-area .quick-empty span'), 'Adicione seus apps favoritos para abri-los com um clique.');
    }
    if (c.n === 5) {
      await h.page.click('#quick-area .strip-dot:nth-child(2)');
      assert.deepEqual(await tabTiles(h), ['app5.desktop']);
      assert.deepEqual(await dots(h), ['Seção 1 de 2', '*Seção 2 de 2']);
    }
    await h.close();
  }

  const hostile = { id: 'evil.desktop', name: '<img src=x onerror="window.__hit=1">Remover' };
  const h = await openQuick([hostile, { id: 'noicon.desktop', name: '  école  ' }, { id: 'x.desktop', name: '' }]);
  const shown = await h.page.evaluate(() => [...document.querySelectorAll('#quick-area .app-tile')].map((t) => ({
    name: t.querySelector('.app-name').textContent, title: t.getAttribute('aria-label'), markup: t.querySelector('.app-name').children.length,
  })));
  assert.deepEqual(shown.map((s) => s.name), [hostile.name, '  école  ', '']);
  assert.deepEqual(shown.map((s) => s.title), [hostile.name, '  école  ', '']);
  assert.deepEqual(shown.map((s) => s.markup), [0, 0, 0]);
  assert.equal(await h.page.evaluate(() => window.__hit), undefined);
  // The icons arrive; an app without one keeps its letter (first of the trimmed name, upper case; "?" when none).
  await until(() => h.page.evaluate(() => document.querySelectorAll('#quick-area .app-icon.loading').length === 0));
  const squares = await h.page.evaluate(() => [...document.querySelectorAll('#quick-area .app-icon')].map((s) => ({
    img: s.classList.contains('has-img'), letter: s.querySelector('img') ? null : s.textContent,
    draggable: s.querySelector('img') ? s.querySelector('img').draggable : null, alt: s.querySelector('img') ? s.querySelector('img').alt : null,
  })));
  assert.deepEqual(squares, [
    { img: true, letter: null, draggable: false, alt: '' },
    { img: false, letter: 'É', draggable: null, alt: null },
    { img: true, letter: null, draggable: false, alt: '' },
  ]);
  await h.close();
});

test('the tab turns pages with the wheel and goes back to its first page when the morvek collapses', async () => {
  const h = await openQuick(pinned(9));
  // Notches closer together than the wheel's pause are one turn, so this
  // turns the wheel until the page has turned.
  const wheelTo = (first, message) => until(async () => {
    if ((await tabTiles(h))[0] === first) return true;
    await h.page.mouse.wheel(0, 100);
    return false;
  }, { message });
  await h.page.hover('#quick-area .strip-stage');
  await wheelTo('app5.desktop', 'the second page');
  assert.deepEqual(await dots(h), ['Seção 1 de 3', '*Seção 2 de 3', 'Seção 3 de 3']);
  assert.equal(await h.page.evaluate(() => document.getElementById('quick-area').classList.contains('paged')), true);
  // A touch swipe of 30 px or more turns a page and swallows the click that follows it.
  const swipe = (dx) => h.page.evaluate((dx) => {
    const tile = document.querySelector('#quick-area .strip-track:not(.leaving) .app-tile');
    const at = (type, x) => tile.dispatchEvent(new PointerEvent(type, { pointerType: 'touch', clientX: x, clientY: 100, bubbles: true }));
    at('pointerdown', 400);
    at('pointerup', 400 + dx);
    tile.click();
  }, dx);
  await swipe(-20);
  assert.equal(h.callsOf('launch_app').length, 1, 'a short move is a tap');
  // The launch folds the panel, which brings the tab back to its first page.
  await until(() => h.page.evaluate(() => window.MV.ui.isCollapsed()), { message: 'the panel folded after the launch' });
  assert.equal((await tabTiles(h))[0], 'app1.desktop');
  await h.page.evaluate(() => window.MV.ui.expand(false));
  await wheelTo('app5.desktop', 'the second page after expanding again');
  await swipe(40);
  assert.equal((await tabTiles(h))[0], 'app1.desktop');
  assert.equal(h.callsOf('launch_app').length, 1, 'the click after a swipe is swallowed');
  await wheelTo('app5.desktop', 'the second page again');
  await h.emit('collapse_morvek');
  assert.deepEqual(await tabTiles(h), pinned(4).map((a) => a.id));
  assert.deepEqual(await dots(h), ['*Seção 1 de 3', 'Seção 2 de 3', 'Seção 3 de 3']);
  // Removing the only app of the last page moves the tab back one page.
  await h.page.evaluate(() => window.MV.quick.tab().show(2));
  assert.deepEqual(await tabTiles(h), ['app9.desktop']);
  await h.page.evaluate(() => window.MV.quick.removeApp({ id: 'app9.desktop', name: 'App 9' }));
  assert.deepEqual(await tabTiles(h), pinned(8).slice(4).map((a) => a.id));
  assert.deepEqual(await dots(h), ['Seção 1 de 2', '*Seção 2 de 2']);
  await h.close();
});

test('icons: one call per 16 ids, each id asked once, a failed batch leaves letters and is not asked again', async () => {
  const h = await openQuick([], { invoke: {
    get_app_icons: ({ ids }) => { if (ids.includes('a3')) throw 'busy'; return ids.map((id) => (id === 'a18' ? '' : PNG)); },
  } });
  const ids = Array.from({ length: 20 }, (_, i) => `a${i}`);
  const answers = await h.page.evaluate((ids) => Promise.all([...ids, 'a0', 'a19'].map((id) => window.MV.requestIcon(id))), ids);
  assert.deepEqual(h.callsOf('get_app_icons').map((a) => a.ids), [ids.slice(0, 16), ids.slice(16)]);
  const url = 'data:image/png;base64,' + PNG;
  assert.deepEqual(answers, [...ids.map((id, i) => (i < 16 || id === 'a18' ? null : url)), null, url],
    'the failed batch and an empty text count as no icon');
  // Asked again: answered from the cache at once, without a call.
  const again = await h.page.evaluate(() => {
    let got = 'late';
    window.MV.requestIcon('a3', (v) => { got = v; });
    return got;
  });
  assert.equal(again, null);
  assert.equal(h.callsOf('get_app_icons').length, 2);
  // The squares of apps whose batch failed keep their letter.
  await h.page.evaluate(() => { window.MV.store.data.apps.push({ id: 'a3', name: 'drei' }, { id: 'a17', name: 'x' }); window.MV.quick.renderQuick(); });
  const squares = await h.page.evaluate(() => [...document.querySelectorAll('#quick-area .app-icon')].map((s) => s.className + '|' + s.textContent));
  assert.deepEqual(squares, ['app-icon|D', 'app-icon has-img|']);
  await h.close();
});

test('launching: a click gives launch_app the id, toasts and collapses; a failure toasts and stays open', async () => {
  for (const place of ['tab', 'dock', 'home']) {
    const h = await openQuick([{ id: 'org.example.Editor.desktop', name: 'Editor <b>X</b>' }, app(2)], {
      settings: { quick_dock: place === 'dock', quick_apps_home: place === 'home' }, tab: place === 'tab',
    });
    const sel = { tab: '#quick-area .app-tile', dock: '#dock .dock-item', home: '#home-quick-panel .home-quick-item' }[place];
    await h.page.click(sel);
    assert.deepEqual(h.callsOf('launch_app'), [{ id: 'org.example.Editor.desktop' }], place);
    await until(() => toast(h).then((t) => t === 'Abrindo Editor <b>X</b>'), { message: 'the launch toast' });
    await h.page.waitForFunction(() => document.getElementById('morvek').classList.contains('collapsed'));
    await h.close();
  }
  const h = await openQuick([app(1)], { invoke: { launch_app: reject('no app has the id app1.desktop') } });
  await h.page.click('#quick-area .app-tile');
  await until(() => toast(h).then((t) => t === 'Não foi possível abrir o app'), { message: 'the failure toast' });
  assert.equal(await h.page.evaluate(() => document.getElementById('morvek').classList.contains('collapsed')), false);
  assert.equal(await h.page.evaluate(() => window.MV.store.data.apps.length), 1, 'the pinned entry stays');
  // The keyboard starts it too.
  await h.page.focus('#quick-area .app-tile');
  await h.page.keyboard.press('Enter');
  assert.equal(h.callsOf('launch_app').length, 2);
  await h.close();
});

// After a launch the morvek shrinks from under the pointer left on the item;
// the engine then reports that pointer over the pill at the same spot (WebKit
// sends it a move with no movement while the pill shrinks under it). The user
// did not move: the morvek stays collapsed until the pointer goes onto the pill.
for (const [place, mode] of [['tab', 'hover'], ['tab', 'delay'], ['home', 'hover'], ['home', 'delay']]) {
  test(`a launch from the ${place} (${mode} mode): collapsed under the resting pointer, open once it moves onto the pill`, async () => {
    const h = await openQuick([app(1)], { settings: { expand_mode: mode, quick_apps_home: place === 'home' }, tab: place === 'tab', clock: true });
    const sel = { tab: '#quick-area .app-tile', home: '#home-quick-panel .home-quick-item' }[place];
    const at = await h.page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    }, sel);
    await h.page.mouse.click(at.x, at.y);
    assert.deepEqual(h.callsOf('launch_app'), [{ id: 'app1.desktop' }]);
    const isCollapsed = () => h.page.evaluate(() => document.getElementById('morvek').classList.contains('collapsed'));
    await until(async () => { await h.page.clock.runFor(50); return isCollapsed(); }, { message: 'the morvek collapsed after the launch' });

    await h.page.evaluate(({ x, y }) => {
      document.getElementById('morvek').dispatchEvent(new MouseEvent('mouseenter', { clientX: x, clientY: y }));
      document.getElementById('pill-view').dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true }));
    }, at);
    await h.page.clock.runFor(400);
    assert.equal(await isCollapsed(), true, 'the pointer at rest leaves it collapsed');

    await h.page.mouse.move(480, 19);
    await h.page.clock.runFor(50);
    assert.equal(await isCollapsed(), mode === 'delay', 'hover opens at once, delay waits');
    await h.page.clock.runFor(350);
    assert.equal(await isCollapsed(), false, 'open after resting on the pill');
    assert.deepEqual(await h.errors(), []);
    await h.close();
  });
}

test('removing: the tab fades the tile then removes every entry with its id and saves; the dock removes at once', async () => {
  const stored = [{ id: 'a', name: 'A', extra: 7 }, { id: 'b', name: 'B' }, { id: 'a', name: 'A again' }, { id: 'c', name: 'C' },
    { id: 5, name: 'number id' }, { id: 'd' }, null, 'junk'];
  // A paused clock: on a busy machine the fade could end before the page is read.
  const h = await openQuick(stored, { clock: true, settings: { quick_dock: true } });
  assert.deepEqual(await h.page.evaluate(() => window.MV.store.data.apps), stored.slice(0, 4), 'invalid entries dropped, extra members kept');
  await h.page.hover('#quick-area .app-tile[data-app-id="a"]');
  await h.page.click('#quick-area .app-tile[data-app-id="a"] .app-remove');
  assert.equal(await h.page.evaluate(() => document.querySelector('#quick-area .app-tile[data-app-id="a"]').classList.contains('removing')), true);
  assert.equal(h.callsOf('launch_app').length, 0, 'the remove button does not launch');
  assert.deepEqual(await tabTiles(h), ['a', 'b', 'a', 'c'], 'still there while it fades');
  await h.page.clock.runFor(250);
  await until(async () => JSON.stringify(await tabTiles(h)) === JSON.stringify(['b', 'c']), { message: 'both "a" entries removed' });
  assert.deepEqual(await dockItems(h), ['b', 'c', 'add'], 'the dock follows');
  await h.page.clock.runFor(2000);
  await until(() => h.saved.length > 0 && h.saved.at(-1).apps.length === 2, { message: 'the save' });
  assert.deepEqual(h.saved.at(-1).apps, [{ id: 'b', name: 'B' }, { id: 'c', name: 'C' }]);
  await h.page.hover('#dock .dock-item[data-app-id="b"]');
  await h.page.click('#dock .dock-item[data-app-id="b"] .dock-remove');
  assert.deepEqual(await dockItems(h), ['c', 'add']);
  assert.deepEqual(await tabTiles(h), ['c']);
  assert.equal(h.callsOf('launch_app').length, 0);
  await h.close();
});

test('the dock: hint and add tile when empty; 9 apps fit; more make a group opened in pages with arrows and no dots', async () => {
  const h0 = await openQuick([], { settings: { quick_dock: false }, tab: false });
  assert.equal(await h0.page.evaluate(() => getComputedStyle(document.getElementById('dock')).display), 'none');
  await h0.emit('settings_changed', { ...h0.settings, quick_dock: true });
  assert.equal(await h0.page.evaluate(() => document.getElementById('dock').classList.contains('on')), true);
  assert.deepEqual(await dockItems(h0), ['empty:Nenhum app na dock. Use + para adicionar.', 'add']);
  await h0.close();

  const nine = pinned(9).map((a) => a.id);
  const cases = [
    { n: 9, main: [...nine, 'add'] },
    { n: 10, main: [...nine.slice(0, 8), 'group:2:Mais (2)', 'add'], group: [['app9.desktop', 'app10.desktop']] },
    { n: 26, main: [...nine.slice(0, 8), 'group:18:Mais (18)', 'add'],
      group: [pinned(17).slice(8).map((a) => a.id), pinned(26).slice(17).map((a) => a.id)] },
  ];
  for (const c of cases) {
    const h = await openQuick(pinned(c.n), { settings: { quick_dock: true }, tab: false });
    assert.deepEqual(await dockItems(h), c.main, `${c.n} apps`);
    if (c.group) {
      await h.page.click('#dock .dock-group');
      const nav = () => h.page.evaluate(() => ({
        back: !document.querySelector('#dock .strip-back').hidden,
        prev: document.querySelector('#dock .strip-nav.prev').hidden ? 'hidden' : document.querySelector('#dock .strip-nav.prev').disabled ? 'off' : 'on',
        next: document.querySelector('#dock .strip-nav.next').hidden ? 'hidden' : document.querySelector('#dock .strip-nav.next').disabled ? 'off' : 'on',
        dots: getComputedStyle(document.querySelector('#dock .strip-dots')).display,
        inGroup: document.getElementById('dock').classList.contains('in-group'),
      }));
      assert.deepEqual(await dockItems(h), c.group[0]);
      const paged = c.group.length > 1;
      assert.deepEqual(await nav(), { back: true, prev: paged ? 'off' : 'hidden', next: paged ? 'on' : 'hidden', dots: 'none', inGroup: true });
      if (paged) {
        await h.page.click('#dock .strip-nav.next');
        assert.deepEqual(await dockItems(h), c.group[1]);
        assert.deepEqual(await nav(), { back: true, prev: 'on', next: 'off', dots: 'none', inGroup: true });
        // The wheel turns back one page, the stage does not scroll.
        await h.page.hover('#dock .strip-stage');
        await h.page.mouse.wheel(0, -120);
        await until(async () => JSON.stringify(await dockItems(h)) === JSON.stringify(c.group[0]), { message: 'the wheel to turn a page' });
      }
      await h.page.click('#dock .strip-back');
      assert.deepEqual(await dockItems(h), c.main);
    }
    await h.close();
  }

  // Removing apps until an open group is empty closes it.
  const h = await openQuick(pinned(10), { settings: { quick_dock: true }, tab: false });
  await h.page.click('#dock .dock-group');
  for (const id of ['app10.desktop', 'app9.desktop']) {
    await h.page.hover(`#dock .dock-item[data-app-id="${id}"]`);
    await h.page.click(`#dock .dock-item[data-app-id="${id}"] .dock-remove`);
  }
  assert.deepEqual(await dockItems(h), [...nine.slice(0, 8), 'add']);
  assert.equal(await h.page.evaluate(() => document.getElementById('dock').classList.contains('in-group')), false);
  // Collapsing resets an open group.
  await h.page.evaluate(() => window.MV.store.data.apps.push({ id: 'x1', name: 'X1' }, { id: 'x2', name: 'X2' }));
  await h.page.evaluate(() => window.MV.quick.renderQuick());
  await h.page.click('#dock .dock-group');
  await h.emit('collapse_morvek');
  assert.equal(await h.page.evaluate(() => window.MV.quick.dock().st.group), false);
  await h.close();
});

test('the Home grid: only with its setting; all up to 7 in rows of 4; more make a group popover', async () => {
  const h0 = await openQuick(pinned(3), { tab: false });
  assert.equal(await h0.page.evaluate(() => document.getElementById('home-quick-panel').childElementCount), 0);
  assert.equal(await h0.page.evaluate(() => getComputedStyle(document.getElementById('todo-home-content')).display), 'flex');
  await h0.emit('settings_changed', { ...h0.settings, quick_apps_home: true });
  assert.deepEqual((await homeItems(h0)).map((i) => i.kind), ['app1.desktop', 'app2.desktop', 'app3.desktop', 'add']);
  assert.equal(await text(h0, '.home-quick-head b'), 'Acesso Rápido');
  assert.equal(await text(h0, '.home-quick-head span'), 'Apps fixados');
  assert.equal(await h0.page.evaluate(() => getComputedStyle(document.getElementById('todo-home-content')).display), 'none');
  await h0.emit('settings_changed', { ...h0.settings, quick_apps_home: false });
  assert.equal(await h0.page.evaluate(() => document.getElementById('home-quick-panel').childElementCount), 0);
  await h0.close();

  const cases = [
    { n: 0, kinds: ['add'], rows: 1 },
    { n: 7, kinds: [...pinned(7).map((a) => a.id), 'add'], rows: 2 },
    { n: 8, kinds: [...pinned(6).map((a) => a.id), 'group:2', 'add'], rows: 2, pop: ['app7.desktop', 'app8.desktop'] },
    { n: 12, kinds: [...pinned(6).map((a) => a.id), 'group:6', 'add'], rows: 2, pop: pinned(12).slice(6).map((a) => a.id) },
  ];
  for (const c of cases) {
    const h = await openQuick(pinned(c.n), { settings: { quick_apps_home: true }, tab: false });
    const items = await homeItems(h);
    assert.deepEqual(items.map((i) => i.kind), c.kinds, `${c.n} apps`);
    assert.equal(rows(items), c.rows, `${c.n} apps`);
    if (c.pop) {
      assert.equal(await h.page.getAttribute('.home-quick-group', 'aria-label'), `Mais (${c.pop.length})`);
      await h.page.click('.home-quick-group');
      const pop = () => h.page.evaluate(() => [...document.querySelectorAll('.home-quick-pop button')].map((b) => b.dataset.appId));
      assert.deepEqual(await pop(), c.pop);
      // Inside the card, above its button.
      const fits = await h.page.evaluate(() => {
        const p = document.querySelector('.home-quick-pop').getBoundingClientRect();
        const b = document.querySelector('.home-quick-group').getBoundingClientRect();
        const card = document.getElementById('home-card').getBoundingClientRect();
        return p.bottom <= b.top && p.top >= card.top && p.left >= card.left && p.right <= card.right;
      });
      assert.equal(fits, true);
      const aside = await h.page.evaluate(() => { const r = document.querySelector('.cal-events').getBoundingClientRect(); return { x: r.left + 20, y: r.bottom - 20 }; });
      await h.page.mouse.click(aside.x, aside.y);
      assert.deepEqual(await pop(), [], 'a press outside closes it');
      await h.page.click('.home-quick-group');
      await h.page.keyboard.press('Escape');
      assert.deepEqual(await pop(), [], 'Escape closes it');
      assert.equal(await h.page.evaluate(() => document.getElementById('morvek').classList.contains('collapsed')), false, 'Escape took only the popover');
      await h.page.click('.home-quick-group');
      await h.page.click(`.home-quick-pop button[data-app-id="${c.pop[0]}"]`);
      assert.deepEqual(h.callsOf('launch_app'), [{ id: c.pop[0] }]);
    }
    await h.close();
  }
});

test('the picker: loads once, sorted, searches without accents, saves the picks in click order', async () => {
  const list = [
    { id: 'z.desktop', name: 'zebra' }, { id: 'e.desktop', name: 'Éditeur' }, { id: 'a.desktop', name: 'arquivos' },
    { id: 'b.desktop', name: 'Banco <script>x</script>' }, { id: 'p.desktop', name: 'Pinned one' }, { id: 'c.desktop', name: 'Calc' },
  ];
  const gate = deferred();
  const h = await openQuick([{ id: 'p.desktop', name: 'Pinned one' }], { invoke: { list_apps: () => gate.promise } });
  await h.page.click('#btn-add-app');
  assert.equal(await h.page.evaluate(() => document.getElementById('apps-modal').classList.contains('show')), true);
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'apps-search');
  assert.equal(await text(h, '#pick-grid .pick-message'), 'Carregando apps do computador…');
  assert.equal(await text(h, '#apps-count'), 'Nenhum app selecionado');
  assert.equal(await h.page.isDisabled('#apps-save'), true);
  gate.resolve(list);
  const names = () => h.page.evaluate(() => [...document.querySelectorAll('#pick-grid .pick-tile')].map((t) => t.querySelector('.pick-name').textContent));
  await until(async () => (await names()).length === 6, { message: 'the list painted' });
  assert.deepEqual(await names(), ['arquivos', 'Banco <script>x</script>', 'Calc', 'Éditeur', 'Pinned one', 'zebra']);
  assert.equal(await h.page.evaluate(() => document.querySelector('#pick-grid .pick-name').children.length), 0);
  const pinnedTile = await h.page.evaluate(() => { const t = document.querySelector('.pick-tile[data-app-id="p.desktop"]'); return { cls: t.className, title: t.getAttribute('aria-label') }; });
  assert.match(pinnedTile.cls, /pinned/);
  assert.equal(pinnedTile.title, 'Pinned one (já adicionado)');
  await h.page.click('.pick-tile[data-app-id="p.desktop"]', { force: true });
  assert.equal(await text(h, '#apps-count'), 'Nenhum app selecionado', 'a pinned app is not selectable');

  await h.page.fill('#apps-search', '  EDIT ');
  assert.deepEqual(await names(), ['Éditeur']);
  await h.page.fill('#apps-search', 'nada');
  assert.equal(await text(h, '#pick-grid .pick-message'), 'Nenhum app encontrado');
  await h.page.fill('#apps-search', '');
  for (const id of ['z.desktop', 'a.desktop', 'c.desktop']) await h.page.click(`.pick-tile[data-app-id="${id}"]`);
  assert.equal(await text(h, '#apps-count'), '3 apps selecionados');
  await h.page.click('.pick-tile[data-app-id="c.desktop"]');
  assert.equal(await text(h, '#apps-count'), '2 apps selecionados');
  await h.page.click('.pick-tile[data-app-id="c.desktop"]');
  // Selections survive a search that hides them.
  await h.page.fill('#apps-search', 'zeb');
  assert.equal(await h.page.evaluate(() => document.querySelector('.pick-tile[data-app-id="z.desktop"]').classList.contains('selected')), true);
  await h.page.click('#apps-save');
  assert.equal(await h.page.evaluate(() => document.getElementById('apps-modal').hidden), true);
  assert.equal(await toast(h), '3 apps adicionados!');
  const expected = ['p.desktop', 'z.desktop', 'a.desktop', 'c.desktop'];
  assert.deepEqual(await h.page.evaluate(() => window.MV.store.data.apps.map((a) => a.id)), expected);
  await until(() => h.saved.length > 0 && h.saved.at(-1).apps.length === 4, { message: 'the save' });
  assert.deepEqual(h.saved.at(-1).apps, [{ id: 'p.desktop', name: 'Pinned one' }, { id: 'z.desktop', name: 'zebra' },
    { id: 'a.desktop', name: 'arquivos' }, { id: 'c.desktop', name: 'Calc' }]);
  // The tab moves to its last page, where the new tiles pop in.
  await until(async () => JSON.stringify(await tabTiles(h)) === JSON.stringify(expected), { message: 'the repaint' });
  await h.page.evaluate(() => window.MV.store.data.apps.push({ id: 'q.desktop', name: 'Q' }));
  await h.page.click('#btn-add-app');
  assert.equal(await h.page.evaluate(() => document.getElementById('apps-search').value), '', 'the search starts empty');
  assert.equal(await text(h, '#apps-count'), 'Nenhum app selecionado', 'the selection starts empty');
  await h.page.click('.pick-tile[data-app-id="e.desktop"]');
  await h.page.click('#apps-save');
  assert.equal(await toast(h), 'App adicionado!');
  await until(async () => JSON.stringify(await tabTiles(h)) === JSON.stringify(['q.desktop', 'e.desktop']), { message: 'the last page' });
  assert.deepEqual(await h.page.evaluate(() => [...document.querySelectorAll('#quick-area .strip-track:not(.leaving) .app-tile')].map((t) => t.classList.contains('pop'))),
    [false, true], 'only the new tile pops in');
  assert.equal(h.callsOf('list_apps').length, 1, 'the list is loaded once per page');
  await h.close();
});

test('the picker: closed before the list arrives paints nothing and keeps it; a failed load retries; ways to close', async () => {
  const gate = deferred();
  const h = await openQuick([], { invoke: { list_apps: () => gate.promise } });
  await h.page.click('#btn-add-app');
  await h.page.click('#apps-cancel');
  gate.resolve([app(1)]);
  await until(() => h.page.evaluate(() => window.MV.quick.pick.allApps !== null), { message: 'the list kept' });
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('#pick-grid .pick-tile').length), 0);
  await h.page.click('#btn-add-app');
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('#pick-grid .pick-tile').length), 1);
  assert.equal(h.callsOf('list_apps').length, 1);
  // Ways to close: the close button, a press on the backdrop, Escape, collapsing.
  const open = () => h.page.evaluate(() => !document.getElementById('apps-modal').hidden);
  await h.page.click('#apps-close');
  assert.equal(await open(), false);
  await h.page.click('#btn-add-app');
  const box = await h.page.evaluate(() => { const r = document.getElementById('apps-modal').getBoundingClientRect(); return { x: r.left + 8, y: r.bottom - 8 }; });
  await h.page.mouse.click(box.x, box.y);
  assert.equal(await open(), false);
  await h.page.click('#btn-add-app');
  await h.page.click('#apps-search');
  await h.page.keyboard.press('Escape');
  assert.equal(await open(), false);
  assert.equal(await h.page.evaluate(() => document.getElementById('morvek').classList.contains('collapsed')), false, 'Escape took only the picker');
  await h.page.click('#btn-add-app');
  await h.emit('collapse_morvek');
  assert.equal(await open(), false);
  await h.close();

  let fail = true;
  const h2 = await openQuick([], { invoke: { list_apps: () => { if (fail) throw 'powershell missing'; return []; } } });
  await h2.page.click('#btn-add-app');
  await until(() => text(h2, '#pick-grid .pick-message').then((t) => t === 'Não foi possível listar os apps'), { message: 'the failure' });
  await h2.page.click('#apps-close');
  fail = false;
  await h2.page.click('#btn-add-app');
  await until(() => text(h2, '#pick-grid .pick-message').then((t) => t === 'Nenhum app disponível'), { message: 'the empty list' });
  assert.equal(h2.callsOf('list_apps').length, 2);
  // Saving with nothing selected does nothing.
  await h2.page.evaluate(() => window.MV.quick.saveApps());
  assert.equal(await h2.page.evaluate(() => document.getElementById('apps-modal').hidden), false);
  await h2.close();
});

test('the dock and the Home grid open the picker; the tab follows the dock setting', async () => {
  const h = await openQuick([], { settings: { quick_dock: true, quick_apps_home: true }, tab: false });
  assert.equal(await h.page.evaluate(() => document.querySelector('.nav-btn[data-tab="quick"]').hidden), true);
  for (const sel of ['#dock .dock-add', '#home-quick-panel .home-quick-add']) {
    assert.equal(await h.page.getAttribute(sel, 'aria-label'), 'Adicionar apps');
    await h.page.click(sel);
    assert.equal(await h.page.evaluate(() => !document.getElementById('apps-modal').hidden), true, sel);
    await h.page.click('#apps-close');
  }
  await h.close();
});

test('a language change repaints the texts of the three places and the picker', async () => {
  const h = await openQuick([], { settings: { quick_dock: true }, invoke: { list_apps: [] } });
  await h.page.click('#btn-add-app');
  await until(() => text(h, '#pick-grid .pick-message').then((t) => t === 'Nenhum app disponível'));
  await h.page.evaluate(() => window.I18n.use('en'));
  await until(() => text(h, '#apps-title').then((t) => t === 'Add apps'), { message: 'the picker in English' });
  assert.equal(await text(h, '#pick-grid .pick-message'), 'No apps available');
  assert.equal(await text(h, '#quick-area .quick-empty b'), 'No apps added');
  assert.equal(await text(h, '#dock .dock-empty'), 'No apps in the dock. Use + to add one.');
  await h.close();
});
