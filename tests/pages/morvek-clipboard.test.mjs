// The Clipboard tab and the copy panel: captures become items, the tab shows
// and filters them, cards copy back, and the panel shows over the collapsed morvek.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, collapsed, hasClass, text } from './morvek-env.mjs';
import { reject, until, deferred } from './harness.mjs';

const clips = (h) => h.page.evaluate(() => window.MV.store.data.clips.map((c) => ({ ...c, thumb: c.thumb ? 'thumb' : undefined })));
const openTab = async (h) => { await h.page.click('.nav-btn[data-tab="clipboard"]'); };
const copied = (h, payload) => h.emit('clip_copied', payload);
const textCopy = (t) => ({ kind: 'text', text: t });

// Base64 of w × h RGBA pixels of one colour.
function rgbaOf(w, h, [r, g, b, a]) {
  const px = Buffer.alloc(w * h * 4);
  for (let i = 0; i < w * h; i++) px.set([r, g, b, a], i * 4);
  return px.toString('base64');
}
const imageCopy = (w, h, rgba, ow = w, oh = h) => ({ h, kind: 'image', oh, ow, rgba: rgbaOf(w, h, rgba), w });
// A 2 × 1 PNG (red, blue).
const PNG_B64 = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8AAQv8BD/kD/YURmXYAAAAASUVORK5CYII=';

test('captured texts become typed items; the same text again moves to the front', async () => {
  const h = await openMorvek();
  // [text, type, title the card shows]
  const TABLE = [
    ['#1e90ff', 'color', '#1e90ff'],
    ['45afff', 'color', '45afff'],
    ['rgb(0, 0, 0)', 'color', 'rgb(0, 0, 0)'],
    ['facade', 'text', 'facade'],
    ['123456', 'text', '123456'],
    ['www.example.com', 'link', 'example.com'],
    ['https://www.devoduzor.test/a/b?c=1', 'link', 'devoduzor.test'],
    ['file:///etc/hosts', 'text', 'file:///etc/hosts'],
    ['  two\n  lines  ', 'text', 'two lines'],
  ];
  await openTab(h);
  for (const [t, type, title] of TABLE) {
    await copied(h, textCopy(t));
    const list = await clips(h);
    const item = list.find((c) => c.text === t);
    assert.ok(item, t);
    assert.equal(item.type, type, t);
    assert.equal(await text(h, '#cv-scroll .cc:first-child .cc-text'), title, t);
  }
  const before = await clips(h);
  await copied(h, textCopy('facade'));
  const after = await clips(h);
  assert.equal(after.length, before.length);
  const item = after.find((c) => c.text === 'facade');
  assert.ok(item.ts >= Math.max(...before.map((c) => c.ts)));
  assert.equal(await text(h, '#cv-scroll .cc:first-child .cc-text'), 'facade');
  assert.equal(await text(h, '#cn-all'), String(TABLE.length));
  assert.equal(await text(h, '#cn-color'), '3');
  // Blank text and empty payloads are ignored.
  await copied(h, textCopy(' \n '));
  await copied(h, null);
  await copied(h, { kind: 'files', files: [] });
  assert.equal((await clips(h)).length, TABLE.length);
  await until(() => h.saved.length > 0 && h.saved.at(-1).clips.length === TABLE.length, { message: 'the history saved' });
  await h.close();
});

test('copied text is shown as text, never as markup', async () => {
  const h = await openMorvek();
  await openTab(h);
  const evil = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
  await copied(h, textCopy(evil));
  await copied(h, { kind: 'files', files: [{ dir: false, name: '<i>n</i>.txt', path: '/tmp/<i>n</i>.txt' }], total: 1 });
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('#cv-scroll b, #cv-scroll i:not([data-lucide]), #cv-scroll img').length), 0);
  assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
  const texts = await h.page.$$eval('#cv-scroll .cc-text', (els) => els.map((e) => e.textContent));
  assert.deepEqual(texts.sort(), ['<i>n</i>.txt', evil.replace(/\s+/g, ' ')].sort());
  await h.close();
});

test('images, image files and file lists', async () => {
  const h = await openMorvek();
  await openTab(h);
  await copied(h, imageCopy(4, 2, [255, 0, 0, 255], 1440, 720));
  let list = await clips(h);
  assert.equal(list.length, 1);
  assert.equal(list[0].type, 'image');
  assert.equal(list[0].w, 1440);
  assert.equal(list[0].h, 720);
  assert.equal(list[0].text, '');
  assert.ok(await h.page.evaluate(() => window.MV.store.data.clips[0].thumb.startsWith('data:image/jpeg;base64,')));
  assert.equal(await h.page.getAttribute('#cv-scroll .cc.image', 'aria-label'), 'Imagem 1440×720');
  // The same picture again is the same item.
  await copied(h, imageCopy(4, 2, [255, 0, 0, 255], 1440, 720));
  assert.equal((await clips(h)).length, 1);
  // Pixels that do not match the size are dropped.
  await copied(h, { h: 2, kind: 'image', oh: 2, ow: 2, rgba: rgbaOf(1, 1, [0, 0, 0, 0]), w: 2 });
  assert.equal((await clips(h)).length, 1);

  await copied(h, { b64: PNG_B64, kind: 'image_file', mime: 'image/png', name: 'a.png', path: '/home/u/a.png' });
  await until(async () => (await clips(h)).length === 2);
  list = await clips(h);
  const file = list.find((c) => c.src === '/home/u/a.png');
  assert.deepEqual([file.type, file.text, file.w, file.h], ['image', '/home/u/a.png', 2, 1]);

  // An image file the browser cannot read becomes a file item.
  await copied(h, { b64: Buffer.from('not an image').toString('base64'), kind: 'image_file', mime: 'image/png', name: 'bad.png', path: '/home/u/bad.png' });
  await until(async () => (await clips(h)).length === 3);
  const bad = (await clips(h)).find((c) => c.text === '/home/u/bad.png');
  assert.equal(bad.type, 'file');
  assert.deepEqual(bad.files, [{ name: 'bad.png', dir: false }]);

  const files = Array.from({ length: 200 }, (_, i) => ({ dir: i === 0, name: 'f' + i, path: '/d/f' + i }));
  await copied(h, { files, kind: 'files', total: 250 });
  const many = (await clips(h)).find((c) => c.type === 'file' && c.files.length === 200);
  assert.equal(many.text.split('\n').length, 200);
  assert.equal(await text(h, '#cv-scroll .cc:first-child .cc-text'), 'f0 + 199');
  await h.close();
});

test('trimming keeps 40 images and the history limit, never favourites', async () => {
  const favs = Array.from({ length: 25 }, (_, i) => ({ id: 1000 + i, type: 'text', text: 'fav ' + i, fav: true, ts: 1000 + i }));
  const h = await openMorvek({ data: { version: 1, clips: favs }, settings: { clip_limit: 20 } });
  await collapsed(h);
  await copied(h, textCopy('fresh'));
  let list = await clips(h);
  assert.equal(list.length, 25, 'the new item is gone at once');
  assert.ok(await hasClass(h, 'copy-panel', 'show'), 'the panel still shows it');
  assert.equal(await text(h, '#cp-cards .cpc .cc-text'), 'fresh');
  await h.close();

  const images = Array.from({ length: 40 }, (_, i) => ({ id: 10 + i, type: 'image', text: '', thumb: 'data:image/jpeg;base64,AA==' + i, fav: false, ts: 100 + i }));
  images.push({ id: 5, type: 'image', text: '', thumb: 'data:image/jpeg;base64,fav', fav: true, ts: 1 });
  const g = await openMorvek({ data: { version: 1, clips: images } });
  await copied(g, imageCopy(1, 1, [1, 2, 3, 255]));
  list = await clips(g);
  assert.equal(list.filter((c) => c.type === 'image' && !c.fav).length, 40);
  assert.ok(!list.some((c) => c.id === 10), 'the oldest non-favourite image went');
  assert.ok(list.some((c) => c.id === 5), 'the favourite stays');
  await g.close();
});

test('loading drops what is not an item and mends the rest', async () => {
  const h = await openMorvek({
    data: { version: 1, clips: [
      { id: 1, type: 'text', text: 'ok', ts: 5 },
      { type: 'weird', text: 'as text' },
      { type: 'image', text: '' },
      { meta: true, type: 'text', text: 'sample' },
      7, null,
      { id: 2, type: 'image', thumb: 'data:image/jpeg;base64,AA==', fav: 1, ts: 9, w: 3, h: 4 },
    ] },
  });
  const list = await clips(h);
  assert.deepEqual(list.map((c) => [c.type, c.text]), [['text', 'ok'], ['text', 'as text'], ['image', '']]);
  assert.equal(list[2].fav, false);
  assert.ok(list[1].id > 0 && list[1].ts > 0);
  await h.close();
});

test('the tab: filters, search, empty states and clearing in two clicks', async () => {
  const now = Date.now();
  const day = 86400000;
  const data = { version: 1, clips: [
    { id: 1, type: 'text', text: 'minha imagem favorita', fav: false, ts: now - 1000 },
    { id: 2, type: 'image', text: '', thumb: 'data:image/jpeg;base64,AA==', fav: false, ts: now - 2000 },
    { id: 3, type: 'link', text: 'https://a.test', fav: true, ts: now - day },
    { id: 4, type: 'text', text: 'velho', fav: false, ts: now - 9 * day },
  ] };
  // A paused clock: the two clicks of a clear fall inside its confirmation
  // window however slowly a busy machine makes them.
  const h = await openMorvek({ data, clock: true });
  await openTab(h);
  const cards = () => h.page.$$eval('#cv-scroll .cc', (els) => els.map((e) => e.dataset.id));
  assert.deepEqual(await cards(), ['1', '2', '3', '4']);
  const days = await h.page.$$eval('.cv-day', (els) => els.map((e) => e.textContent));
  assert.equal(days[0], 'Hoje');
  assert.equal(days[1], 'Ontem');
  assert.match(days[2], /^\d\d\/\d\d$/);

  await h.page.fill('#clip-search-input', '  ima ');
  assert.deepEqual(await cards(), ['1', '2']);
  await h.page.fill('#clip-search-input', 'nothing like this');
  assert.equal(await text(h, '.cv-empty strong'), 'Nada encontrado');
  await h.page.fill('#clip-search-input', '');

  await h.page.click('.cv-chip[data-filter="link"]');
  assert.deepEqual(await cards(), ['3']);
  assert.ok(await h.page.evaluate(() => document.querySelector('.cv-chip[data-filter="link"]').classList.contains('active')));
  await h.page.click('.cv-chip[data-filter="link"]');
  assert.deepEqual((await cards()).length, 4, 'a second click goes back to all');
  await h.page.click('#clip-fav-filter');
  assert.deepEqual(await cards(), ['3']);
  await h.page.click('#clip-fav-filter');

  await h.page.click('#clip-clear');
  assert.equal((await clips(h)).length, 4, 'one click removes nothing');
  assert.equal(await h.page.getAttribute('#clip-clear', 'aria-label'), 'Clique de novo para limpar (favoritos ficam)');
  await h.page.click('#clip-clear');
  assert.deepEqual((await clips(h)).map((c) => c.id), [3]);
  assert.equal(await text(h, '#toast-text'), 'Histórico limpo (favoritos mantidos)');
  assert.equal(await h.page.getAttribute('#clip-clear', 'aria-label'), 'Limpar histórico (mantém os favoritos)');
  await h.page.click('#clip-clear');
  await h.page.click('#clip-clear');
  assert.equal(await text(h, '#toast-text'), 'Nada para limpar');

  await h.page.hover('#cv-scroll .cc');
  await h.page.click('#cv-scroll .cc .cc-btn.del');
  assert.equal((await clips(h)).length, 0);
  assert.equal(await text(h, '.cv-empty strong'), 'Nada copiado ainda');
  await h.close();
});

test('a card copies its item back with the right command', async () => {
  const data = { version: 1, clips: [
    { id: 1, type: 'text', text: 'olá\n', fav: false, ts: 10 },
    { id: 2, type: 'file', text: '/a/x\n/a/y', files: [{ name: 'x', dir: false }, { name: 'y', dir: false }], fav: false, ts: 9 },
    { id: 3, type: 'image', text: '/gone.png', src: '/gone.png', thumb: '', fav: false, ts: 8 },
    { id: 4, type: 'color', text: '#fff', fav: false, ts: 7 },
  ] };
  const h = await openMorvek({
    data,
    invoke: {
      copy_clip: null,
      copy_image: null,
      copy_files: (args) => (args.paths[0] === '/gone.png' ? reject('arquivos não encontrados') : null),
    },
  });
  // Real thumbnails for the image items: a JPEG, and a WebP the native side does not decode.
  const jpegThumb = await h.page.evaluate(() => {
    const c = document.createElement('canvas'); c.width = 3; c.height = 2;
    const g = c.getContext('2d'); g.fillStyle = '#00ff00'; g.fillRect(0, 0, 3, 2);
    const clips = window.MV.store.data.clips;
    clips.find((x) => x.id === 3).thumb = c.toDataURL('image/jpeg', 0.78);
    clips.push({ id: 5, type: 'image', text: '', thumb: c.toDataURL('image/webp'), fav: false, ts: 6 });
    window.MV.clipboard.renderClips();
    return clips.find((x) => x.id === 3).thumb;
  });
  assert.match(jpegThumb, /^data:image\/jpeg;base64,/);
  await openTab(h);
  const card = (id) => `#cv-scroll .cc[data-id="${id}"]`;
  await h.page.click(card(1));
  assert.deepEqual(h.callsOf('copy_clip').at(-1), { content: 'olá\n' });
  assert.equal(await text(h, '#toast-text'), 'Copiado!');
  await h.page.click(card(2));
  assert.deepEqual(h.callsOf('copy_files').at(-1), { paths: ['/a/x', '/a/y'] });
  await h.page.click(card(3));
  await h.waitForCall('copy_image');
  // The JPEG goes as its own bytes, which the native side decodes.
  assert.deepEqual(h.callsOf('copy_image')[0], { encoded: jpegThumb.slice('data:image/jpeg;base64,'.length) });
  assert.deepEqual([...Buffer.from(h.callsOf('copy_image')[0].encoded, 'base64').subarray(0, 3)], [0xff, 0xd8, 0xff]);
  // Any other picture goes as its pixels.
  await h.page.click(card(5));
  await until(() => h.callsOf('copy_image').length === 2);
  const img = h.callsOf('copy_image')[1];
  assert.equal(img.width, 3);
  assert.equal(img.height, 2);
  const px = Buffer.from(img.rgba, 'base64');
  assert.equal(px.length, 3 * 2 * 4);
  assert.ok(px[1] > 200 && px[0] < 40 && px[3] === 255, 'green, opaque');
  await h.page.focus(card(4));
  await h.page.keyboard.press('Enter');
  assert.deepEqual(h.callsOf('copy_clip').at(-1), { content: '#fff' });
  // Copying back moves the item to the front.
  assert.equal(await h.page.$eval('#cv-scroll .cc', (e) => e.dataset.id), '4');

  h.script({ copy_clip: reject('The native clipboard is not accessible due to being held by another party.') });
  await h.page.click(card(1));
  await until(async () => (await text(h, '#toast-text')) === 'Não foi possível copiar');
  await h.close();
});

test('clip_capture off ignores captures; the copy panel shows over the collapsed morvek only', async () => {
  const h = await openMorvek({ data: { version: 1, clips: [{ id: 1, type: 'text', text: 'old', fav: false, ts: 5 }] } });
  await copied(h, textCopy('while expanded'));
  assert.ok(!(await hasClass(h, 'copy-panel', 'show')), 'expanded: no panel');

  await collapsed(h);
  await copied(h, textCopy('one'));
  await copied(h, textCopy('old'));
  await copied(h, textCopy('two'));
  assert.ok(await hasClass(h, 'copy-panel', 'show'));
  assert.equal(await text(h, '#cp-title'), '3 itens copiados');
  assert.equal(await h.page.$$eval('#cp-cards .cpc', (e) => e.length), 3);
  await copied(h, textCopy('one'));
  assert.equal(await h.page.$$eval('#cp-cards .cpc', (e) => e.length), 3);
  assert.equal(await text(h, '#cp-cards .cpc .cc-text'), 'one');
  assert.deepEqual(h.callsOf('set_panel_topmost'), [{ on: true }]);

  await h.page.click('#cp-discard');
  const left = (await clips(h)).map((c) => c.text).sort();
  assert.deepEqual(left, ['old', 'while expanded'], 'only the new items go');
  assert.equal(await text(h, '#toast-text'), '2 itens descartados');
  assert.ok(!(await hasClass(h, 'copy-panel', 'show')));
  assert.deepEqual(h.callsOf('set_panel_topmost').at(-1), { on: false });

  await copied(h, textCopy('single'));
  assert.equal(await text(h, '#cp-title'), '1 item copiado');
  await h.page.click('#copy-panel .cp-title');
  assert.ok(!(await hasClass(h, 'morvek', 'collapsed')), 'a click on the panel opens the tab');
  assert.equal(await h.page.getAttribute('#morvek', 'data-tab'), 'clipboard');

  await h.emit('settings_changed', { ...h.settings, clip_capture: false });
  await collapsed(h);
  const count = (await clips(h)).length;
  await copied(h, textCopy('not kept'));
  assert.equal((await clips(h)).length, count);
  assert.ok(!(await hasClass(h, 'copy-panel', 'show')));
  await h.close();
});

test('the panel closes after clip_panel_secs, and stays while the pointer is on it', async () => {
  const h = await openMorvek({ clock: true, settings: { clip_panel_secs: 30 } });
  await collapsed(h);
  await copied(h, textCopy('x'));
  await h.page.clock.runFor(29000);
  assert.ok(await hasClass(h, 'copy-panel', 'show'));
  await h.page.clock.runFor(1500);
  assert.ok(!(await hasClass(h, 'copy-panel', 'show')));

  await h.emit('settings_changed', { ...h.settings, clip_panel_secs: 0 });
  await copied(h, textCopy('y'));
  await h.page.hover('#cp-title');
  await h.page.clock.runFor(10000);
  assert.ok(await hasClass(h, 'copy-panel', 'show'), 'held open under the pointer');
  await h.page.mouse.move(5, 700);
  await h.page.clock.runFor(2100);
  assert.ok(!(await hasClass(h, 'copy-panel', 'show')));
  await h.close();
});

// Image clips as the program sends them: a reference in place of each
// picture, the pictures kept in the program.
function picturesHeldBack(list) {
  const pictures = new Map();
  const sent = list.map((c, i) => {
    if (typeof c.thumb !== 'string') return c;
    const { thumb, ...rest } = c;
    const ref = `1.${i}`;
    pictures.set(ref, thumb);
    return { ...rest, thumbRef: ref };
  });
  return { data: { version: 1, clips: sent }, pictures };
}
const PNG_URL = 'data:image/png;base64,' + PNG_B64;
const HELD_CLIPS = [
  { id: 1, type: 'image', text: '', thumb: PNG_URL, w: 2, h: 1, fav: false, ts: 30 },
  { id: 2, type: 'image', text: '', thumb: 'data:image/png;base64,' + PNG_B64 + '=', w: 2, h: 1, fav: true, ts: 20 },
  { id: 3, type: 'text', text: 'só texto', fav: false, ts: 10 },
];

test('pictures held back: asked for when their cards come into view, let go when the morvek closes, saved by reference', async () => {
  // Enough image clips that most cards are out of view.
  const many = Array.from({ length: 30 }, (_, i) => ({ id: 100 + i, type: 'image', text: '', thumb: PNG_URL, w: 2, h: 1, fav: false, ts: 1 + i / 100 }));
  const { data, pictures } = picturesHeldBack([...HELD_CLIPS, ...many]);
  const h = await openMorvek({ data, invoke: { copy_image: null,
    load_clip_picture: ({ ref }) => (pictures.has(ref) ? pictures.get(ref) : reject("this clip's picture is not known: the data were loaded again")) } });
  await openTab(h);
  const srcOf = (id) => h.page.$eval(`#cv-scroll .cc[data-id="${id}"] img.cc-thumb`, (e) => e.getAttribute('src'));
  await until(async () => (await srcOf(1)) === PNG_URL && (await srcOf(2)) === pictures.get('1.1'), { message: 'the pictures shown' });
  const inView = h.callsOf('load_clip_picture').map((a) => a.ref);
  assert.ok(inView.includes('1.0') && inView.includes('1.1'));
  assert.ok(inView.length < 20, `only the cards in view ask: ${inView.length} of 32`);
  assert.equal(await h.page.evaluate(() => window.MV.store.data.clips.some((c) => 'thumb' in c)), false, 'no picture kept on a clip');

  // A change elsewhere saves the clips by reference.
  await h.page.hover('#cv-scroll .cc[data-id="3"]');
  await h.page.click('#cv-scroll .cc[data-id="3"] .cc-btn.fav');
  await until(() => h.saved.length > 0);
  const saved = h.saved.at(-1).clips;
  assert.deepEqual(saved.slice(0, 3).map((c) => [c.id, c.thumbRef, 'thumb' in c]), [[1, '1.0', false], [2, '1.1', false], [3, undefined, false]]);
  assert.equal(saved.length, 33);
  assert.ok(saved.slice(3).every((c, i) => c.thumbRef === `1.${i + 3}` && !('thumb' in c)), 'never shown: still by reference');

  // Copied back: the stored picture.
  await h.page.click('#cv-scroll .cc[data-id="1"]');
  await h.waitForCall('copy_image');
  assert.deepEqual(h.callsOf('copy_image').at(-1), { encoded: PNG_B64 });

  // Closed: the pictures are let go; opened again, they are asked for again.
  const asked = h.callsOf('load_clip_picture').length;
  await collapsed(h);
  assert.equal(await srcOf(1), null);
  await h.emit('toggle_morvek');
  await until(async () => (await srcOf(1)) === PNG_URL, { message: 'shown again' });
  assert.ok(h.callsOf('load_clip_picture').length > asked);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('a stored picture that comes after the morvek closed is not shown; the card asks again when it opens', async () => {
  const { data, pictures } = picturesHeldBack(HELD_CLIPS);
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  let answered = 0;
  const h = await openMorvek({ data, invoke: { load_clip_picture: async ({ ref }) => {
    await gate;
    answered += 1;
    return pictures.get(ref);
  } } });
  await openTab(h);
  const srcOf = (id) => h.page.$eval(`#cv-scroll .cc[data-id="${id}"] img.cc-thumb`, (e) => e.getAttribute('src'));
  await until(() => h.callsOf('load_clip_picture').length === 2, { message: 'both pictures asked for' });
  await collapsed(h);
  release();
  await until(() => answered >= 2, { message: 'the answers given' });
  // The answers reach the page before anything asked of it after them.
  await h.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal(answered, 2, 'nothing asked while closed');
  assert.equal(await hasClass(h, 'morvek', 'collapsed'), true, 'still closed');
  assert.equal(await srcOf(1), null, 'no picture kept while the morvek is closed');
  assert.equal(await srcOf(2), null);

  await h.emit('toggle_morvek');
  await until(async () => (await srcOf(1)) === PNG_URL && (await srcOf(2)) === pictures.get('1.1'), { message: 'shown once open' });
  assert.equal(h.callsOf('load_clip_picture').length, 4, 'asked again');
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

// The browser measures what is in view, then hands the entries over in a later
// task; on a busy machine the morvek can close in between. Here the entries are
// held until the test lets them go.
function holdViewEntries() {
  const Real = window.IntersectionObserver;
  window.__heldEntries = [];
  window.IntersectionObserver = class extends Real {
    constructor(callback, options) {
      super((entries, observer) => {
        if (!window.__heldEntries) { callback(entries, observer); return; }
        const deliver = () => callback(entries, observer);
        deliver.inView = entries.some((e) => e.isIntersecting);
        window.__heldEntries.push(deliver);
      }, options);
    }
  };
}

test('cards measured in view just before the morvek closed ask for nothing while it is closed, and ask once it opens', async () => {
  const { data, pictures } = picturesHeldBack(HELD_CLIPS);
  const h = await openMorvek({ data, initScript: holdViewEntries,
    invoke: { load_clip_picture: ({ ref }) => pictures.get(ref) } });
  await openTab(h);
  await until(() => h.page.evaluate(() => window.__heldEntries.some((deliver) => deliver.inView)),
    { message: 'the cards measured in view' });
  await collapsed(h);
  // What was asked before it closed (the first cards' drag files ask too) is not this test's matter.
  const asked = h.callsOf('load_clip_picture').length;
  await h.page.evaluate(() => { const held = window.__heldEntries; window.__heldEntries = null; for (const deliver of held) deliver(); });
  await h.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  assert.equal(h.callsOf('load_clip_picture').length, asked, 'nothing asked while closed');
  assert.equal(await hasClass(h, 'morvek', 'collapsed'), true);

  await h.emit('toggle_morvek');
  const srcOf = (id) => h.page.$eval(`#cv-scroll .cc[data-id="${id}"] img.cc-thumb`, (e) => e.getAttribute('src'));
  await until(async () => (await srcOf(1)) === PNG_URL && (await srcOf(2)) === pictures.get('1.1'), { message: 'shown once open' });
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('a picture the program no longer knows: the copy says so and the clip is still saved by reference', async () => {
  const { data } = picturesHeldBack(HELD_CLIPS);
  const h = await openMorvek({ data, invoke: { copy_image: null,
    load_clip_picture: () => reject("this clip's picture is not known: the data were loaded again") } });
  await openTab(h);
  await h.page.click('#cv-scroll .cc[data-id="2"]');
  await until(() => h.page.evaluate(() => document.getElementById('toast-text').textContent === 'Não foi possível copiar'));
  assert.equal(h.callsOf('copy_image').length, 0);
  await h.page.hover('#cv-scroll .cc[data-id="3"]');
  await h.page.click('#cv-scroll .cc[data-id="3"] .cc-btn.fav');
  await until(() => h.saved.length > 0);
  assert.deepEqual(h.saved.at(-1).clips.map((c) => c.thumbRef), ['1.0', '1.1', undefined]);
  await h.close();
});

test('the same picture copied again finds its stored clip; a new picture for a stored clip is saved whole', async () => {
  // The picture the page makes of this capture, stored by an earlier session.
  const first = await openMorvek();
  await copied(first, imageCopy(4, 3, [10, 200, 30, 255]));
  const thumb = await first.page.evaluate(() => window.MV.store.data.clips[0].thumb);
  await first.close();

  const { data, pictures } = picturesHeldBack([
    { id: 7, type: 'image', text: '', thumb, w: 4, h: 3, fav: false, ts: 5 },
    { id: 8, type: 'image', text: '/p/a.png', src: '/p/a.png', thumb, w: 4, h: 3, fav: false, ts: 4 },
  ]);
  const h = await openMorvek({ data, invoke: { load_clip_picture: ({ ref }) => pictures.get(ref) } });
  await copied(h, imageCopy(4, 3, [10, 200, 30, 255]));
  await until(() => h.saved.length > 0);
  assert.deepEqual(h.saved.at(-1).clips.map((c) => [c.id, c.thumbRef, 'thumb' in c]), [[7, '1.0', false], [8, '1.1', false]]);

  // The file of clip 8 copied again: its new picture replaces the stored one.
  const count = h.saved.length;
  await copied(h, { kind: 'image_file', path: '/p/a.png', name: 'a.png', mime: 'image/png', b64: PNG_B64 });
  await until(() => h.saved.length > count);
  const eight = h.saved.at(-1).clips.find((c) => c.id === 8);
  assert.equal(eight.thumbRef, undefined);
  assert.match(eight.thumb, /^data:image\/jpeg;base64,/);
  assert.equal(h.saved.at(-1).clips.length, 2);
  await h.close();
});

test('a clip deleted while its picture is asked for gets no drag copy', async () => {
  const { data, pictures } = picturesHeldBack([HELD_CLIPS[0], HELD_CLIPS[2]]);
  const held = deferred();
  const h = await openMorvek({ data, invoke: { prepare_drag_file: ({ id }) => `/d/drag/morvek-${id}.txt`,
    load_clip_picture: () => held.promise } });
  await openTab(h);
  await h.waitForCall('load_clip_picture');
  await until(() => h.callsOf('prepare_drag_file').some((a) => a.id === 3), { message: 'the text clip ready to drag' });
  await h.page.hover('#cv-scroll .cc[data-id="1"]');
  await h.page.click('#cv-scroll .cc[data-id="1"] .cc-btn[data-act="del"]');
  await until(() => h.saved.length > 0);
  held.resolve(pictures.get('1.0'));
  // Once its picture arrives, the deleted clip gets no copy.
  await until(() => h.page.evaluate(() => window.MV.clipboard.st.dragPreparing.size === 0), { message: 'nothing left to prepare' });
  assert.deepEqual(h.callsOf('prepare_drag_file').map((a) => a.id), [3]);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

// A full or read-only disk refuses the copy a clip is dragged out as: the
// pull says so rather than doing nothing, and once the disk takes it again
// the next pull of the same card drags.
test('a card whose drag copy the disk refused says so when pulled, and the next pull drags', async () => {
  const h = await openMorvek({ data: { version: 1, clips: [{ id: 3, type: 'text', text: 'só texto', fav: false, ts: 10 }] },
    invoke: { prepare_drag_file: reject('não foi possível gravar: sem espaço no disco') } });
  await openTab(h);
  await until(() => h.callsOf('prepare_drag_file').length > 0 &&
    h.page.evaluate(() => window.MV.clipboard.st.dragPreparing.size === 0), { message: 'the copy made ahead refused' });
  const pull = async () => {
    const b = await h.page.locator('#cv-scroll .cc[data-id="3"]').boundingBox();
    await h.page.mouse.move(b.x + 60, b.y + 60);
    await h.page.mouse.down();
    await h.page.mouse.move(b.x + 64, b.y + 62);
    await h.page.mouse.move(b.x + 72, b.y + 66);
  };
  await pull();
  await until(async () => (await text(h, '#toast-text')) === 'Não foi possível arrastar este item' &&
    h.page.evaluate(() => document.getElementById('toast').classList.contains('show')), { message: 'the refused pull said so' });
  assert.equal(h.callsOf('start_native_drag').length, 0);
  assert.equal(await h.page.evaluate(() => document.body.classList.contains('dragging')), false);
  await h.page.mouse.up();

  let finish;
  h.script({ prepare_drag_file: ({ id }) => `/d/drag/morvek-${id}.txt`,
    start_native_drag: () => new Promise((resolve) => { finish = resolve; }) });
  await pull();
  await h.waitForCall('start_native_drag');
  assert.deepEqual(h.callsOf('start_native_drag'), [{ paths: ['/d/drag/morvek-3.txt'] }]);
  assert.equal(await h.page.evaluate(() => document.body.classList.contains('dragging')), true);
  finish(null);
  await until(() => h.page.evaluate(() => !document.body.classList.contains('dragging')));
  await h.page.mouse.up();
  assert.deepEqual(await h.errors(), []);
  await h.close();
});
