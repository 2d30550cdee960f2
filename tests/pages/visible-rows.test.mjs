// Every row of a paged or scrolled list can be seen whole where the user
// looks for it: on the morvek page at its real window size (960 × 760) and
// in the launcher, in both themes. A row counts as seen when its box lies
// inside every ancestor that clips it and the point at its centre reaches it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { openMorvek, keyOf } from './morvek-env.mjs';
import { openSpotlight, show, type, key } from './spotlight-env.mjs';

const THEMES = ['dark', 'light'];

/** For each element matching `sel`: null when seen whole, else why not. */
function unseen(h, sel, { scroll = false } = {}) {
  return h.page.evaluate(([sel, scroll]) => [...document.querySelectorAll(sel)].map((el, i) => {
    if (scroll) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const b = el.getBoundingClientRect();
    const name = `#${i} "${el.textContent.trim().slice(0, 20)}"`;
    if (b.width < 1 || b.height < 1) return name + ' has no box';
    const inside = (r) => b.left >= r.left - 0.5 && b.right <= r.right + 0.5 && b.top >= r.top - 0.5 && b.bottom <= r.bottom + 0.5;
    if (!inside({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) return name + ' leaves the window';
    for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      if (!inside(a.getBoundingClientRect())) return `${name} is cut by ${a.id || a.className}`;
    }
    const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    if (!hit || !(hit === el || el.contains(hit))) return `${name} is covered by ${hit ? hit.id || hit.className : 'nothing'}`;
    return null;
  }), [sel, scroll]);
}

async function allSeen(h, sel, count, what, opts) {
  const got = await unseen(h, sel, opts);
  assert.equal(got.length, count, what + ': rows shown');
  assert.deepEqual(got.filter(Boolean), [], what);
}

const now = Date.now();
const today = keyOf(new Date());
const DATA = {
  version: 1,
  todos: Array.from({ length: 6 }, (_, i) => ({ id: 100 + i, text: 'Tarefa ' + i, date: today, time: '10:0' + i, done: i === 5 })),
  notes: Array.from({ length: 8 }, (_, i) => ({ id: 200 + i, title: 'Nota ' + i, html: '<p>x</p>', pinned: i === 0, created: now - i * 1000, updated: now - i * 1000 })),
  clips: Array.from({ length: 8 }, (_, i) => ({ id: 300 + i, type: 'text', text: 'texto copiado ' + i, fav: false, ts: now - i * 60000 })),
  apps: Array.from({ length: 14 }, (_, i) => ({ id: `app${i}.desktop`, name: `App ${i}` })),
  files: Array.from({ length: 14 }, (_, i) => ({ id: 400 + i, path: `/h/arquivo ${i}.txt`, name: `arquivo ${i}.txt`, addedAt: 1000 + i, pinned: false })),
};
const at = (hour) => { const d = new Date(); return new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour).toISOString(); };
const EVENTS = Array.from({ length: 6 }, (_, i) => ({ id: 'e' + i, calendar_id: 'primary', title: 'Evento ' + i, start: at(8 + i), end: at(9 + i), all_day: false }));

function openFull(theme) {
  return openMorvek({
    settings: { theme, notes_widget: 'always' },
    data: DATA,
    invoke: {
      get_app_icons: ({ ids }) => ids.map(() => null), launch_app: null, list_apps: [],
      inspect_files: ({ paths }) => paths.map((p) => ({ path: p, name: p.split('/').pop(), exists: true, isDirectory: false, size: 10, createdAtMs: 1, modifiedAtMs: 1 })),
      read_file_image_preview: null,
      account_get: { signed_in: true, user: { email: 'ana@example.com', name: 'Ana' }, sync: {} },
      calendar_status: { available: true, connected: true, can_create: true, can_read_all: true, profile_authorized: true, picture: '' },
      calendar_events: { connected: true, events: EVENTS }, open_calendar_event: null,
    },
  });
}

const turnTo = async (h, dots, i) => {
  await h.page.click(`${dots} >> nth=${i}`);
};

for (const theme of THEMES) {
  test(`morvek page, ${theme}: every task and calendar event of a page, and the notes strip`, async () => {
    const h = await openFull(theme);
    // Five pending tasks: four on the first page, one on the second.
    await allSeen(h, '.todo-page[data-page="0"] .todo-item', 4, 'tasks, page 1');
    await h.page.hover('#todo-list');
    await turnTo(h, '#todo-scroll-tabs button', 1);
    await allSeen(h, '.todo-page[data-page="1"] .todo-item', 1, 'tasks, page 2');
    await h.page.click('.tf-btn[data-view="done"]');
    await allSeen(h, '.todo-page[data-page="0"] .todo-item', 1, 'done tasks');

    await until(() => h.page.evaluate(() => document.querySelectorAll('#calendar-event-pages .cal-event').length === 6));
    await allSeen(h, '.cal-event-page:nth-child(1) .cal-event', 4, 'events, page 1');
    await turnTo(h, '#calendar-scroll-tabs button', 1);
    await allSeen(h, '.cal-event-page:nth-child(2) .cal-event', 2, 'events, page 2');

    await allSeen(h, '.note-card', 8, 'notes', { scroll: true });
    await h.close();
  });

  test(`morvek page, ${theme}: quick access, files and clipboard cards`, async () => {
    const h = await openFull(theme);
    await h.page.click('.nav-btn[data-tab="quick"]');
    const tiles = '#quick-area .strip-track:not(.leaving) .app-tile';
    const perPage = await h.page.locator(tiles).count();
    assert.ok(perPage >= 4 && perPage < 14, 'the apps are paged');
    await allSeen(h, tiles, perPage, 'apps, page 1');
    const pages = Math.ceil(14 / perPage);
    await turnTo(h, '#quick-area .strip-dot', pages - 1);
    await until(() => h.page.evaluate(() => !document.querySelector('#quick-area .strip-track.leaving')));
    await allSeen(h, tiles, 14 - (pages - 1) * perPage, 'apps, last page');

    await h.page.click('.nav-btn[data-tab="files"]');
    await h.page.evaluate(() => window.MV.files.refreshFileStatus());
    const cards = '#files-container .file-row';
    const size = await h.page.locator(cards).count();
    assert.ok(size >= 4 && size < 14, 'the files are paged');
    await allSeen(h, cards, size, 'files, page 1');
    const filePages = await h.page.locator('.files-page-dot').count();
    await turnTo(h, '.files-page-dot', filePages - 1);
    await allSeen(h, cards, 14 - (filePages - 1) * size, 'files, last page');

    await h.page.click('.nav-btn[data-tab="clipboard"]');
    await allSeen(h, '#tab-clipboard .cc', 8, 'clipboard', { scroll: true });
    await h.close();
  });

  test(`launcher, ${theme}: the selected row is seen as the arrows walk the list`, async () => {
    const apps = Array.from({ length: 20 }, (_, i) => ({ name: 'Tool ' + i, id: 't' + i + '.desktop' }));
    const h = await openSpotlight({ apps, settings: { theme } });
    await show(h);
    await type(h, 'tool');
    await until(() => h.page.evaluate(() => document.querySelectorAll('#list > .row').length > 1));
    const n = await h.page.locator('#list > .row').count();
    for (let i = 0; i < n; i++) {
      assert.deepEqual((await unseen(h, '#list > .row.sel')), [null], 'selected row ' + i);
      await key(h, 'ArrowDown');
    }
    await allSeen(h, '#list > .row', n, 'launcher rows');
    await h.close();
  });
}

test('a long text after the last dot of a file name is cut to its card, on one line', async () => {
  const names = ['relatorio.pdf', 'notas.' + 'extensaomuitolongasemfim'.repeat(3), 'a.b.' + 'X'.repeat(80)];
  const h = await openMorvek({
    data: { version: 1, files: names.map((name, i) => ({ id: 500 + i, path: '/h/' + name, name, addedAt: 1000 + i, pinned: false })) },
    invoke: {
      inspect_files: ({ paths }) => paths.map((p) => ({ path: p, name: p.split('/').pop(), exists: true, isDirectory: false, size: 10, createdAtMs: 1, modifiedAtMs: 1 })),
      read_file_image_preview: null,
    },
  });
  await h.page.click('.nav-btn[data-tab="files"]');
  await h.page.evaluate(() => window.MV.files.refreshFileStatus());
  const labels = await h.page.evaluate(() => [...document.querySelectorAll('#files-container .file-row')].map((card) => {
    const ext = card.querySelector('.file-ext');
    const c = card.getBoundingClientRect();
    const visible = ext.getClientRects();
    const right = Math.max(...[...visible].map((r) => r.right));
    const lineHeight = parseFloat(getComputedStyle(ext).lineHeight) || 13;
    // What is drawn: the label box and, when it clips, nothing past it.
    const clips = getComputedStyle(ext).overflowX !== 'visible';
    const drawnRight = clips ? right : ext.getBoundingClientRect().left + ext.scrollWidth;
    return { name: card.querySelector('.file-name').textContent, lines: Math.round(ext.getBoundingClientRect().height / lineHeight),
      inside: drawnRight <= c.right - 1 };
  }));
  assert.equal(labels.length, 3);
  for (const l of labels) {
    assert.equal(l.lines, 1, l.name + ': one line');
    assert.ok(l.inside, l.name + ': within the card');
  }
  await h.close();
});
