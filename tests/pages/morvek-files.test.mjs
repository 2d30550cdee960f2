// The Files tab: loading and status, drops from outside, the view, the
// menu's actions, selection and dragging out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, text } from './morvek-env.mjs';
import { reject, until } from './harness.mjs';

// Noon of 1 December in the local zone, so the shown day is the 1st in any zone.
const DAY = new Date(2026, 11, 1, 12).getTime();

// A native side over a small in-memory tree: path -> { dir, size, created, modified }.
function disk(tree) {
  const info = (path) => {
    const e = tree[path];
    const name = path.split('/').filter(Boolean).pop() || path;
    if (!e) return { path, name, exists: false, isDirectory: false, size: 0, createdAtMs: null, modifiedAtMs: null };
    return { path, name, exists: true, isDirectory: !!e.dir, size: e.dir ? 0 : e.size || 0, createdAtMs: e.created ?? DAY, modifiedAtMs: e.modified ?? DAY };
  };
  return {
    inspect_files: ({ paths }) => paths.map(info),
    read_file_image_preview: ({ path }) => (tree[path] && tree[path].preview) || null,
    open_path: ({ path }) => { if (!tree[path]) throw 'O item não existe mais'; return null; },
    reveal_path: ({ path }) => { if (!tree[path]) throw 'O item não existe mais'; return null; },
    rename_path: ({ path, name }) => {
      if (!tree[path]) throw 'item não encontrado';
      const to = path.slice(0, path.lastIndexOf('/') + 1) + name;
      if (tree[to]) throw 'já existe um item com esse nome';
      tree[to] = tree[path];
      delete tree[path];
      return to;
    },
    duplicate_path: ({ path }) => {
      if (!tree[path]) throw 'item não encontrado';
      const to = path.replace(/(\.[^./]+)?$/, ' - Cópia$1');
      tree[to] = { ...tree[path] };
      return to;
    },
    copy_files: null, copy_clip: null, start_native_drag: null,
  };
}

const rec = (id, path, extra = {}) => ({ id, path, name: path.split('/').pop(), addedAt: extra.addedAt ?? 1000 + id, pinned: false, ...extra });

async function openFiles(tree, files, opts = {}) {
  const h = await openMorvek({
    ...opts,
    data: { version: 1, files },
    invoke: { ...disk(tree), ...(opts.invoke || {}) },
  });
  await h.page.evaluate(() => window.MV.layout.switchTab('files'));
  await h.page.evaluate(() => window.MV.files.refreshFileStatus());
  return h;
}

const cards = (h) => h.page.evaluate(() => [...document.querySelectorAll('#files-container .file-row')].map((c) => ({
  id: c.dataset.fileId, cls: [...c.classList].filter((k) => k !== 'file-row' && k !== 'has-preview').sort().join(' '),
  ext: c.querySelector('.file-ext') ? c.querySelector('.file-ext').textContent : null,
  name: c.querySelector('.file-name').textContent, detail: c.querySelector('.file-detail').textContent,
  markup: c.querySelector('.file-name').children.length,
})));
const toastText = (h) => text(h, '#toast-text');

test('loading sorts folders, then pinned, then newest; the status fills each card as text', async () => {
  const tree = {
    '/h/Fotos': { dir: true, created: DAY },
    '/h/<img src=x onerror=alert(1)>.pdf': { size: 2048 },
    '/h/foto.png': { size: 1536 * 1024, preview: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMQaPj/HwAEwgKP3LagKAAAAABJRU5ErkJggg==' },
    '/h/notes': { size: 12 },
    '/h/big.iso': { size: 3 * 1024 ** 3 },
  };
  const files = [
    rec(1, '/h/<img src=x onerror=alert(1)>.pdf'), rec(2, '/h/foto.png'), rec(3, '/h/Fotos'), rec(4, '/h/gone.txt'),
    rec(5, '/h/notes', { pinned: true, addedAt: 1 }), rec(6, '/h/big.iso'), { path: '' }, 'junk',
  ];
  const h = await openFiles(tree, files);
  // The store writes a pause after the load.
  await until(() => h.saved.length > 0, { message: 'dropped elements saved away' });
  assert.deepEqual(h.saved[0].files.map((f) => f.id), [1, 2, 3, 4, 5, 6]);
  const shown = await cards(h);
  assert.deepEqual(shown.map((c) => c.id), ['3', '5', '6', '4', '2', '1']);
  const by = Object.fromEntries(shown.map((c) => [c.id, c]));
  assert.equal(by[3].cls, 'folder-card');
  assert.equal(by[3].ext, 'ATALHO');
  assert.equal(by[2].cls, 'image-card');
  assert.equal(by[2].ext, null, 'image cards carry no label');
  assert.match(by[2].detail, /^1,5 MB · 01 de dez\.? de 2026$/);
  assert.equal(by[1].name, '<img src=x onerror=alert(1)>.pdf');
  assert.equal(by[1].markup, 0, 'names stay text');
  assert.equal(by[1].ext, 'PDF');
  assert.match(by[1].detail, /^2 KB · /);
  assert.equal(by[5].ext, 'Arquivo');
  assert.equal(by[5].cls, 'pinned');
  assert.match(by[6].detail, /^3,0 GB/);
  assert.equal(by[4].cls, 'missing');
  assert.equal(by[4].detail, 'Não encontrado no local original');
  await until(() => h.page.evaluate(() => !!document.querySelector('.file-row[data-file-id="2"] img.file-preview')));
  assert.deepEqual(h.callsOf('read_file_image_preview').map((a) => a.path), ['/h/foto.png']);
  // Counters over the search; chips with nothing hide.
  const chips = () => h.page.evaluate(() => [...document.querySelectorAll('.file-filter-chip')].filter((c) => !c.hidden)
    .map((c) => c.dataset.fileFilter + ':' + c.querySelector('b').textContent));
  assert.deepEqual(await chips(), ['all:6', 'folder:1', 'file:5', 'image:1']);
  await h.page.fill('#files-search', 'FOTO');
  assert.deepEqual(await chips(), ['all:2', 'folder:1', 'file:1', 'image:1']);
  await h.page.click('.file-filter-chip[data-file-filter="file"]');
  assert.deepEqual((await cards(h)).map((c) => c.id), ['2']);
  await h.page.fill('#files-search', 'nada disso');
  assert.equal(await text(h, '.files-empty b'), 'Nenhum item encontrado');
  await until(() => h.saved.at(-1).files.find((f) => f.id === 4).exists === false, { message: 'the missing one saved as such' });
  await h.close();
});

test('records stored without an id or with a null one each get an id of their own', async () => {
  const tree = { '/n/a.txt': {}, '/n/b.txt': {}, '/n/c.txt': {}, '/n/d.txt': {} };
  const h = await openFiles(tree, [
    { id: null, path: '/n/a.txt' }, { id: null, path: '/n/b.txt' }, { path: '/n/c.txt' }, rec(7, '/n/d.txt'),
  ]);
  const ids = await h.page.evaluate(() => window.MV.store.data.files.map((f) => f.id));
  assert.equal(ids[3], 7, 'a stored id is kept');
  assert.equal(new Set(ids.map(String)).size, 4, JSON.stringify(ids));
  assert.ok(ids.every((id) => id !== null && id !== undefined), JSON.stringify(ids));
  // Removing one of them takes that one alone.
  await h.page.click(`.file-row[data-file-id="${ids[0]}"] .file-menu-btn`);
  await h.page.click('#file-menu-more');
  await h.page.click('[data-file-action="remove"]');
  await until(async () => (await toastText(h)) === 'Atalho removido da ilha.');
  await until(() => h.saved.length > 0 && h.saved.at(-1).files.length === 3);
  assert.deepEqual(h.saved.at(-1).files.map((f) => f.path), ['/n/b.txt', '/n/c.txt', '/n/d.txt']);
  await h.close();
});

test('drops: accepted only over the morvek, counted, never listed twice, added with the tab off', async () => {
  for (const tabFiles of [true, false]) {
    const h = await openFiles({ '/d/a.txt': { size: 1 }, '/d/b': { dir: true } }, [], { settings: { tab_files: tabFiles } });
    await h.page.evaluate(() => window.MV.layout.switchTab('home'));
    const box = await h.page.evaluate(() => { const r = document.getElementById('morvek').getBoundingClientRect(); return { x: r.left + 20, y: r.top + 10, r: r.right }; });
    await h.emit('morvek_files_drag', { phase: 'enter', paths: ['/d/a.txt'], position: { x: 2, y: 700 } });
    assert.equal(await h.page.evaluate(() => window.MV.files.st.externalFileDragTargetActive), false);
    await h.emit('morvek_files_drag', { phase: 'drop', paths: ['/d/a.txt'], position: { x: 2, y: 700 } });
    assert.equal(await h.page.evaluate(() => window.MV.store.data.files.length), 0, 'a drop never accepted adds nothing');
    await h.emit('morvek_files_drag', { phase: 'enter', paths: ['/d/a.txt'], position: { x: 2, y: 700 } });
    await h.emit('morvek_files_drag', { phase: 'over', paths: [], position: box });
    assert.equal(await h.page.evaluate(() => document.getElementById('files-drop-feedback').classList.contains('show')), true);
    assert.equal(await h.page.evaluate(() => document.getElementById('morvek').dataset.tab), tabFiles ? 'files' : 'home');
    await h.emit('morvek_files_drag', { phase: 'over', paths: [], position: { x: 2, y: 700 } });
    assert.equal(await h.page.evaluate(() => window.MV.files.st.externalFileDragTargetActive), true, 'stays accepted');
    await h.emit('morvek_files_drag', { phase: 'drop', paths: ['/d/a.txt', '/d/b', '/d/a.txt', ''], position: { x: 2, y: 700 } });
    assert.equal(await toastText(h), '2 itens adicionados à aba Arquivos.');
    assert.equal(await h.page.evaluate(() => document.querySelector('.files-layout').classList.contains('external-drag-over')), false);
    await h.emit('morvek_files_drag', { phase: 'over', paths: [], position: box });
    await h.emit('morvek_files_drag', { phase: 'drop', paths: ['/d/a.txt'], position: box });
    assert.equal(await toastText(h), '1 itens adicionados à aba Arquivos.');
    const list = await h.page.evaluate(() => window.MV.store.data.files.map((f) => [f.path, f.name, f.pinned, f.exists]));
    assert.deepEqual(list, [['/d/b', 'b', false, true], ['/d/a.txt', 'a.txt', false, true]]);
    await h.emit('morvek_files_drag', { phase: 'over', paths: [], position: box });
    await h.emit('morvek_files_drag', { phase: 'leave', paths: [], position: null });
    assert.equal(await h.page.evaluate(() => document.getElementById('files-drop-feedback').classList.contains('show')), false);
    await h.close();
  }
});

test('opening: a missing item only says so; a failed open marks it missing; five items on four-card pages', async () => {
  const tree = { '/f/1.txt': {}, '/f/2.txt': {}, '/f/3.txt': {}, '/f/4.txt': {} };
  const files = [1, 2, 3, 4, 5].map((i) => rec(i, `/f/${i}.txt`));
  const h = await openFiles(tree, files);
  await h.page.evaluate(() => { document.getElementById('files-container').style.width = '520px'; window.MV.files.renderFiles(); });
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('.files-page-dot').length), 2);
  await h.page.click('.file-row[data-file-id="5"]');
  assert.equal(await toastText(h), 'Este item foi movido, renomeado ou excluído.');
  assert.equal(h.callsOf('open_path').length, 0);
  await h.page.click('.file-row[data-file-id="4"]');
  await h.waitForCall('open_path');
  delete tree['/f/3.txt'];
  await h.page.click('.file-row[data-file-id="3"]');
  await until(async () => (await toastText(h)) === 'Não foi possível abrir o item original.');
  assert.equal(await h.page.evaluate(() => document.querySelector('.file-row[data-file-id="3"]').classList.contains('missing')), true);
  await h.page.click('.file-row[data-file-id="2"] .file-menu-btn');
  await h.page.click('#file-menu-more');
  await h.page.click('[data-file-action="remove"]');
  assert.equal(await toastText(h), 'Atalho removido da ilha.');
  assert.equal(await h.page.evaluate(() => document.querySelectorAll('.files-page-dot').length), 0);
  await h.close();
});

test('menu: rename, duplicate, reveal and their failures', async () => {
  const tree = { '/r/nota.txt': { size: 4 }, '/r/outra.txt': {}, '/r/Pasta': { dir: true } };
  const h = await openFiles(tree, [rec(1, '/r/nota.txt'), rec(2, '/r/outra.txt'), rec(3, '/r/Pasta')]);
  const menu = async (id, action) => {
    await h.page.click(`.file-row[data-file-id="${id}"] .file-menu-btn`);
    if (!['open', 'reveal', 'copy'].includes(action)) await h.page.click('#file-menu-more');
    await h.page.click(`[data-file-action="${action}"]`);
  };
  await menu(1, 'rename');
  assert.equal(await h.page.inputValue('#file-rename-input'), 'nota.txt');
  await h.page.press('#file-rename-input', 'Enter');
  assert.equal(h.callsOf('rename_path').length, 0, 'an unchanged name asks nothing');
  assert.equal(await h.page.evaluate(() => document.getElementById('file-rename-dialog').hidden), true);
  await menu(1, 'rename');
  await h.page.fill('#file-rename-input', 'outra.txt');
  await h.page.press('#file-rename-input', 'Enter');
  await until(async () => (await toastText(h)) === 'Não foi possível renomear. Confira se o nome está disponível.');
  assert.equal(await h.page.evaluate(() => document.getElementById('file-rename-dialog').hidden), false);
  await h.page.fill('#file-rename-input', '  nova.txt ');
  await h.page.press('#file-rename-input', 'Enter');
  await until(async () => (await toastText(h)) === 'Item renomeado.');
  assert.deepEqual(h.callsOf('rename_path').at(-1), { path: '/r/nota.txt', name: 'nova.txt' });
  assert.equal(await text(h, '.file-row[data-file-id="1"] .file-name'), 'nova.txt');

  await menu(2, 'duplicate');
  await until(async () => (await toastText(h)) === 'Cópia criada ao lado do original.');
  const first = await h.page.evaluate(() => window.MV.store.data.files[0]);
  assert.equal(first.path, '/r/outra - Cópia.txt');
  assert.equal(first.pinned, false);

  await menu(3, 'reveal');
  await h.waitForCall('open_path');
  assert.deepEqual(h.callsOf('open_path'), [{ path: '/r/Pasta' }], 'a folder opens itself');
  await menu(2, 'reveal');
  await h.waitForCall('reveal_path');

  delete tree['/r/outra.txt'];
  await menu(2, 'duplicate');
  await until(async () => (await toastText(h)) === 'Este item não existe mais no local original.');
  h.script({ copy_clip: reject('clipboard busy') });
  await menu(3, 'copy-path');
  await until(async () => (await toastText(h)) === 'Não foi possível concluir a ação.');
  await menu(3, 'pin');
  assert.equal(await h.page.evaluate(() => window.MV.store.data.files.find((f) => f.id === 3).pinned), true);
  await h.page.click('.file-row[data-file-id="3"] .file-menu-btn');
  await h.page.click('#file-menu-more');
  assert.equal(await text(h, '[data-file-action="pin"] span'), 'Desafixar');
  await h.page.keyboard.press('Escape');
  assert.equal(await h.page.evaluate(() => document.getElementById('file-context-menu').hidden), true);
  await h.close();
});

test('selection and dragging out: three selected drag together, an unselected card alone', async () => {
  const tree = { '/s/a': {}, '/s/b': {}, '/s/c': {}, '/s/d': {} };
  let finish;
  const h = await openFiles(tree, [rec(1, '/s/a', { addedAt: 4 }), rec(2, '/s/b', { addedAt: 3 }), rec(3, '/s/c', { addedAt: 2 }), rec(4, '/s/d', { addedAt: 1 })], {
    invoke: { start_native_drag: () => new Promise((resolve) => { finish = resolve; }) },
  });
  await h.page.click('.file-row[data-file-id="1"]', { modifiers: ['Control'] });
  await h.page.click('.file-row[data-file-id="3"]', { modifiers: ['Shift'] });
  assert.equal(await text(h, '#files-selection-count'), '3 selecionados');
  assert.equal(h.callsOf('open_path').length, 0);
  await h.page.click('#files-selection-copy');
  await h.waitForCall('copy_files');
  assert.deepEqual(h.callsOf('copy_files')[0], { paths: ['/s/a', '/s/b', '/s/c'] });

  const drag = async (id) => {
    const b = await h.page.locator(`.file-row[data-file-id="${id}"]`).boundingBox();
    await h.page.mouse.move(b.x + 30, b.y + 40);
    await h.page.mouse.down();
    await h.page.mouse.move(b.x + 33, b.y + 42);
    await h.page.mouse.move(b.x + 40, b.y + 46);
  };
  await drag(2);
  await h.waitForCall('start_native_drag');
  assert.deepEqual(h.callsOf('start_native_drag')[0], { paths: ['/s/a', '/s/b', '/s/c'] });
  assert.equal(await h.page.evaluate(() => document.body.classList.contains('dragging')), true);
  await h.page.mouse.move(400, 400);
  assert.equal(h.callsOf('start_native_drag').length, 1, 'one drag at a time');
  finish(null);
  await until(() => h.page.evaluate(() => !document.body.classList.contains('dragging')));
  await h.page.mouse.up();

  h.script({ start_native_drag: reject('arquivo para arrastar não encontrado') });
  await drag(4);
  await until(async () => (await toastText(h)) === 'Não foi possível arrastar este item.');
  assert.deepEqual(h.callsOf('start_native_drag')[1], { paths: ['/s/d'] });
  assert.equal(await text(h, '#files-selection-count'), '1 selecionados');
  await h.page.mouse.up();

  await h.page.click('#files-select-toggle');
  assert.equal(await text(h, '#files-select-toggle span'), 'Concluir seleção');
  await h.page.click('.file-row[data-file-id="1"]');
  await h.page.click('.file-row[data-file-id="2"]');
  await h.page.click('#files-selection-remove');
  assert.equal(await toastText(h), 'Atalhos removidos da ilha.');
  assert.deepEqual(await h.page.evaluate(() => window.MV.store.data.files.map((f) => f.id)), [3]);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});
