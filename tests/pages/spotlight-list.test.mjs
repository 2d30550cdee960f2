// The launcher page's list: sections and the best result, the web row, the
// file search with its sequence numbers, the selection, the keyboard and the
// mouse, acting on each kind of item, the chip, the timer alert and resets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, reject, until } from './harness.mjs';
import { openSpotlight, show, type, rows, titles, heads, selected, key, pickTitle, morvekData, APPS } from './spotlight-env.mjs';

const NOW = Date.UTC(2026, 11, 14, 15, 0);
const hit = (path, extra = {}) => ({ path, name: path.split('/').pop(), kind: 'document', size: 10, modified: NOW, snippet: '', content: false, ...extra });

// A test source registered in the page, giving answers or commands for one query,
// in place of the page's own calculator and commands.
async function addSource(h, items) {
  await h.page.evaluate((list) => {
    SP.sources.register('answers', () => []);
    SP.sources.register('commands', () => []);
    SP.sources.register('test', (q) => (list[q] || []).map((it) => ({
      ...it,
      run: it.type === 'cmd' ? () => { (window.__ran ||= []).push(it.key); if (it.fails) throw new Error(it.fails); } : undefined,
    })));
  }, items);
}

test('an empty field shows the launch history as suggestions, or nothing at all', async () => {
  const h = await openSpotlight();
  await show(h);
  assert.equal(await h.page.isHidden('#body'), true, 'no history: the body is hidden');
  assert.deepEqual(await rows(h), []);
  await h.close();

  const usage = { 'term.desktop': { c: 2, t: NOW - 5000 }, 'code.desktop': { c: 1, t: NOW - 1000 }, 'gone.desktop': { c: 9, t: NOW } };
  const h2 = await openSpotlight({ storage: { 'spot-usage': JSON.stringify(usage) } });
  await show(h2);
  assert.deepEqual(await rows(h2), [
    { head: 'Sugestões' },
    { title: 'Visual Studio Code', sub: undefined, kind: undefined, sel: true },
    { title: 'Terminal', sub: undefined, kind: undefined, sel: false },
  ]);
  await h2.close();
});

test('sections in order, the best result once, and the web row', async () => {
  const now = Date.now();
  const h = await openSpotlight({
    data: morvekData(now),
    files: (args) => ({ seq: args.seq, hits: [
      hit('/h/Docs/relatorio.txt'), hit('/h/relatorios', { kind: 'folder' }), hit('/h/foto relatorio.png', { kind: 'picture' }),
    ] }),
  });
  await show(h);
  await type(h, 'relatorio');
  await until(async () => (await heads(h)).includes('Pastas'));
  assert.deepEqual(await heads(h), ['Melhor resultado', 'Pastas', 'Imagens', 'Área de transferência', 'Notas', 'Tarefas', 'Web']);
  const t = await titles(h);
  assert.equal(t[0], 'relatorio.txt', 'a document found by name is the best result');
  assert.equal(t.filter((x) => x === 'relatorio.txt').length, 1, 'not repeated in its section');
  assert.equal(t[t.length - 1], 'Pesquisar na web por “relatorio”');

  // An app of at least 480 wins over the document; a weaker one does not.
  await type(h, 'term');
  assert.deepEqual((await rows(h)).slice(0, 2), [{ head: 'Melhor resultado' }, { title: 'Terminal', sub: undefined, kind: 'Aplicativo', sel: true }]);
  await h.close();
});

test('an answer comes first, with no best result and no web row; a command can be the best result', async () => {
  const h = await openSpotlight({ clock: true, apps: [...APPS, { name: 'Timer 10 Pro', id: 'tp' }] });
  await show(h);
  await type(h, '12*3');
  assert.deepEqual(await rows(h), [{ title: '36', sub: '12*3 =', kind: undefined, sel: true }]);
  assert.equal(await h.page.textContent('.row.answer .act'), '↵ Copiar');
  await type(h, 'settings');
  assert.deepEqual(await heads(h), ['Melhor resultado', 'Web']);
  assert.equal(await selected(h), 'Configurações do DevoduZor');
  await type(h, 'timers');
  await until(() => h.callsOf('spotlight_timer_list').length >= 2);
  assert.deepEqual((await rows(h)).slice(0, 2), [{ head: 'Ações' },
    { title: 'Nenhum timer ativo', sub: 'Digite "timer 10 min" ou "alarme 15:30"', kind: undefined, sel: true }]);
  // The hint does nothing when chosen.
  await key(h, 'Enter');
  // A command query lists no apps and asks no files, even when an app would match.
  await h.page.clock.runFor(200);
  const filesBefore = h.callsOf('spotlight_files').length;
  await type(h, 'timer 10');
  assert.deepEqual(await heads(h), ['Melhor resultado', 'Web']);
  assert.equal(await selected(h), 'Iniciar timer de 10 min');
  await type(h, 'def casa');
  assert.deepEqual(await heads(h), ['Melhor resultado', 'Web']);
  assert.equal(await selected(h), 'Definir “casa”');
  await h.page.clock.runFor(300);
  assert.equal(h.callsOf('spotlight_files').length, filesBefore);
  assert.equal(h.callsOf('spotlight_close').length, 0);
  await type(h, 'timer 10');
  await key(h, 'Enter');
  await h.waitForCall('spotlight_close');
  assert.equal(h.callsOf('spotlight_timer_add')[0].label, 'Timer de 10 min');
  await h.close();
});

test('nothing found: the note, or the file-search error when that is why', async () => {
  let fail = false;
  const h = await openSpotlight({
    settings: { spotlight_web: false },
    files: (args) => (fail ? reject('O índice de arquivos não respondeu') : { seq: args.seq, hits: [] }),
  });
  await show(h);
  await type(h, 'zzqx');
  assert.equal(await h.page.textContent('.empty-note'), 'Nada encontrado para “zzqx”');
  fail = true;
  await type(h, 'zzqxw');
  await until(() => h.page.evaluate(() => document.querySelector('.empty-note .en-s')));
  assert.equal(await h.page.textContent('.empty-note'), 'Não foi possível consultar o índice de arquivos.O índice de arquivos não respondeu');
  await h.close();
});

test('an index that could not be written: a line under the file hits says the list may be incomplete and why', async () => {
  for (const [lang, line] of [
    ['pt', 'A lista de arquivos pode estar incompleta: Falta espaço em disco para o índice de arquivos'],
    ['en', 'The file list may be incomplete: There is not enough disk space for the file index'],
    ['es', 'La lista de archivos puede estar incompleta: No hay espacio en disco para el índice de archivos'],
  ]) {
    let full = true;
    const h = await openSpotlight({
      storage: { 'morvek-lang': lang },
      settings: { spotlight_web: false },
      files: (args) => ({
        seq: args.seq,
        hits: [hit('/home/u/zeta-plan.txt')],
        ...(full ? { incomplete: 'Falta espaço em disco para o índice de arquivos' } : {}),
      }),
    });
    await show(h);
    await type(h, 'zeta');
    await until(() => h.page.evaluate(() => !!document.querySelector('#list > .files-note')));
    assert.equal(await h.page.textContent('#list > .files-note'), line, lang);
    assert.ok((await titles(h)).includes('zeta-plan.txt'), 'the hits the index held are still shown');
    full = false;
    await type(h, 'zetap');
    await until(() => h.page.evaluate(() => !document.querySelector('#list > .files-note')));
    assert.ok((await titles(h)).includes('zeta-plan.txt'));
    await h.close();
  }
});

test('file search: asked 110 ms after the last edit with the current seq; late and stale replies are dropped', async () => {
  const replies = [];
  const h = await openSpotlight({
    clock: true,
    settings: { spotlight_web: false },
    files: (args) => { const d = deferred(); replies.push({ args, d }); return d.promise; },
  });
  await show(h);
  await type(h, 'zep');
  await type(h, 'zeph');
  await h.page.clock.runFor(109);
  assert.equal(replies.length, 0);
  await h.page.clock.runFor(2);
  await until(() => replies.length === 1);
  assert.equal(replies[0].args.query, 'zeph');
  const first = replies[0];
  await type(h, 'zephy');
  await h.page.clock.runFor(120);
  await until(() => replies.length === 2);
  first.d.resolve({ seq: first.args.seq, hits: [hit('/h/zeph-old.txt')] });
  replies[1].d.resolve({ seq: replies[1].args.seq, hits: [], stale: true });
  await h.waitForAnswer('spotlight_files', { count: 2 });
  await h.page.clock.runFor(1);
  await h.page.evaluate(() => 0);
  assert.deepEqual(await titles(h), [], 'an old seq and a stale reply change nothing');
  await type(h, 'zephyr');
  await h.page.clock.runFor(120);
  await until(() => replies.length === 3);
  replies[2].d.resolve({ seq: replies[2].args.seq, hits: [hit('/h/zephyr.txt')] });
  await until(async () => (await titles(h)).includes('zephyr.txt'));
  // Arithmetic starts no search and clears the hits: only its answer is left.
  await type(h, '12 + 4');
  await h.page.clock.runFor(200);
  assert.equal(replies.length, 3);
  assert.deepEqual(await titles(h), ['16']);
  await h.close();
});

test('the selection: arrows and Tab wrap; after navigating, late files keep it; an edit selects the first again', async () => {
  let answer = null;
  const h = await openSpotlight({
    clock: true,
    files: (args) => { answer = deferred(); const d = answer; return d.promise.then((hits) => ({ seq: args.seq, hits })); },
  });
  await show(h);
  await type(h, 'te');
  // Terminal, Text Editor, Teams <b>x</b>, Notes... then the web row.
  const all = await titles(h);
  assert.equal(await selected(h), all[0]);
  await key(h, 'ArrowUp');
  assert.equal(await selected(h), all[all.length - 1], 'up from the first wraps to the last');
  await key(h, 'ArrowDown');
  await key(h, 'ArrowDown');
  assert.equal(await selected(h), all[1]);
  await key(h, 'Tab');
  assert.equal(await selected(h), all[2]);
  await key(h, 'Shift+Tab');
  await key(h, 'Control+p');
  assert.equal(await selected(h), all[0]);
  await key(h, 'Control+n');
  assert.equal(await selected(h), all[1]);
  await h.page.clock.runFor(120);
  await until(() => answer);
  answer.resolve([hit('/h/te.txt'), hit('/h/tempo', { kind: 'folder' })]);
  await until(async () => (await titles(h)).includes('te.txt'));
  assert.equal(await selected(h), all[1], 'files arriving later leave the selection where it was');
  await type(h, 'ter');
  assert.equal((await rows(h)).find((r) => r.sel).title, (await titles(h))[0]);
  await h.close();
});

test('acting on each kind sends the right command and closes; Ctrl gives the alternative', async () => {
  const now = Date.now();
  const h = await openSpotlight({
    data: morvekData(now),
    files: (args) => ({ seq: args.seq, hits: /zephyr/.test(args.query) ? [hit('/h/zephyr report.txt')] : [] }),
  });
  await show(h);
  const act = async (q, pick, keys = 'Enter') => {
    await type(h, q);
    if (pick) await until(async () => (await titles(h)).includes(pick));
    if (pick) await pickTitle(h, pick);
    const before = h.callsOf('spotlight_close').length;
    await key(h, keys);
    await h.waitForCall('spotlight_close', { count: before + 1 });
    const ACTIONS = ['launch_app', 'open_path', 'reveal_path', 'copy_clip', 'open_url'];
    return h.calls.filter((c) => ACTIONS.includes(c.name)).slice(-1)[0];
  };
  assert.deepEqual(await act('term', 'Terminal'), { name: 'launch_app', args: { id: 'term.desktop' } });
  const usage = await h.page.evaluate(() => JSON.parse(localStorage.getItem('spot-usage')));
  assert.equal(usage['term.desktop'].c, 1);
  assert.deepEqual(await act('zephyr', 'zephyr report.txt'), { name: 'open_path', args: { path: '/h/zephyr report.txt' } });
  assert.deepEqual(await act('zephyr', 'zephyr report.txt', 'Control+Enter'), { name: 'reveal_path', args: { path: '/h/zephyr report.txt' } });
  assert.deepEqual(await act('example', 'https://example.org/relatorio'), { name: 'copy_clip', args: { content: 'https://example.org/relatorio' } });
  assert.deepEqual(await act('example', 'https://example.org/relatorio', 'Control+Enter'), { name: 'open_url', args: { url: 'https://example.org/relatorio' } });
  assert.deepEqual(await act('leite', 'Compras'), { name: 'copy_clip', args: { content: 'Compras\nleite, pão e café para a semana' } });
  assert.deepEqual(await act('trimestral', 'Nota sem título'), { name: 'copy_clip', args: { content: 'relatorio trimestral: revisar números' } });
  assert.deepEqual(await act('enviar', 'Enviar relatorio'), { name: 'copy_clip', args: { content: 'Enviar relatorio' } });
  const web = await act('  a b&c  ', 'Pesquisar na web por “a b&c”');
  assert.equal(web.name, 'open_url');
  const u = new URL(web.args.url);
  assert.equal(u.pathname, '/search');
  assert.equal(u.searchParams.get('q'), 'a b&c');
  assert.equal(u.protocol, 'https:');
  // Ctrl+2 acts on the second item.
  assert.deepEqual(await act('te', null, 'Control+2'), { name: 'launch_app', args: { id: (await h.page.evaluate(() => SP.S.items[1].id)) } });
  await h.close();
});

test('an answer is copied, says so, and the launcher closes 380 ms later; a pending one does nothing', async () => {
  const h = await openSpotlight({ clock: true });
  await addSource(h, {
    'zz': [{ type: 'answer', key: 'zz', icon: 'calc', title: '1.234,5', sub: 'zz =', copy: '1234,5' }],
    'zz pending': [{ type: 'answer', key: 'zzp', icon: 'convert', title: 'Buscando a cotação…', sub: '1 USD → BRL', pending: true }],
  });
  await show(h);
  await type(h, 'zz pending');
  assert.equal(await h.page.$('.row.answer.pending .act'), null);
  await key(h, 'Enter');
  await type(h, 'zz');
  await key(h, 'Enter');
  await h.waitForCall('copy_clip');
  assert.deepEqual(h.callsOf('copy_clip'), [{ content: '1234,5' }]);
  await until(async () => (await h.page.textContent('.row.answer .act')) === 'Copiado ✓');
  await h.page.clock.runFor(379);
  assert.equal(h.callsOf('spotlight_close').length, 0);
  await h.page.clock.runFor(2);
  await h.waitForCall('spotlight_close');
  await h.close();
});

test('a failed action shows its text in the chip, cut to 60, gone 2.6 s later; the launcher stays open', async () => {
  const h = await openSpotlight({ clock: true, invoke: { launch_app: reject('O aplicativo não abriu: ' + 'x'.repeat(80)) } });
  await addSource(h, { 'zz falha': [{ type: 'cmd', key: 'f', icon: 'gear', title: 'Falha', fails: 'Limite de 20 timers ativos' }] });
  await show(h);
  await type(h, 'term');
  await key(h, 'Enter');
  await until(async () => (await h.page.textContent('#chip')).length > 0);
  const chip = await h.page.textContent('#chip');
  assert.equal(chip, ('O aplicativo não abriu: ' + 'x'.repeat(80)).slice(0, 60));
  await h.page.clock.runFor(2599);
  assert.equal(await h.page.isVisible('#chip'), true);
  await h.page.clock.runFor(2);
  assert.equal(await h.page.isVisible('#chip'), false);
  await type(h, 'zz falha');
  await key(h, 'Enter');
  assert.equal(await h.page.textContent('#chip'), 'Limite de 20 timers ativos');
  assert.equal(h.callsOf('spotlight_close').length, 0);
  await h.close();
});

test('names, clips and notes are shown as text, never as markup', async () => {
  const now = Date.now();
  const h = await openSpotlight({
    data: morvekData(now),
    files: (args) => ({ seq: args.seq, hits: [hit('/h/<img src=x onerror="window.__pwned=2">relatorio.txt')] }),
  });
  await show(h);
  await type(h, 'teams');
  assert.equal((await titles(h))[0], 'Teams <b>x</b>');
  await type(h, 'relatorio');
  await until(async () => (await titles(h)).some((t) => t.startsWith('<img')));
  assert.ok((await titles(h)).includes('texto <img src=x onerror="window.__pwned=1"> relatorio'));
  // Select each row so the preview draws it too.
  const n = (await titles(h)).length;
  for (let i = 0; i < n; i++) await key(h, 'ArrowDown');
  assert.equal(await h.page.$$eval('#list img, #list b, #preview img:not(.pv-img), #preview b', (els) => els.length), 0);
  assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('Escape leaves the large preview, then clears the text, then closes', async () => {
  const h = await openSpotlight({ files: (args) => ({ seq: args.seq, hits: [hit('/h/zephyr.txt')] }) });
  await show(h);
  await type(h, 'zephyr');
  await until(async () => (await titles(h)).includes('zephyr.txt'));
  await key(h, 'Control+y');
  assert.equal(await h.page.evaluate(() => document.getElementById('panel').classList.contains('big')), true);
  await key(h, 'Escape');
  assert.equal(await h.page.evaluate(() => document.getElementById('panel').classList.contains('big')), false);
  assert.equal(await h.page.inputValue('#q'), 'zephyr');
  await key(h, 'Escape');
  assert.equal(await h.page.inputValue('#q'), '');
  assert.equal(h.callsOf('spotlight_close').length, 0);
  await key(h, 'Escape');
  await h.waitForCall('spotlight_close');
  await h.close();
});

test('the mouse: hovering selects, a click acts, a press on the margin closes', async () => {
  const h = await openSpotlight();
  await show(h);
  await type(h, 'te');
  const second = (await titles(h))[1];
  await h.page.hover('#list .row >> nth=1');
  assert.equal(await selected(h), second);
  assert.equal(await h.page.evaluate(() => SP.S.navigated), true);
  await h.page.click('#list .row >> nth=1', { modifiers: [] });
  await h.waitForCall('launch_app');
  await h.waitForCall('spotlight_close');
  const closes = h.callsOf('spotlight_close').length;
  await h.page.mouse.click(20, 700);
  await h.waitForCall('spotlight_close', { count: closes + 1 });
  const n = h.callsOf('spotlight_close').length;
  await h.page.mouse.click(400, 100); // on the panel
  await h.page.mouse.click(20, 700);
  await h.waitForCall('spotlight_close', { count: n + 1 });
  assert.equal(h.callsOf('spotlight_close').length, n + 1, 'only the press on the margin closed');
  await h.close();
});

test('a timer alert: the label and the time, keys other than Enter/Escape/Space do nothing, the margin does not close', async () => {
  const h = await openSpotlight({ clock: true });
  await show(h);
  await type(h, 'te');
  await h.emit('spotlight_timer_done', { label: 'Chá <b>verde</b>' });
  assert.equal(await h.page.isVisible('#alertbox'), true);
  assert.equal(await h.page.isHidden('#body'), true);
  assert.equal(await h.page.isHidden('#foot'), true);
  assert.equal(await h.page.textContent('#al-label'), 'Chá <b>verde</b>');
  assert.match(await h.page.textContent('#al-when'), /^Terminou agora · \d\d:\d\d$/);
  assert.equal(await h.page.inputValue('#q'), '');
  await h.page.mouse.click(10, 10);
  await key(h, 'a');
  await key(h, 'ArrowDown');
  assert.equal(h.callsOf('spotlight_close').length, 0);
  assert.equal(await h.page.inputValue('#q'), '');
  // The field lost the focus with the alert: the key reaches the page anyway.
  await h.page.evaluate(() => document.getElementById('q').blur());
  await h.page.keyboard.press('Space');
  await h.waitForCall('spotlight_close');
  assert.equal(await h.page.isHidden('#alertbox'), true);

  await h.emit('spotlight_timer_done', { label: '' });
  assert.equal(await h.page.textContent('#al-label'), 'Timer');
  await h.page.click('#al-dismiss');
  await h.waitForCall('spotlight_close', { count: 2 });
  await h.close();
});

test('hiding resets the page; showing warms the index once, reads the data and the timers', async () => {
  const h = await openSpotlight({ clock: true, invoke: { spotlight_warm: reject('no worker') } });
  await show(h);
  assert.equal(h.callsOf('spotlight_warm').length, 1);
  await h.script({ spotlight_warm: null });
  await show(h);
  assert.equal(h.callsOf('spotlight_warm').length, 2, 'a failed warm-up may be tried again');
  await show(h);
  await h.page.clock.runFor(7000);
  assert.equal(h.callsOf('spotlight_warm').length, 2, 'warmed once');
  assert.ok(h.callsOf('spotlight_timer_list').length >= 3);
  await type(h, 'term');
  await h.emit('spotlight_hidden');
  assert.equal(await h.page.inputValue('#q'), '');
  assert.deepEqual(await rows(h), []);
  assert.equal(await h.page.isHidden('#body'), true);
  await h.close();
});

test('a window shown before its page listened acts on the show once the page is ready', async () => {
  const h = await openSpotlight({ visible: true });
  await h.waitForCall('spotlight_data');
  assert.equal(await h.page.evaluate(() => document.activeElement && document.activeElement.id), 'q');
  await h.close();
});

test('the list height follows the screen', async () => {
  const h = await openSpotlight();
  const got = await h.page.evaluate(() => [document.getElementById('list').style.maxHeight, screen.availHeight]);
  assert.equal(got[0], Math.max(220, Math.min(470, Math.round(0.78 * got[1]) - 152)) + 'px');
  await h.close();
});

test('app icons are asked for the rows shown, twelve at most at a time, and drawn', async () => {
  const many = Array.from({ length: 20 }, (_, i) => ({ name: `Tool ${i}`, id: `t${i}` }));
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const h = await openSpotlight({ apps: many, invoke: { get_app_icons: (args) => args.ids.map((id) => (id === 't1' ? PNG : id === 't2' ? '"><x' : null)) } });
  await show(h);
  await type(h, 'tool');
  await h.waitForCall('get_app_icons');
  const asked = h.callsOf('get_app_icons')[0].ids;
  assert.ok(asked.length >= 1 && asked.length <= 12, JSON.stringify(asked));
  await until(() => h.page.$('#list .row .ic img'));
  assert.equal(await h.page.$$eval('#list .row .ic img', (els) => els.length), 1);
  await h.close();
});

test('rows kept between keystrokes show what a list drawn afresh shows', async () => {
  const now = Date.now();
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const icons = deferred();
  const h = await openSpotlight({
    data: morvekData(now),
    storage: { 'spot-usage': JSON.stringify({ 'term.desktop': { c: 2, t: now - 5000 } }) },
    invoke: { get_app_icons: (args) => icons.promise.then(() => args.ids.map((id) => (id === 'text.desktop' ? PNG : null))) },
    files: (args) => ({ seq: args.seq, hits: args.query.startsWith('rel') ? [hit('/h/Docs/relatorio.txt'), hit('/h/relatorios', { kind: 'folder' })] : [] }),
  });
  await show(h);
  // The list as the user gets it, then the same state drawn from nothing.
  const compare = async (what) => {
    const [kept, fresh] = await h.page.evaluate(() => {
      const list = document.getElementById('list');
      const kept = list.innerHTML;
      SP.forgetRows();
      SP.render();
      return [kept, list.innerHTML];
    });
    assert.equal(kept, fresh, what);
  };
  const steps = [
    ['t', () => type(h, 't')],
    ['te', () => type(h, 'te')],
    ['tex', () => type(h, 'tex')],
    ['the icons arrive', async () => { icons.resolve(); await until(() => h.page.$('#list .row .ic img')); }],
    ['te again', () => type(h, 'te')],
    ['down', () => key(h, 'ArrowDown')],
    ['down', () => key(h, 'ArrowDown')],
    ['ter', () => type(h, 'ter')],
    ['r', () => type(h, 'r')],
    ['rel', () => type(h, 'rel')],
    ['files arrive', () => until(async () => (await heads(h)).includes('Pastas'))],
    ['relatorio', () => type(h, 'relatorio')],
    ['cafe', () => type(h, 'cafe')],
    ['café', () => type(h, 'café')],
    ['2+3', () => type(h, '2+3')],
    ['nothing found', () => type(h, 'zzqqxx')],
    ['empty', () => type(h, '')],
    ['<b>', () => type(h, '<b>')],
  ];
  for (const [what, act] of steps) {
    await act();
    await compare(what);
  }
  // An unchanged row between keystrokes is the same element.
  await type(h, 'Termin');
  await h.page.evaluate(() => { document.querySelector('#list .row').dataset.mark = 'kept'; });
  await type(h, 'Termina');
  assert.equal(await h.page.$eval('#list .row', (el) => el.dataset.mark), 'kept');
  assert.equal((await titles(h))[0], 'Terminal');
  assert.equal(await h.page.$eval('#list .row .t mark', (el) => el.textContent), 'Termina');
  await h.close();
});

test('a file answer is merged into the list shown: the other sources are not asked again, shown rows stay', async () => {
  const now = Date.now();
  let answer = null;
  const h = await openSpotlight({
    clock: true,
    data: morvekData(now),
    files: (args) => { answer = deferred(); const d = answer; return d.promise.then((hits) => ({ seq: args.seq, hits })); },
  });
  await show(h);
  await h.page.evaluate(() => {
    const count = (obj, name) => {
      const f = obj[name];
      obj[name] = function () { window.__ranked = (window.__ranked || 0) + 1; return f.apply(this, arguments); };
    };
    count(SP.rank, 'searchApps');
    count(SP.rank, 'searchMorvekData');
  });
  await type(h, 'relatorio');
  const before = await titles(h);
  assert.ok(before.includes('Enviar relatorio'), JSON.stringify(before));
  await h.page.evaluate(() => {
    window.__ranked = 0;
    document.querySelectorAll('#list .row').forEach((el) => { el.dataset.mark = 'shown'; });
  });
  await h.page.clock.runFor(120);
  await until(() => answer);
  answer.resolve([hit('/h/Docs/relatorio-anual.txt'), hit('/h/relatorios', { kind: 'folder' })]);
  await until(async () => (await heads(h)).includes('Pastas'));
  assert.equal(await h.page.evaluate(() => window.__ranked), 0, 'apps, notes and clips are not ranked again for the same query');
  const kept = await h.page.evaluate(() => [...document.querySelectorAll('#list .row')]
    .filter((el) => el.dataset.mark === 'shown').map((el) => el.querySelector('.t, .big').textContent));
  assert.deepEqual(kept.sort(), [...before].sort(), 'the rows already shown are the same elements');
  // The merged list is the one a full build draws from nothing.
  const [merged, full] = await h.page.evaluate(() => {
    const list = document.getElementById('list');
    const m = list.innerHTML.replace(/ data-mark="shown"/g, '');
    SP.build();
    SP.forgetRows();
    SP.render();
    return [m, list.innerHTML];
  });
  assert.equal(merged, full);
  // The next keystroke ranks everything again.
  await type(h, 'relatorio t');
  assert.ok(await h.page.evaluate(() => window.__ranked) >= 2);
  await h.close();
});

test('the footer follows the selected item, the navigation and the language', async () => {
  const now = Date.now();
  const h = await openSpotlight({
    data: morvekData(now),
    settings: { spotlight_web: false },
    files: (args) => ({ seq: args.seq, hits: args.query.startsWith('zeph') ? [hit('/h/zephyr.txt')] : [] }),
  });
  await show(h);
  const foot = () => h.page.evaluate(() => {
    const f = document.getElementById('foot');
    return f.hidden ? null : [...f.querySelectorAll('.fk')].map((k) => k.textContent).join(' | ');
  });
  const steps = [
    // what is done, the footer after it
    ['an app', () => type(h, 'term'), '↵Abrir | EscFechar'],
    ['the same app, one more letter', () => type(h, 'termi'), '↵Abrir | EscFechar'],
    ['a link clip', async () => { await type(h, 'example'); await pickTitle(h, 'https://example.org/relatorio'); },
      '↵Copiar | Ctrl ↵Abrir link | EscFechar'],
    ['a file', async () => { await type(h, 'zephyr'); await until(async () => (await titles(h)).includes('zephyr.txt')); },
      '↵Abrir | Ctrl ↵Mostrar na pasta | ↑↓navegar · Espaço = prévia | EscFechar'],
    ['the file, navigated', () => pickTitle(h, 'zephyr.txt'), '↵Abrir | Ctrl ↵Mostrar na pasta | EspaçoPrévia grande | EscFechar'],
    ['in English', () => h.page.evaluate(() => window.I18n.use('en')), '↵Open | Ctrl ↵Show in folder | SpaceLarge preview | EscClose'],
    // The old file hits stay until the new query's answer.
    ['nothing found', async () => { await type(h, 'zzqqxx'); await until(async () => (await titles(h)).length === 0); }, null],
    ['an app again', () => type(h, 'term'), '↵Open | EscClose'],
  ];
  for (const [what, act, want] of steps) {
    await act();
    assert.equal(await foot(), want, what);
  }
  await h.close();
});
