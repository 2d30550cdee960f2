// The launcher's preview pane: what it shows for each kind of item, the
// native file previews (text, image, folder, gone) with their cache, the
// large preview, and redrawing only when what it shows changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, reject, until } from './harness.mjs';
import { openSpotlight, show, type, titles, key, pickTitle, morvekData } from './spotlight-env.mjs';

const hit = (path, extra = {}) => ({ path, name: path.split('/').pop(), kind: 'document', size: 2048, modified: Date.now(), snippet: '', content: false, ...extra });
const pane = (h) => h.page.evaluate(() => {
  const p = document.getElementById('preview');
  const txt = (s) => { const e = p.querySelector(s); return e ? e.textContent : null; };
  return {
    shown: !p.hidden, title: txt('.pv-title'), kind: txt('.pv-kind'), text: txt('.pv-text'), hints: [...p.querySelectorAll('.pv-hint')].map((e) => e.textContent),
    marks: [...p.querySelectorAll('mark')].map((e) => e.textContent), list: [...p.querySelectorAll('.pv-list li:not(.more) span')].map((e) => e.textContent),
    more: txt('.pv-list .more'), meta: [...p.querySelectorAll('.meta dt')].map((e) => e.textContent),
    img: p.querySelector('.pv-img') ? p.querySelector('.pv-img').getAttribute('src') : null,
    swatch: p.querySelector('.pv-swatch') ? p.querySelector('.pv-swatch').style.backgroundColor : null,
    defs: [...p.querySelectorAll('.pv-def .pv-class, .pv-def li')].map((e) => e.textContent),
    hasPreview: document.getElementById('panel').classList.contains('has-preview'),
  };
});
const selectTitle = async (h, title) => {
  await until(async () => (await titles(h)).includes(title), { message: title });
  await pickTitle(h, title);
};

test('apps, clips, notes and tasks each have their pane; answers, commands and the web row have none', async () => {
  const now = Date.now();
  const h = await openSpotlight({ data: morvekData(now) });
  await show(h);
  await type(h, 'term');
  assert.deepEqual({ ...(await pane(h)), marks: undefined }, {
    ...(await pane(h)), marks: undefined, shown: true, title: 'Terminal', kind: 'Aplicativo', hints: ['Pressione ↵ para abrir.'], hasPreview: true,
  });
  await type(h, 'https');
  await selectTitle(h, 'https://example.org/relatorio');
  let p = await pane(h);
  assert.equal(p.title, 'Link copiado');
  assert.match(p.kind, / · favorito$/);
  assert.equal(p.text, 'https://example.org/relatorio');
  assert.deepEqual(p.hints, ['↵ copia de novo · Ctrl ↵ abre o link']);
  await type(h, '#ff8800');
  await selectTitle(h, '#ff8800');
  p = await pane(h);
  assert.equal(p.title, 'Cor copiada');
  assert.equal(p.swatch, 'rgb(255, 136, 0)');
  await type(h, 'semana leite');
  await selectTitle(h, 'Compras');
  p = await pane(h);
  assert.deepEqual([p.title, p.kind, p.text, p.marks], ['Compras', 'Nota do DevoduZor', 'leite, pão e café para a semana', ['leite', 'semana']]);
  await type(h, 'enviar');
  await selectTitle(h, 'Enviar relatorio');
  p = await pane(h);
  assert.deepEqual([p.title, p.kind, p.meta], ['Enviar relatorio', 'Tarefa pendente', ['Data', 'Hora']]);
  await type(h, 'pagar cafe');
  await selectTitle(h, 'Pagar café');
  p = await pane(h);
  assert.deepEqual([p.kind, p.meta], ['Tarefa concluída', []]);
  await type(h, '2+2');
  p = await pane(h);
  assert.deepEqual([p.shown, p.hasPreview], [false, false]);
  await type(h, 'zzqq');
  assert.deepEqual((await pane(h)).shown, false, 'the web row has no preview');
  await h.close();
});

test('a color clip paints only a color: an image or a second rule in its text is not applied', async () => {
  const texts = ['url(http://x.invalid/a.png)', 'red; background-image: url(http://x.invalid/b.png)', 'red } body { display: none'];
  const seen = [];
  const h = await openSpotlight({
    data: { clips: texts.map((text, i) => ({ type: 'color', text, ts: i + 1 })), notes: [], todos: [] },
    routes: { '**/x.invalid/**': (route) => { seen.push(route.request().url()); return route.abort(); } },
  });
  await show(h);
  for (const text of texts) {
    await type(h, text.slice(0, 12));
    await selectTitle(h, text);
    const style = await h.page.evaluate(() => document.querySelector('.pv-swatch').getAttribute('style'));
    assert.ok(!style || !/url\(|display/.test(style), style);
  }
  assert.deepEqual(seen, []);
  await h.close();
});

test('files: text with highlights and the cut line, image, folder entries and counts, a gone item', async () => {
  const folder = (n) => ({ kind: 'folder', total: n, modified: 0, entries: Array.from({ length: Math.min(n, 40) }, (_, i) => ({ dir: i === 0, name: `item ${i}` })) });
  const previews = {
    '/h/notas.txt': { kind: 'text', text: 'uma linha com zephyr no meio', truncated: true, size: 5000, modified: 0 },
    '/h/zephyr.png': { kind: 'image', src: 'data:image/png;base64,iVBORw0KGgo=', size: 10, modified: 0 },
    '/h/zephyr100': folder(100),
    '/h/zephyr30': folder(30),
  };
  const h = await openSpotlight({
    files: (args) => ({ seq: args.seq, hits: [
      hit('/h/notas.txt', { content: true, snippet: 'linha com zephyr no meio' }), hit('/h/zephyr.png', { kind: 'picture' }),
      hit('/h/zephyr100', { kind: 'folder' }), hit('/h/zephyr30', { kind: 'folder' }), hit('/h/zephyr-gone.txt', { content: true }),
    ] }),
    invoke: { spotlight_preview: (args) => previews[args.path] || reject('O item não existe mais') },
  });
  await show(h);
  await type(h, 'zephyr');
  await selectTitle(h, 'notas.txt');
  await until(async () => (await pane(h)).text);
  let p = await pane(h);
  assert.equal(p.title, 'notas.txt');
  assert.equal(p.kind, 'Documento · 4,9 KB');
  assert.equal(p.text, 'uma linha com zephyr no meio');
  assert.deepEqual(p.marks, ['zephyr', 'zephyr'], 'in the text and in the snippet');
  assert.equal(await h.page.textContent('.pv-more'), '…');
  assert.deepEqual(p.meta, ['Modificado', 'Local']);

  await selectTitle(h, 'zephyr.png');
  await until(async () => (await pane(h)).img);
  assert.equal((await pane(h)).img, 'data:image/png;base64,iVBORw0KGgo=');

  await selectTitle(h, 'zephyr100');
  await until(async () => (await pane(h)).more);
  p = await pane(h);
  assert.equal(p.list.length, 12);
  assert.equal(p.more, '+ 88 itens');
  await key(h, 'Control+y');
  await until(async () => (await pane(h)).list.length === 40);
  assert.equal((await pane(h)).more, '+ 60 itens');
  assert.equal(await h.page.isHidden('#list'), true, 'the large preview hides the list');
  await selectTitle(h, 'zephyr30');
  await until(async () => (await pane(h)).list.length === 30);
  assert.equal((await pane(h)).more, null);
  assert.equal(await h.page.evaluate(() => SP.S.big), true, 'another file keeps the pane large');
  await key(h, 'Control+y');

  const asked = () => h.callsOf('spotlight_preview').filter((a) => a.path === '/h/zephyr-gone.txt').length;
  await selectTitle(h, 'zephyr-gone.txt');
  await until(async () => (await pane(h)).hints.includes('Este item não está mais disponível.'));
  assert.equal(asked(), 1);
  await selectTitle(h, 'zephyr30');
  await selectTitle(h, 'zephyr-gone.txt');
  await until(() => asked() === 2);
  await h.close();
});

test('typing on while the same file stays selected fetches nothing again but redraws the highlight', async () => {
  const h = await openSpotlight({
    files: (args) => ({ seq: args.seq, hits: [hit('/h/zephyr report.txt')] }),
    invoke: { spotlight_preview: { kind: 'text', text: 'zephyr report body', truncated: false, size: 18, modified: 0 } },
  });
  await show(h);
  await type(h, 'zephyr');
  await until(async () => (await pane(h)).text);
  assert.deepEqual((await pane(h)).marks, ['zephyr']);
  await type(h, 'zephyr rep');
  await until(async () => (await pane(h)).marks.length === 2);
  assert.deepEqual((await pane(h)).marks, ['zephyr', 'rep']);
  assert.equal(h.callsOf('spotlight_preview').length, 1);
  await h.close();
});

test('moving quickly over files shows only the last one asked', async () => {
  const waits = {};
  const h = await openSpotlight({
    files: (args) => ({ seq: args.seq, hits: ['a', 'b', 'c'].map((c) => hit(`/h/zeph-${c}.txt`)) }),
    invoke: { spotlight_preview: (args) => { waits[args.path] = deferred(); return waits[args.path].promise; } },
  });
  await show(h);
  await type(h, 'zeph');
  await selectTitle(h, 'zeph-a.txt');
  await selectTitle(h, 'zeph-b.txt');
  await selectTitle(h, 'zeph-c.txt');
  await until(() => Object.keys(waits).length === 3);
  waits['/h/zeph-c.txt'].resolve({ kind: 'text', text: 'CCC', truncated: false, size: 3, modified: 0 });
  await until(async () => (await pane(h)).text === 'CCC');
  waits['/h/zeph-a.txt'].resolve({ kind: 'text', text: 'AAA', truncated: false, size: 3, modified: 0 });
  waits['/h/zeph-b.txt'].resolve({ kind: 'text', text: 'BBB', truncated: false, size: 3, modified: 0 });
  await h.page.evaluate(() => 0);
  await h.page.evaluate(() => 0);
  assert.equal((await pane(h)).text, 'CCC');
  // The earlier answers were still cached.
  const before = h.callsOf('spotlight_preview').length;
  await selectTitle(h, 'zeph-a.txt');
  assert.equal((await pane(h)).text, 'AAA');
  assert.equal(h.callsOf('spotlight_preview').length, before);
  await h.close();
});

test('the cache keeps the newest 40 previews', async () => {
  const h = await openSpotlight({ invoke: { spotlight_preview: (args) => ({ kind: 'file', size: 1, modified: 0, p: args.path }) } });
  const got = await h.page.evaluate(async () => {
    for (let i = 0; i < 41; i++) {
      SP.S.items = [{ type: 'file', key: 'file:/p' + i, path: '/p' + i, name: 'p' + i, cat: 'file', icon: 'file', hit: {} }];
      SP.S.sel = 0;
      SP.renderPreview();
      for (let k = 0; k < 50 && !SP.S.previews.has('/p' + i); k++) await new Promise((r) => setTimeout(r, 10));
    }
    return [...SP.S.previews.keys()];
  });
  assert.equal(got.length, 40);
  assert.equal(got[0], '/p1');
  assert.equal(got[39], '/p40');
  await h.close();
});

test('Space after navigating on a file toggles the large preview and types nothing', async () => {
  const h = await openSpotlight({ files: (args) => ({ seq: args.seq, hits: [hit('/h/zephyr.txt'), hit('/h/zephyr2.txt')] }) });
  await show(h);
  await type(h, 'zephyr');
  await until(async () => (await titles(h)).includes('zephyr2.txt'));
  await key(h, 'ArrowDown');
  await key(h, 'ArrowUp');
  await key(h, 'Space');
  assert.equal(await h.page.evaluate(() => document.getElementById('panel').classList.contains('big')), true);
  assert.equal(await h.page.inputValue('#q'), 'zephyr');
  assert.match(await h.page.textContent('#foot'), /Reduzir/);
  await key(h, 'Space');
  assert.equal(await h.page.evaluate(() => document.getElementById('panel').classList.contains('big')), false);
  assert.match(await h.page.textContent('#foot'), /Prévia grande/);
  await h.close();
});

test('a dictionary row: lookup started by the pane, then its entries, or the failure texts', async () => {
  const h = await openSpotlight();
  await h.page.evaluate(() => {
    window.__lookups = [];
    SP.dictionary = {
      lookup(word) { window.__lookups.push(word); SP.S.define = { word, state: 'loading', entries: [] }; SP.rebuild(); },
      pageUrl(word) { return 'https://en.wiktionary.org/wiki/' + encodeURIComponent(word); },
    };
  });
  await show(h);
  await type(h, 'def casa');
  await until(() => h.page.evaluate(() => window.__lookups.length === 1));
  let p = await pane(h);
  assert.deepEqual([p.title, p.kind, p.hints], ['casa', 'Dicionário', ['Buscando…']]);
  assert.equal(await h.page.textContent('#list .row .s'), 'Buscando definição…');
  await h.page.evaluate(() => {
    SP.S.define = { word: 'casa', state: 'ok', lang: 'pt', entries: [{ name: 'Substantivo', gram: 'feminino', defs: ['moradia', '<b>lar</b>'] }] };
    SP.rebuild();
  });
  p = await pane(h);
  assert.deepEqual(p.defs, ['Substantivo · feminino', 'moradia', '<b>lar</b>']);
  assert.deepEqual(p.hints, ['Fonte: Wikcionário · ↵ abre a página']);
  assert.equal(await h.page.textContent('#list .row .s'), 'moradia');
  await h.page.evaluate(() => { SP.S.define.state = 'error'; SP.S.define.entries = []; SP.rebuild(); });
  assert.deepEqual((await pane(h)).hints, ['Sem conexão com o dicionário.']);
  assert.equal(await h.page.textContent('#list .row .s'), 'Sem conexão com o dicionário');
  await key(h, 'Enter');
  await h.waitForCall('open_url');
  assert.deepEqual(h.callsOf('open_url'), [{ url: 'https://en.wiktionary.org/wiki/casa' }]);
  // Another word forgets the lookup and starts a new one.
  await type(h, 'def lar');
  await until(() => h.page.evaluate(() => window.__lookups.length === 2));
  assert.deepEqual(await h.page.evaluate(() => window.__lookups), ['casa', 'lar']);
  await h.close();
});

test('a pane the user scrolled starts at the top for the next item and for a redraw of the same one', async () => {
  const long = (word) => Array.from({ length: 60 }, (_, i) => `${word} linha ${i} do texto longo`).join('\n');
  const h = await openSpotlight({
    settings: { spotlight_web: false, spotlight_files: false },
    data: { clips: [], todos: [], notes: [
      { title: 'Primeira', text: long('roteiro'), updated: 2 },
      { title: 'Segunda', text: long('roteiro'), updated: 1 },
    ] },
  });
  await show(h);
  const top = () => h.page.evaluate(() => document.getElementById('preview').scrollTop);
  const scrollPane = async () => {
    const box = await h.page.locator('#preview').boundingBox();
    await h.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await h.page.mouse.wheel(0, 400);
    await until(async () => (await top()) > 0);
  };
  await type(h, 'roteiro');
  await pickTitle(h, 'Primeira');
  await until(async () => (await pane(h)).title === 'Primeira');
  await scrollPane();
  await key(h, 'ArrowDown');
  assert.equal((await pane(h)).title, 'Segunda');
  assert.equal(await top(), 0, 'the next item');
  await scrollPane();
  // The same note, redrawn with the new query's highlights.
  await type(h, 'roteiro linha');
  await pickTitle(h, 'Segunda');
  assert.equal(await top(), 0, 'a redraw of the same item');
  // A pane never scrolled stays at the top too.
  await key(h, 'ArrowUp');
  assert.equal((await pane(h)).title, 'Primeira');
  assert.equal(await top(), 0);
  await h.close();
});
