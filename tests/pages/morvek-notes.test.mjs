// The notes strip and the note panel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, hasClass, text } from './morvek-env.mjs';
import { until } from './harness.mjs';

const NOW = Date.now();
const DATA = { version: 1, notes: [
  { id: 1, title: 'Antiga', html: '<p>velha</p>', pinned: false, created: NOW - 3 * 86400000, updated: NOW - 3 * 86400000 },
  { id: 2, title: '', html: '<p>' + 'palavra '.repeat(20) + '</p>', pinned: false, created: NOW - 90 * 60000, updated: NOW - 90 * 60000 },
  { id: 3, title: 'Fixa', html: '<p>lista <input type="checkbox"> item <a href="https://example.com/x">link</a> <a href="mailto:a@b.c">m</a></p>', pinned: true, created: NOW - 5 * 60000, updated: NOW - 5 * 60000 },
  { id: 4, title: '', html: '<img src="data:image/png;base64,iVBORw0KGgo=">', pinned: false, created: NOW - 10000, updated: NOW - 10000 },
] };
const cards = (h) => h.page.evaluate(() => [...document.querySelectorAll('.note-card')].map((c) => [c.querySelector('.nt').textContent, c.querySelector('.na').textContent]));

test('the strip sorts pinned first then newest, with titles and ages', async () => {
  const h = await openMorvek({ data: DATA, settings: { notes_widget: 'always' } });
  assert.deepEqual(await cards(h), [
    ['Fixa', '5 min'], ['Sem título', 'agora'], ['palavra '.repeat(20).trim().slice(0, 60), '1 h'], ['Antiga', '3 d'],
  ]);
  await h.close();
});

test('reading a note: links go through open_url, a refusal says so, ticking a box is stored', async () => {
  let refuse = false;
  const h = await openMorvek({ clock: true, data: DATA, settings: { notes_widget: 'always' },
    invoke: { open_url: () => { if (refuse) throw 'link inválido'; return null; } } });
  await h.page.click('.note-card[data-id="3"]');
  assert.equal(await h.page.evaluate(() => document.getElementById('below').dataset.view), 'view');
  assert.equal(await text(h, '#npv-title'), 'Fixa');
  await h.page.click('#npv-body a[href^="https"]');
  assert.deepEqual(h.callsOf('open_url'), [{ url: 'https://example.com/x' }]);
  refuse = true;
  await h.page.click('#npv-body a[href^="mailto"]');
  await h.page.waitForFunction(() => document.getElementById('toast-text').textContent === 'Link inválido');
  await h.page.check('#npv-body input[type="checkbox"]');
  await h.page.clock.runFor(300);
  const n = h.saved.at(-1).notes.find((x) => x.id === 3);
  assert.match(n.html, /<input type="checkbox" checked="">/);
  assert.equal(n.updated, NOW - 5 * 60000, 'ticking keeps the age');
  // Pin from the view moves nothing in time either.
  await h.page.click('#npv-pin');
  assert.equal(await h.page.evaluate(() => window.MV.store.data.notes.find((x) => x.id === 3).pinned), false);
  await h.page.click('#npv-back');
  assert.equal(await h.page.evaluate(() => document.getElementById('below').dataset.view), undefined);
  await h.close();
});

test('a new note left empty creates nothing; one with text is saved and shown', async () => {
  const h = await openMorvek({ clock: true, settings: { notes_widget: 'always' } });
  assert.equal(await text(h, '#notes-list'), 'Nenhuma nota ainda. Toque em + para criar.');
  await h.page.click('#notes-add');
  assert.equal(await h.page.evaluate(() => document.getElementById('below').dataset.view), 'edit');
  await h.page.keyboard.press('Escape');
  assert.equal(await h.page.evaluate(() => window.MV.store.data.notes.length), 0);
  assert.ok(!(await hasClass(h, 'morvek', 'collapsed')), 'Escape closed the panel first');
  await h.page.click('#notes-add');
  await h.page.fill('#npe-title', '  Compras  ');
  await h.page.press('#npe-title', 'Enter');
  await h.page.keyboard.type('leite <script>alert(1)</script>');
  await h.page.click('#npe-save');
  await h.page.clock.runFor(300);
  const saved = h.saved.at(-1).notes;
  assert.equal(saved.length, 1);
  assert.equal(saved[0].title, 'Compras');
  assert.equal(saved[0].created, saved[0].updated);
  assert.ok(saved[0].html.includes('leite &lt;script&gt;'), saved[0].html);
  assert.equal(await h.page.evaluate(() => document.getElementById('below').dataset.view), 'view');
  // Opened and closed again without changes: same updated.
  await h.page.click('#npv-edit');
  await h.page.click('#npe-back');
  await h.page.clock.runFor(300);
  assert.equal(h.saved.at(-1).notes[0].updated, saved[0].updated);
  // A paste never brings foreign markup.
  await h.page.click('#npv-edit');
  await h.page.evaluate(() => {
    const dt = new DataTransfer();
    dt.setData('text/html', '<img src=x onerror="window.__pwned=1"><b>rich</b>');
    dt.setData('text/plain', 'plain <b>');
    document.getElementById('npe-body').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  await h.page.click('#npe-save');
  const html = await h.page.evaluate(() => window.MV.store.data.notes[0].html);
  assert.ok(html.includes('plain &lt;b&gt;') && !html.includes('<img'), html);
  assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
  await h.close();
});

test('a note being typed is saved while the editor stays open; before a quit the rest is written at once, then the page answers', async () => {
  const h = await openMorvek({ clock: true, settings: { notes_widget: 'always' } });
  const stored = () => (h.saved.length ? h.saved.at(-1).notes : []);
  const editing = () => h.page.evaluate(() => document.getElementById('below').dataset.view === 'edit');
  await h.page.click('#notes-add');
  await h.page.keyboard.type('Lista');
  await h.page.keyboard.press('Enter');
  await h.page.keyboard.type('ovos');
  await h.page.clock.runFor(1300);
  assert.equal(stored().length, 1);
  assert.equal(stored()[0].title, 'Lista');
  assert.ok(stored()[0].html.includes('ovos'), stored()[0].html);
  assert.ok(await editing());
  // Typing without a pause is still saved every few seconds.
  for (let i = 0; i < 12; i++) {
    await h.page.keyboard.type('x');
    await h.page.clock.runFor(400);
  }
  assert.ok(/ovosx{4,}/.test(stored()[0].html), stored()[0].html);
  assert.equal(stored().length, 1, 'one note, updated');
  // The last keys, then the quit: written now, then answered.
  await h.page.keyboard.type(' fim');
  await h.emit('save_before_quit');
  await h.waitForCall('page_saved_for_quit');
  assert.ok(stored()[0].html.includes(' fim'), stored()[0].html);
  assert.ok(await editing());
  await h.close();
});

test('delete takes two clicks within 2.2 s; a late second click arms again', async () => {
  const h = await openMorvek({ clock: true, data: DATA, settings: { notes_widget: 'always' } });
  const del = '.note-card[data-id="1"] .del';
  await h.page.hover('.note-card[data-id="1"]');
  await h.page.click(del);
  assert.ok(await h.page.evaluate((s) => document.querySelector(s).classList.contains('confirm'), del));
  await h.page.clock.runFor(2300);
  await h.page.click(del);
  assert.equal(await h.page.evaluate(() => window.MV.store.data.notes.length), 4);
  await h.page.click(del);
  assert.equal(await h.page.evaluate(() => window.MV.store.data.notes.length), 3);
  assert.equal(await text(h, '#toast-text'), 'Nota excluída');
  await h.close();
});

test('an armed delete in the panel is dropped on every change of view or note', async () => {
  const h = await openMorvek({ clock: true, data: DATA, settings: { notes_widget: 'always' } });
  const ids = () => h.page.evaluate(() => window.MV.store.data.notes.map((n) => n.id).sort());
  const armed = () => hasClass(h, 'npv-del', 'confirm');
  const leaving = [
    ['back, then another note', async () => { await h.page.click('#npv-back'); await h.page.click('.note-card[data-id="2"]'); }],
    ['Escape, then another note', async () => { await h.page.keyboard.press('Escape'); await h.page.click('.note-card[data-id="2"]'); }],
    ['edit, then back to the same note', async () => { await h.page.click('#npv-edit'); await h.page.click('#npe-back'); }],
  ];
  for (const [name, leave] of leaving) {
    await h.page.click('.note-card[data-id="1"]');
    await h.page.click('#npv-del');
    assert.ok(await armed(), name);
    await leave();
    assert.equal(await armed(), false, name);
    await h.page.click('#npv-del');
    assert.deepEqual(await ids(), [1, 2, 3, 4], name + ': one click only arms');
    await h.page.click('#npv-back');
  }
  // Two clicks on the note on screen still delete that note.
  await h.page.click('.note-card[data-id="2"]');
  await h.page.click('#npv-del');
  await h.page.click('#npv-del');
  assert.deepEqual(await ids(), [1, 3, 4]);
  assert.equal(await h.page.evaluate(() => document.getElementById('below').dataset.view), undefined);
  await h.close();
});

test('strip modes follow notes_widget and the tray inversion; collapse autosaves', async () => {
  const h = await openMorvek({ clock: true, data: DATA });
  const cls = () => h.page.evaluate(() => document.getElementById('notes').className);
  assert.equal(await cls(), 'notes mode-hover');
  await h.emit('settings_changed', { ...h.settings, notes_widget: 'sideways' });
  assert.equal(await cls(), 'notes mode-hover');
  await h.emit('settings_changed', { ...h.settings, notes_widget: 'always' });
  await h.page.click('#tray-open');
  await h.page.click('.tray-btn[data-w="notes"]');
  assert.equal(await cls(), 'notes mode-always flip');
  assert.equal(await h.page.evaluate(() => getComputedStyle(document.getElementById('notes')).display), 'none');
  await h.page.click('.tray-btn[data-w="notes"]');
  await h.page.click('.note-card[data-id="1"]');
  await h.page.click('#npv-edit');
  await h.page.fill('#npe-title', 'Mudou');
  await h.emit('collapse_morvek');
  await h.page.clock.runFor(300);
  assert.equal(h.saved.at(-1).notes.find((n) => n.id === 1).title, 'Mudou');
  assert.equal(await h.page.evaluate(() => document.getElementById('below').dataset.view), undefined);
  await h.close();
});

test('a pasted image is scaled and re-encoded', async () => {
  const h = await openMorvek({ settings: { notes_widget: 'always' } });
  await h.page.click('#notes-add');
  const out = await h.page.evaluate(async () => {
    const make = (w, hgt) => new Promise((res) => { const c = document.createElement('canvas'); c.width = w; c.height = hgt; c.getContext('2d').fillRect(0, 0, w, hgt); c.toBlob(res, 'image/png'); });
    const body = document.getElementById('npe-body');
    await window.MV.notes.insertImageBlob(await make(1920, 1080));
    await window.MV.notes.insertImageBlob(await make(400, 300));
    return [...body.querySelectorAll('img')].map((i) => ({ type: i.src.slice(5, 15), style: i.getAttribute('style'),
      size: [i.naturalWidth, i.naturalHeight] }));
  });
  const sorted = out.sort((a, b) => b.size[0] - a.size[0]);
  assert.deepEqual(sorted.map((i) => [i.type, i.size]), [['image/jpeg', [900, 506]], ['image/png;', [400, 300]]]);
  assert.match(sorted[1].style, /width: 240px/);
  await h.close();
});

// Untitled long bodies: the card's title is the body's first 60 characters
// of text, as a whole parse gives them, while the strip reads only a head of
// each body (it is drawn again on every pin, delete and edit).
test('titles of long untitled bodies come from a head of each body', async () => {
  const para = (i) => `<div>linha ${i} da reunião às nove &amp; ação &lt;revisão&gt;</div>`;
  const long = (head) => head + Array.from({ length: 3000 }, (_, i) => para(i)).join('');
  const bodies = [
    long(''),
    long('<img src="data:image/png;base64,' + 'A'.repeat(20000) + '">'),
    long('<table><tbody><tr><td>célula um</td><td>célula dois</td></tr></tbody></table>'),
    long('<div>' + '&nbsp;'.repeat(3000) + '</div>'),
    long('<div><br></div>'.repeat(2000) + '<p>começo tardio</p>'),
    '<div>curta</div>',
    '<div>' + 'x'.repeat(4090) + '&amp;tail</div>',
  ];
  const notes = bodies.map((html, i) => ({ id: 100 + i, title: '', html, pinned: false, created: NOW - i * 1000, updated: NOW - i * 1000 }));
  const h = await openMorvek({ data: { version: 1, notes }, settings: { notes_widget: 'always' } });
  const got = await h.page.evaluate(() => {
    const whole = (html) => (new DOMParser().parseFromString(html, 'text/html').body.textContent || '').replace(/\u00a0/g, ' ').trim().slice(0, 60);
    const expected = window.MV.store.data.notes.map((n) => whole(n.html) || window.MV.tt('Sem título'));
    const original = DOMParser.prototype.parseFromString;
    let parsed = 0;
    DOMParser.prototype.parseFromString = function (text, type) { parsed += text.length; return original.call(this, text, type); };
    try {
      window.MV.notes.renderNotes();
      window.MV.notes.renderNotes();
    } finally {
      DOMParser.prototype.parseFromString = original;
    }
    const byId = new Map(window.MV.store.data.notes.map((n, i) => [String(n.id), expected[i]]));
    const shown = [...document.querySelectorAll('.note-card')].map((c) => [c.querySelector('.nt').textContent, byId.get(c.dataset.id)]);
    const total = window.MV.store.data.notes.reduce((sum, n) => sum + n.html.length, 0);
    return { shown, parsed, total };
  });
  for (const [shown, want] of got.shown) assert.equal(shown, want);
  assert.equal(got.shown.length, bodies.length);
  assert.ok(got.parsed < got.total / 4, `the strip parsed ${got.parsed} of ${got.total} characters of bodies`);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

// The notes as the program sends them: a head of each body and a reference
// to ask for the body by (load_note), answered here from `bodies`.
function heldBack(notes) {
  const bodies = new Map();
  const sent = notes.map((n, i) => {
    const { html, ...rest } = n;
    const ref = `1.${i}`;
    bodies.set(ref, html);
    return { ...rest, bodyRef: ref, head: html.slice(0, 4096), cut: html.length > 4096 };
  });
  return { data: { version: 1, notes: sent }, bodies };
}
const LONG = '<div>' + 'reunião de produção às nove '.repeat(400) + '</div>';
const HELD = [
  { id: 1, title: 'Longa', html: LONG, pinned: false, created: NOW - 60000, updated: NOW - 60000 },
  { id: 2, title: '', html: '<p>sem título, curta</p>', pinned: false, created: NOW - 120000, updated: NOW - 120000 },
  { id: 3, title: '', html: '<img src="data:image/png;base64,' + 'A'.repeat(8000) + '"><p>texto depois da figura</p>', pinned: false, created: NOW - 180000, updated: NOW - 180000 },
  { id: 4, title: 'Outra', html: '<p>outra nota</p><script>window.__pwned = 1</script>', pinned: false, created: NOW - 240000, updated: NOW - 240000 },
];
const viewOf = (h) => h.page.evaluate(() => document.getElementById('below').dataset.view);

test('bodies held back: cards from the heads, a body asked for when its note opens, saves by reference until a body changes', async () => {
  const { data, bodies } = heldBack(HELD);
  const h = await openMorvek({ clock: true, data, settings: { notes_widget: 'always' },
    invoke: { load_note: ({ ref }) => { if (!bodies.has(ref)) throw 'unknown'; return bodies.get(ref); } } });
  // A head that holds no text before its cut has the body asked for, for the title alone.
  await until(() => h.page.evaluate(() => [...document.querySelectorAll('.note-card .nt')].some((e) => e.textContent === 'texto depois da figura')));
  assert.deepEqual((await cards(h)).map((c) => c[0]), ['Longa', 'sem título, curta', 'texto depois da figura', 'Outra']);
  assert.deepEqual(h.callsOf('load_note'), [{ ref: '1.2' }]);
  assert.equal(await h.page.evaluate(() => window.MV.store.data.notes.every((n) => n.html === null)), true, 'no body is kept');

  await h.page.click('.note-card[data-id="4"]');
  await until(() => h.page.evaluate(() => document.getElementById('below').dataset.view === 'view'));
  assert.equal(await text(h, '#npv-body'), 'outra nota');
  assert.equal(await h.page.evaluate(() => window.__pwned), undefined, 'an asked-for body is cleaned');
  await h.page.click('#npv-pin');
  await h.page.clock.runFor(1000);
  const byRef = h.saved.at(-1).notes;
  assert.deepEqual(byRef.map((n) => [n.id, n.bodyRef, 'html' in n, 'head' in n]), [[1, '1.0', false, false], [2, '1.1', false, false], [3, '1.2', false, false], [4, '1.3', false, false]]);
  assert.equal(byRef[3].pinned, true);

  // Edited: the new body is saved whole; the others stay by reference.
  await h.page.click('#npv-edit');
  await until(() => h.page.evaluate(() => document.getElementById('below').dataset.view === 'edit'));
  await h.page.focus('#npe-body');
  await h.page.keyboard.type(' mais');
  await h.page.click('#npe-save');
  await h.page.clock.runFor(1000);
  const edited = h.saved.at(-1).notes.find((n) => n.id === 4);
  assert.equal(edited.bodyRef, undefined);
  assert.match(edited.html, /outra nota.* mais/);
  assert.doesNotMatch(edited.html, /script/);
  // Closed: the bodies still the loaded ones are let go; the edited one is kept.
  await h.page.click('#npv-back');
  assert.deepEqual(await h.page.evaluate(() => window.MV.store.data.notes.map((n) => typeof n.html)), ['object', 'object', 'object', 'string']);

  // Deleted: gone from the save.
  await h.page.hover('.note-card[data-id="2"]');
  await h.page.click('.note-card[data-id="2"] .del');
  await h.page.click('.note-card[data-id="2"] .del');
  await h.page.clock.runFor(1000);
  assert.deepEqual(h.saved.at(-1).notes.map((n) => [n.id, n.bodyRef || null]), [[1, '1.0'], [3, '1.2'], [4, null]]);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('a save while a body is on its way sends the note by reference; only the last note asked for opens', async () => {
  const { data, bodies } = heldBack(HELD);
  const gates = new Map();
  const h = await openMorvek({ clock: true, data, settings: { notes_widget: 'always' },
    invoke: { load_note: ({ ref }) => new Promise((resolve) => gates.set(ref, () => resolve(bodies.get(ref)))) } });
  await h.page.click('.note-card[data-id="1"]');
  await h.page.click('.note-card[data-id="4"]');
  assert.equal(await viewOf(h), undefined, 'nothing opens before its body');
  // A save meanwhile (a pin from the strip).
  await h.page.hover('.note-card[data-id="2"]');
  await h.page.click('.note-card[data-id="2"] .pin');
  await h.page.clock.runFor(1000);
  assert.deepEqual(h.saved.at(-1).notes.map((n) => [n.id, n.bodyRef, n.html]), [[1, '1.0', undefined], [2, '1.1', undefined], [3, '1.2', undefined], [4, '1.3', undefined]]);
  // The second note's body comes first, then the first's: the second stays.
  await until(() => gates.has('1.3') && gates.has('1.0'));
  gates.get('1.3')();
  await until(() => h.page.evaluate(() => document.getElementById('npv-title').textContent === 'Outra'));
  gates.get('1.0')();
  await until(() => h.page.evaluate(() => !window.MV.store.data.notes.find((n) => n.id === 1).fetching));
  assert.equal(await text(h, '#npv-title'), 'Outra');
  assert.equal(await h.page.evaluate(() => window.MV.store.data.notes.find((n) => n.id === 1).html), null, 'the late body is let go');
  await h.close();
});

test('a body the program no longer knows: the note stays closed, the page says so, and the note is still saved by reference', async () => {
  const { data } = heldBack(HELD);
  const h = await openMorvek({ clock: true, data, settings: { notes_widget: 'always' },
    invoke: { load_note: () => { throw "this note's body is not known: the data were loaded again"; } } });
  await h.page.click('.note-card[data-id="1"]');
  await until(() => h.page.evaluate(() => document.getElementById('toast-text').textContent === 'Não foi possível ler os dados salvos'));
  assert.equal(await viewOf(h), undefined);
  await h.page.hover('.note-card[data-id="4"]');
  await h.page.click('.note-card[data-id="4"] .pin');
  await h.page.clock.runFor(1000);
  assert.deepEqual(h.saved.at(-1).notes.map((n) => n.bodyRef), ['1.0', '1.1', '1.2', '1.3']);
  await h.close();
});
