// The launcher's matching and ranking as tables: app scores (exact, prefix,
// word start, initials, substring, letters in order), usage boosts, the
// suggestions, the morvek's clips/notes/tasks, file categories and scores,
// and the text helpers they rest on.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { openSpotlight, DAY } from './spotlight-env.mjs';

let h;
before(async () => { h = await openSpotlight(); });
const run = (fn, arg) => h.page.evaluate(fn, arg);

test('one query word against one app name scores by how it matches', async () => {
  const cases = [
    // name, query, score
    ['Terminal', 'terminal', 1000],
    ['Terminal', 'TERMINAL', 1000],
    ['Terminal', 'term', 900 - 4],
    ['T' + 'e'.repeat(80), 't', 900 - 60],
    ['Visual Studio Code', 'studio', 700 - 7],
    ['Visual Studio Code', 'code', 700 - 14],
    ['Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Studio', 'studio', 700 - 30],
    ['Visual Studio Code', 'vsc', 640],
    ['Visual Studio Code', 'vs', 640],
    ['Visual Studio Code', 'v', 900 - 17],
    ['Calculadora', 'cula', 480],
    ['Calculadora', 'c', 1000 - 100 - 10],
    ['Chrome', 'chrm', 300 - 12],
    ['Google Chrome', 'chrm', 0],           // the gaps count from the start of the name
    ['Terminal', 'tml', 0],                  // gaps 5 > 3 letters
    ['Libreoffice Writer', 'lbr', 300 - 12], // l, skip i, b, r
    ['Café Player', 'cafe', 900 - 7],
    ['Cafe Player', 'café', 900 - 7],
    ['Net-Tools (beta)', 'beta', 700 - 11],
    ['Net-Tools (beta)', 'ntb', 640],
    ['Terminal', 'x', 0],
    ['Terminal', 'te', 900 - 6],
  ];
  const got = await run((cs) => cs.map(([name, q]) => {
    const app = SP.rank.prepareApp({ name, id: name });
    return SP.rank.scoreApp(app, SP.tokensOf(q));
  }), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
});

test('several words score the mean, and one word that does not match leaves the app out', async () => {
  const got = await run(() => {
    const app = SP.rank.prepareApp({ name: 'Visual Studio Code', id: 'code' });
    return [SP.rank.scoreApp(app, SP.tokensOf('code vis')), SP.rank.scoreApp(app, SP.tokensOf('code xyz')),
      SP.rank.scoreApp(app, SP.tokensOf('   '))];
  });
  assert.deepEqual(got, [(686 + 885) / 2, 0, 0]);
});

test('the usage boost: launches up to 110, recency 50 falling 3 a day', async () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const cases = [
    [null, 0],
    [{ c: 8, t: now }, 110 + 50],
    [{ c: 2, t: now }, 28 + 50],
    [{ c: 8, t: now - 3 * DAY }, 110 + 41],
    [{ c: 1, t: now - 0.5 * DAY }, 14 + 48.5],
    [{ c: 8, t: now - 17 * DAY }, 110 - 0 + 0 + Math.max(0, 50 - 51)],
    [{ c: 30, t: now - 40 * DAY }, 110],
    [{ c: 'x', t: 'y' }, 0],
  ];
  const got = await run(([cs, n]) => cs.map(([e]) => SP.rank.usageBoost(e, n)), [cases, now]);
  assert.deepEqual(got, cases.map((c) => c[1]));
});

test('searchApps ranks base plus boost, keeps five, and shows the app name as given', async () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const apps = ['Terminal', 'Text Editor', 'Teams', 'Tetris', 'Telegram', 'Tex Live', 'Notes'].map((name) => ({ name, id: name + '.desktop' }));
  const got = await run(([list, n, day]) => {
    const apps = SP.rank.prepareApps(list);
    const pick = (q, usage) => SP.rank.searchApps(apps, q, usage, n, {}).map((it) => [it.title, it.score]);
    return {
      plain: pick('te', {}),
      boosted: pick('te', { 'Text Editor.desktop': { c: 8, t: n } })[0],
      old: pick('term', { 'Terminal.desktop': { c: 1, t: n - 30 * day } })[0],
      none: pick('', {}),
      item: SP.rank.searchApps(apps, 'notes', {}, n, {})[0],
    };
  }, [apps, now, DAY]);
  assert.deepEqual(got.plain.map((r) => r[0]), ['Teams', 'Tetris', 'Terminal', 'Telegram', 'Tex Live']);
  assert.deepEqual(got.boosted, ['Text Editor', 900 - 9 + 160]);
  assert.deepEqual(got.old, ['Terminal', 896 + 14]);
  assert.deepEqual(got.none, []);
  assert.equal(got.item.key, 'app:Notes.desktop');
  assert.equal(got.item.type, 'app');
  assert.equal(got.item.kind, 'Aplicativo');
});

test('suggestions: the apps launched from the launcher still listed, latest first, five at most', async () => {
  const got = await run(() => {
    const apps = SP.rank.prepareApps('abcdefg'.split('').map((c) => ({ name: 'App ' + c, id: c })));
    const usage = { a: { c: 1, t: 10 }, b: { c: 9, t: 70 }, gone: { c: 5, t: 99 }, c: { c: 1, t: 50 }, d: { c: 1, t: 40 },
      e: { c: 1, t: 30 }, f: { c: 1, t: 20 }, g: 'junk' };
    return SP.rank.suggestions(apps, usage, {}).map((it) => it.title);
  });
  assert.deepEqual(got, ['App b', 'App c', 'App d', 'App e', 'App f']);
});

test('the morvek data: every word in the text, those starting with the first word first, three per list', async () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const data = {
    clips: [
      { type: 'text', text: 'o relatorio final', ts: 1 },
      { type: 'link', text: 'relatório anual', ts: 2 },
      { type: 'text', text: 'sem nada', ts: 3 },
      { type: 'color', text: 'outro relatorio', ts: 4 },
      { type: 'text', text: 'mais um relatorio', ts: 5 },
    ],
    notes: [
      { title: 'Relatório', text: 'números do trimestre', updated: 7 },
      { title: '', text: 'relatorio   sem\ntítulo', updated: 8 },
    ],
    todos: [{ text: 'Enviar relatorio', date: '2026-12-15', time: '10:00', done: false }],
  };
  const cases = [
    // query, settings, clips keys, notes keys, todos keys
    ['relatorio', {}, ['clip:2', 'clip:1', 'clip:4'], ['note:7', 'note:8'], ['todo:Enviar relatorio2026-12-15']],
    ['RELATÓRIO anual', {}, ['clip:2'], [], []],
    ['r', {}, [], [], []],
    ['relatorio', { spotlight_morvek_data: false }, [], [], []],
    ['   ', {}, [], [], []],
  ];
  const got = await run(([cs, d]) => cs.map(([q, s]) => {
    const r = SP.rank.searchMorvekData(d, q, s);
    return [r.clips.map((i) => i.key), r.notes.map((i) => i.key), r.todos.map((i) => i.key)];
  }), [cases, data, now]);
  assert.deepEqual(got, cases.map((c) => [c[2], c[3], c[4]]));
  const rowsOf = await run((d) => {
    const r = SP.rank.searchMorvekData(d, 'relatorio', {});
    const pick = (i) => ({ title: i.title, sub: i.sub, kind: i.kind });
    return { clip: pick(r.clips[0]), note: pick(r.notes[1]), todo: pick(r.todos[0]) };
  }, data);
  assert.equal(rowsOf.clip.title, 'relatório anual');
  assert.equal(rowsOf.clip.kind, 'Link');
  assert.match(rowsOf.clip.sub, /^Copiado em /);
  assert.deepEqual(rowsOf.note, { title: 'Nota sem título', sub: 'relatorio sem título', kind: 'Nota' });
  assert.deepEqual(rowsOf.todo, { title: 'Enviar relatorio', sub: 'Pendente · 2026-12-15 10:00', kind: 'Tarefa' });
});

test('a note or clip edited in place is matched by its new text, not the one matched before', async () => {
  const got = await run(() => {
    const d = { clips: [{ type: 'text', text: 'orçamento antigo', ts: 1 }], notes: [{ title: 'Viagem', text: 'passagens', updated: 2 }], todos: [] };
    const keys = (q) => { const r = SP.rank.searchMorvekData(d, q, {}); return [...r.clips, ...r.notes].map((i) => i.key); };
    const out = [keys('orcamento'), keys('viagem')];
    d.clips[0].text = 'fatura nova';
    d.notes[0].title = 'Reunião';
    d.notes[0].text = 'pauta';
    out.push(keys('orcamento'), keys('fatura'), keys('viagem'), keys('reuniao pauta'));
    return out;
  });
  assert.deepEqual(got, [['clip:1'], ['note:2'], [], ['clip:1'], [], ['note:2']]);
});

test('file categories from the index kind and the extension', async () => {
  const cases = [
    [{ kind: 'folder', name: 'Projetos' }, 'folder'],
    [{ kind: 'folder', name: 'backup.zip' }, 'file'],
    [{ kind: 'Folder', name: 'pacote.7z' }, 'file'],
    [{ kind: 'picture', name: 'foto' }, 'image'],
    [{ kind: '', name: 'Foto.JPEG' }, 'image'],
    [{ kind: 'music', name: 'a.mp3' }, 'music'],
    [{ kind: 'video', name: 'a.mkv' }, 'video'],
    [{ kind: 'document', name: 'a' }, 'doc'],
    [{ kind: 'email', name: 'a.eml' }, 'doc'],
    [{ kind: 'note', name: 'a.one' }, 'doc'],
    [{ kind: '', name: 'planilha.xlsx' }, 'doc'],
    [{ kind: '', name: 'setup.sh' }, 'file'],
    [{ kind: '', name: '.bashrc' }, 'file'],
  ];
  const got = await run((cs) => cs.map(([hit]) => SP.rank.fileCat(hit)), cases);
  assert.deepEqual(got, cases.map((c) => c[1]));
});

test('file scores: how the name matches, content hits lowest, recency and folders add', async () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const old = now - 400 * DAY;
  const cases = [
    // hit, query, score
    [{ name: 'zephyr report.txt', modified: old }, 'zephyr report', 300],
    [{ name: 'Zéphyr Report.txt', modified: old }, 'zephyr report', 300],
    [{ name: 'zephyr-report.txt', modified: old }, 'zephyr report', 260],
    [{ name: 'quarterly-zephyr-report.txt', modified: old }, 'zephyr report', 220],
    [{ name: 'quarterlyzephyr.txt', modified: old }, 'zephyr', 180],
    [{ name: 'report.txt', modified: old }, 'zephyr report', 100],
    [{ name: 'notes.txt', modified: old, content: true }, 'zephyr', 60],
    [{ name: 'zephyr.txt', modified: now - 2 * DAY }, 'zephyr', 300 + 40],
    [{ name: 'zephyr.txt', modified: now - 30 * DAY }, 'zephyr', 300 + 20],
    [{ name: 'zephyr.txt', modified: now - 200 * DAY }, 'zephyr', 300 + 6],
    [{ name: 'zephyr', kind: 'folder', modified: old }, 'zephyr', 300 + 8],
    [{ name: 'zephyr.txt', modified: 'garbage' }, 'zephyr', 300],
  ];
  const got = await run(([cs, n]) => cs.map(([hit, q]) => SP.rank.scoreFile(hit, SP.tokensOf(q), n)), [cases, now]);
  assert.deepEqual(got, cases.map((c) => c[2]));
});

test('fileItems: sorted by score into three folders, six documents and four images', async () => {
  const now = Date.UTC(2026, 11, 14, 12);
  const hits = [];
  for (let i = 0; i < 5; i++) hits.push({ path: `/h/pasta${i}`, name: `alpha ${i}`, kind: 'folder', modified: now - i * 100 * DAY });
  for (let i = 0; i < 8; i++) hits.push({ path: `/h/doc${i}.txt`, name: `alpha${i}.txt`, kind: 'document', modified: now - i * 100 * DAY });
  for (let i = 0; i < 6; i++) hits.push({ path: `/h/img${i}.png`, name: `img alpha ${i}.png`, kind: 'picture', modified: now });
  hits.push({ path: '/h/arq.zip', name: 'alpha.zip', kind: 'folder', modified: now });
  hits.push({ path: '/h/c.txt', name: 'c.txt', kind: 'document', modified: now, content: true, snippet: 'the word alpha here' });
  const got = await run(([hs, n]) => {
    const r = SP.rank.fileItems(hs, 'alpha', n);
    return {
      folders: r.folders.map((i) => i.path), docs: r.docs.map((i) => i.path), images: r.images.length,
      content: SP.rank.fileItems(hs.slice(-1), 'alpha', n).docs[0],
      zipKind: r.docs[0].kind,
    };
  }, [hits, now]);
  assert.deepEqual(got.folders, ['/h/pasta0', '/h/pasta1', '/h/pasta2']);
  assert.deepEqual(got.docs, ['/h/arq.zip', '/h/doc0.txt', '/h/doc1.txt', '/h/doc2.txt', '/h/doc3.txt', '/h/doc4.txt']);
  assert.equal(got.zipKind, 'Arquivo');
  assert.equal(got.images, 4);
  assert.equal(got.content.kind, 'No conteúdo');
  assert.equal(got.content.sub, 'the word alpha here');
  assert.equal(got.content.key, 'file:/h/c.txt');
});

test('queries that never reach the file index', async () => {
  const cases = [
    ['a', {}, true], ['ab', {}, false], ['  a  ', {}, true], ['12 + 4', {}, true], ['(3,5 x 2) ÷ 4%', {}, true],
    ['12 km', {}, false], ['timer 10 min', {}, true], ['def casa', {}, true], ['timer', {}, false],
    ['relatorio', { spotlight_files: false }, true],
  ];
  const got = await run((cs) => cs.map(([q, s]) => SP.rank.filesSkipped(q, s)), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
});

test('command queries', async () => {
  const cases = [
    ['timer 10', true], ['  Timer   5 min', true], ['alarme 7', true], ['def casa', true], ['dictionary x', true],
    ['timer', false], ['timer   ', false], ['timers 5', false], ['definição casa', false], ['vsc', false],
  ];
  const got = await run((cs) => cs.map(([q]) => SP.isCommandQuery(q)), cases);
  assert.deepEqual(got, cases.map((c) => c[1]));
});

test('text helpers: highlight, snippet, size, path', async () => {
  const got = await run(() => ({
    hl: [
      SP.hl('Café Player', ['cafe']),
      SP.hl('<b>Visual</b> & Code', ['visual', 'code']),
      SP.hl('abcdef', ['abc', 'cde']),
      SP.hl('abcdef', ['ab', 'cd']),
      SP.hl('AÇÃO ação', ['acao']),
      SP.hl('x', ['y']),
    ],
    snip: [
      SP.snippetFor('a'.repeat(100) + ' alvo ' + 'b'.repeat(300), ['alvo']),
      SP.snippetFor('  curto   alvo  ', ['nada', 'alvo']),
      SP.snippetFor('sem nada', ['alvo']),
    ],
    sizePt: [0, 1023, 1024, 1536, 10 * 1024, 5 * 1024 ** 3, 3 * 1024 ** 5].map(SP.fmtSize),
    path: [SP.shortPath('/home/u/Documents/a.txt'), SP.shortPath('C:\\Users\\u\\a.txt'), SP.shortPath('a.txt'),
      SP.shortPath('/' + 'x'.repeat(70) + '/a.txt')],
    date: [SP.fmtDate('nope'), SP.fmtDate(null)],
  }));
  assert.deepEqual(got.hl, [
    '<mark>Café</mark> Player',
    '&lt;b&gt;<mark>Visual</mark>&lt;/b&gt; &amp; <mark>Code</mark>',
    '<mark>abcde</mark>f',
    '<mark>abcd</mark>ef',
    '<mark>AÇÃO</mark> ação',
    'x',
  ]);
  const s0 = got.snip[0];
  assert.ok(s0.startsWith('…') && s0.endsWith('…'), s0);
  assert.equal(s0.length, 152);
  assert.ok(s0.includes('alvo'));
  assert.deepEqual(got.snip.slice(1), ['curto alvo', '']);
  assert.deepEqual(got.sizePt, ['0 B', '1023 B', '1,0 KB', '1,5 KB', '10 KB', '5,0 GB', '3072 TB']);
  assert.deepEqual(got.path, ['/home/u/Documents', 'C:\\Users\\u', 'a.txt', '…' + 'x'.repeat(56)]);
  assert.deepEqual(got.date, ['', '']);
});
