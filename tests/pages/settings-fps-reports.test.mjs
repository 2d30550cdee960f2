import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, until } from './harness.mjs';

const T0 = Date.UTC(2026, 11, 14, 13, 5, 0);

// A report as the native side answers it.
function report(i, over = {}) {
  const startedAt = T0 - 3600000 + i * 60000;
  return {
    id: `${startedAt}-${100 + i}`, game: `game${i}`, startedAt, endedAt: startedAt + 30000, seconds: 30,
    fps: 60.4, low1: 48.6, low01: 30.2, stutters: 0, maxGpuTemp: 70.4, outcome: 'normal', exitCode: 0,
    diagnosis: null, category: null, ...over,
  };
}
// Newest end first, as fps_sessions answers.
const newestFirst = (list) => [...list].sort((a, b) => b.endedAt - a.endedAt);

async function open(sessions, opts = {}) {
  const h = await openPage('settings.html', {
    invoke: {
      get_settings: { theme: 'dark', fps_mode: true }, set_setting: null, hide: null, start_drag: null,
      take_settings_tab: opts.tab || null, fps_sessions: sessions, ...(opts.invoke || {}),
    },
    storage: { 'morvek-lang': opts.lang || 'pt', ...(opts.storage || {}) },
  });
  await h.waitForCall('get_settings');
  return h;
}

async function showReports(h) {
  const before = h.callsOf('fps_sessions').length;
  await h.page.click('#tab-fps-reports');
  await h.waitForCall('fps_sessions', { count: before + 1 });
  await settle(h);
}

// Lets the page take the answer of its last call.
const settle = (h) => h.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));

const listed = (h) => h.page.evaluate(() => ({
  rows: [...document.querySelectorAll('#fps-reports-list > *')].map((r) => r.matches('button')
    ? { title: r.querySelector('.row-title').textContent, desc: r.querySelector('.row-desc').textContent }
    : { empty: r.textContent }),
  page: document.getElementById('fps-reports-page').textContent,
  prev: document.getElementById('fps-reports-prev').disabled,
  next: document.getElementById('fps-reports-next').disabled,
}));

const when = (ms) => new Date(ms).toLocaleString('pt-BR', { dateStyle: 'short', timeStyle: 'short' });

test('no reports: one empty row, page 1 of 1, both buttons disabled', async () => {
  for (const answer of [[], reject('poisoned lock: another task failed inside'), { not: 'a list' }, 'x']) {
    const h = await open(answer);
    await showReports(h);
    assert.deepEqual(await listed(h), { rows: [{ empty: 'Nenhum relatório neste filtro.' }], page: 'Página 1 de 1', prev: true, next: true });
    assert.deepEqual(await h.errors(), []);
    await h.close();
  }
});

test('rows tell the game, how it ended, when, its frame rate, length and code', async () => {
  const reports = [
    report(1, { outcome: 'unexpected', stutters: 4, exitCode: 3221225477, category: 'instability', diagnosis: 'O processo terminou por uma violação de acesso.' }),
    report(2, { stutters: 2, fps: 143.5, seconds: 61 }),
    report(3, { outcome: 'detached', exitCode: null, fps: null, game: '' }),
    report(4, { outcome: 'unknown', exitCode: null, seconds: undefined, endedAt: undefined }),
  ];
  const h = await open(reports);
  await showReports(h);
  const v = await listed(h);
  assert.deepEqual(v.rows, [
    { title: 'game1 · Encerramento inesperado', desc: `${when(reports[0].endedAt)} · 60 FPS · 30s · Código 0xC0000005` },
    { title: 'game2 · Travadas detectadas', desc: `${when(reports[1].endedAt)} · 144 FPS · 61s · Código 0x00000000` },
    { title: 'Jogo', desc: `${when(reports[2].endedAt)} · — FPS · 30s · Código Não disponível` },
    { title: 'game4', desc: '— · 60 FPS · 0s · Código Não disponível' },
  ]);
  assert.equal(v.page, 'Página 1 de 1');
  await h.close();
});

test('seventeen reports make three pages of eight', async () => {
  const all = newestFirst(Array.from({ length: 17 }, (_, i) => report(i)));
  const h = await open(all);
  await showReports(h);
  let v = await listed(h);
  assert.equal(v.rows.length, 8);
  assert.equal(v.rows[0].title, 'game16');
  assert.deepEqual([v.page, v.prev, v.next], ['Página 1 de 3', true, false]);
  await h.page.click('#fps-reports-next');
  v = await listed(h);
  assert.equal(v.rows[0].title, 'game8');
  assert.deepEqual([v.page, v.prev, v.next], ['Página 2 de 3', false, false]);
  await h.page.click('#fps-reports-next');
  v = await listed(h);
  assert.deepEqual(v.rows.map((r) => r.title), ['game0']);
  assert.deepEqual([v.page, v.prev, v.next], ['Página 3 de 3', false, true]);
  await h.page.click('#fps-reports-prev');
  assert.equal((await listed(h)).page, 'Página 2 de 3');
  await h.close();
});

test('the filter keeps the reports that match and goes back to the first page', async () => {
  const all = newestFirst([
    ...Array.from({ length: 17 }, (_, i) => report(i)),
    report(20, { outcome: 'unexpected', exitCode: 1 }),
    report(21, { outcome: 'detached', exitCode: null, stutters: 3 }),
    report(22, { outcome: 'unknown', exitCode: null }),
    report(23, { outcome: 'normal', stutters: '5' }),
  ]);
  const h = await open(all);
  await showReports(h);
  await h.page.click('#fps-reports-next');
  await h.page.click('#fps-reports-next');
  assert.equal((await listed(h)).page, 'Página 3 de 3');
  const cases = [
    ['unexpected', ['game20 · Encerramento inesperado']],
    ['detached', ['game21 · Travadas detectadas']],
    ['unknown', ['game22']],
    ['stutter', ['game23 · Travadas detectadas', 'game21 · Travadas detectadas']],
  ];
  for (const [value, titles] of cases) {
    await h.page.selectOption('#fps-report-filter', value);
    const v = await listed(h);
    assert.deepEqual(v.rows.map((r) => r.title), titles, value);
    assert.equal(v.page, 'Página 1 de 1', value);
  }
  await h.page.selectOption('#fps-report-filter', 'normal');
  assert.equal((await listed(h)).page, 'Página 1 de 3');
  await h.page.selectOption('#fps-report-filter', 'all');
  assert.equal((await listed(h)).page, 'Página 1 de 3');
  assert.equal((await listed(h)).rows.length, 8);
  await h.close();
});

const sheet = (h) => h.page.evaluate(() => {
  const m = document.getElementById('fps-report-modal');
  return {
    open: !m.hidden,
    title: m.querySelector('.sheet-title').textContent,
    parts: [...document.getElementById('fps-report-detail').children].map((c) => `${c.tagName}: ${c.textContent}`),
  };
});

test('a report opens in the detail sheet, which closes like every sheet', async () => {
  const reports = [
    report(1, { outcome: 'unexpected', stutters: 4, exitCode: 3221225477, category: 'instability', diagnosis: 'O processo terminou por uma violação de acesso.', low01: null }),
    report(2, { outcome: 'detached', exitCode: null, maxGpuTemp: null, game: '' }),
    report(3, { outcome: 'unknown', exitCode: null, diagnosis: '', stutters: undefined, seconds: null }),
    report(4, { exitCode: 0, maxGpuTemp: 0 }),
  ];
  const h = await open(reports);
  await showReports(h);
  const expected = [
    ['H3: game1', 'P: O jogo foi encerrado inesperadamente.', 'H3: Leitura do sistema',
      'P: O processo terminou por uma violação de acesso.', 'H3: Detalhes reais',
      'P: Código de saída: 0xC0000005\nÚltimo FPS: 60 · 1% low: 49 · 0,1% low: —\nTravadas detectadas: 4\nDuração monitorada: 30s\nMáxima da GPU: 70°C'],
    ['H3: Jogo', 'P: A sessão foi encerrada porque o jogo perdeu o primeiro plano.', 'H3: Detalhes reais',
      'P: Código de saída: Não disponível\nÚltimo FPS: 60 · 1% low: 49 · 0,1% low: 30\nTravadas detectadas: 0\nDuração monitorada: 30s'],
    ['H3: game3', 'P: O processo terminou, mas o sistema não disponibilizou um código de saída.', 'H3: Detalhes reais',
      'P: Código de saída: Não disponível\nÚltimo FPS: 60 · 1% low: 49 · 0,1% low: 30\nTravadas detectadas: 0\nDuração monitorada: 0s\nMáxima da GPU: 70°C'],
    ['H3: game4', 'P: O jogo foi encerrado normalmente.', 'H3: Detalhes reais',
      'P: Código de saída: 0x00000000\nÚltimo FPS: 60 · 1% low: 49 · 0,1% low: 30\nTravadas detectadas: 0\nDuração monitorada: 30s\nMáxima da GPU: 0°C'],
  ];
  for (let i = 0; i < expected.length; i++) {
    await h.page.click(`#fps-reports-list > button:nth-child(${i + 1})`);
    const s = await sheet(h);
    assert.equal(s.open, true);
    assert.equal(s.title, 'Autópsia de sessão');
    assert.deepEqual(s.parts, expected[i]);
    // the lines stand on lines of their own
    const height = await h.page.evaluate(() => document.querySelector('.fps-report-lines').getClientRects()[0].height);
    assert.ok(height > 50, `line feeds kept (${height})`);
    if (i % 2) await h.page.keyboard.press('Escape');
    else await h.page.click('#fps-report-modal [data-close]');
    assert.equal((await sheet(h)).open, false);
    assert.equal(await h.page.evaluate(() => document.getElementById('content').inert), false);
  }
  // Escape closed the sheet, never the window
  assert.equal(h.callsOf('hide').length, 0);
  await h.close();
});

test('a new report reloads the list and keeps the page when it can', async () => {
  let answer = newestFirst(Array.from({ length: 17 }, (_, i) => report(i)));
  const h = await open(() => answer);
  await showReports(h);
  await h.page.click('#fps-reports-next');
  answer = newestFirst([...answer, report(30, { game: 'fresh' })]);
  await h.emit('fps_session_report', answer[0]);
  await until(async () => (await listed(h)).rows[0].title === 'game9');
  assert.equal((await listed(h)).page, 'Página 2 de 3');
  await h.page.click('#fps-reports-next');
  answer = answer.slice(0, 10);
  await h.emit('fps_session_report', answer[0]);
  await until(async () => (await listed(h)).page === 'Página 2 de 2');
  assert.equal((await listed(h)).rows.length, 2);
  await h.close();
});

test('only the latest load paints the list', async () => {
  const slow = deferred();
  const replies = [() => slow.promise, () => [report(2, { game: 'latest' })]];
  let n = 0;
  const h = await open(() => replies[Math.min(n++, 1)]());
  await h.page.click('#tab-fps-reports');
  await h.waitForCall('fps_sessions');
  await h.emit('fps_session_report', {});
  await until(async () => (await listed(h)).rows[0].title === 'latest');
  slow.resolve([report(1, { game: 'stale' })]);
  await settle(h);
  assert.deepEqual((await listed(h)).rows.map((r) => r.title), ['latest']);
  await h.close();
});

test('the list loads when the page opens on the tab or is sent to it', async () => {
  const h = await open([report(1)], { storage: { 'settings-tab': 'fps-reports' } });
  await h.waitForCall('fps_sessions');
  await until(async () => (await listed(h)).rows[0].title === 'game1');
  await h.close();

  const g = await open([report(2)]);
  assert.equal(g.callsOf('fps_sessions').length, 0, 'nothing read while the tab is out of sight');
  await g.emit('settings_tab', 'fps-reports');
  await g.waitForCall('fps_sessions');
  await until(async () => (await listed(g)).rows[0].title === 'game2');
  await g.close();
});

test('bad entries render with their fallbacks and never break the page', async () => {
  const h = await open([null, 5, [1], {}, report(1, { fps: '60', exitCode: -1, stutters: 'lots', seconds: 'x', endedAt: 'now' })]);
  await showReports(h);
  assert.deepEqual((await listed(h)).rows, [
    { title: 'Jogo', desc: '— · — FPS · 0s · Código Não disponível' },
    { title: 'game1', desc: '— · — FPS · 0s · Código Não disponível' },
  ]);
  await h.page.click('#fps-reports-list > button:nth-child(1)');
  assert.deepEqual((await sheet(h)).parts.slice(0, 2), ['H3: Jogo', 'P: O processo terminou, mas o sistema não disponibilizou um código de saída.']);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('the section follows the interface language, the texts built from reports too', async () => {
  const h = await open([report(1, { outcome: 'unexpected', exitCode: 1 })], { lang: 'en' });
  await showReports(h);
  const texts = await h.page.evaluate(() => ({
    filter: document.getElementById('fps-report-filter-title').textContent,
    options: [...document.querySelectorAll('#fps-report-filter option')].map((o) => o.textContent),
    prev: document.getElementById('fps-reports-prev').textContent,
    next: document.getElementById('fps-reports-next').textContent,
    sheet: document.getElementById('fps-report-title').textContent,
  }));
  assert.deepEqual(texts, {
    filter: 'Filter reports',
    options: ['All', 'Unexpected exits', 'Normal exits', 'Interrupted sessions', 'Code not available', 'With stutters'],
    prev: 'Previous', next: 'Next', sheet: 'Session autopsy',
  });
  const v = await listed(h);
  assert.equal(v.rows[0].title, 'game1 · Unexpected exit');
  assert.match(v.rows[0].desc, / · Code 0x00000001$/);
  assert.equal(v.page, 'Page 1 of 1');
  await h.close();
});
