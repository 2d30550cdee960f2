// Dictionary lookups on the launcher page, with the dictionary service's
// editions answered for the native side's web_get: each interface language, fallbacks, failures and a
// hostile answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSpotlight, show, type, key } from './spotlight-env.mjs';
import { answer, unreachable, until } from './harness.mjs';

const PT = 'dictionary_pt';
const ES = 'dictionary_es';
const EN = 'dictionary_en';

const extract = (text) => answer({ batchcomplete: '', query: { pages: { 123: { pageid: 123, title: 'x', extract: text } } } });
const missing = answer({ query: { pages: { '-1': { title: 'x', missing: '' } } } });
const notFound = answer({ type: 'not_found' }, 404);
const rest = (defs, lang = 'en') => answer({ [lang]: [{ partOfSpeech: 'Noun', language: 'English', definitions: defs.map((definition) => ({ definition })) }] });

const PT_CASA = '= Português =\n== Substantivo ==\nca.sa, feminino\nedifício destinado a habitação\nlar; família\n== Verbo ==\nforma de casar';
const ES_CASA = '== Español ==\n==== Sustantivo femenino ====\n1 Vivienda\n2\nSinónimos: hogar\n3\nEdificio para habitar';

const defineRow = (h) => h.page.evaluate(() => {
  const item = window.SP.S.items.find((t) => t.type === 'define');
  const row = item && document.querySelector(`#list .row[data-i="${item.i}"]`);
  return row ? row.textContent : null;
});
const pane = (h) => h.page.evaluate(() => document.getElementById('preview').textContent);

async function lookUp(h, q, want) {
  await show(h);
  await type(h, q);
  await until(async () => ((await defineRow(h)) || '').includes(want), { message: `the row to read ${want}` });
}

test('each interface language asks its edition first and falls back to the English definitions', async () => {
  const rows = [
    // language, answers, row line, pane text, page opened by Enter
    ['pt', { [PT]: extract(PT_CASA), [EN]: rest(['a house']) }, 'edifício destinado a habitação',
      ['Substantivo · ca.sa, feminino', 'edifício destinado a habitação', 'lar; família', 'Verbo', 'forma de casar', 'Fonte: Wikcionário · ↵ abre a página'],
      'https://pt.wiktionary.org/wiki/casa'],
    ['pt', { [PT]: missing, [EN]: rest(['a <b>house</b>']) }, 'a house', ['Noun', 'a house'], 'https://en.wiktionary.org/wiki/casa'],
    ['es', { [ES]: extract(ES_CASA), [EN]: rest(['a house']) }, 'Vivienda', ['Sustantivo femenino', 'Vivienda', 'Edificio para habitar'],
      'https://es.wiktionary.org/wiki/casa'],
    ['en', { [PT]: extract(PT_CASA), [EN]: rest(['a house']) }, 'a house', ['Noun', 'a house', 'Source: Wiktionary'],
      'https://en.wiktionary.org/wiki/casa'],
    ['pt', { [PT]: missing, [EN]: notFound }, 'Nenhuma definição encontrada', ['Nenhuma definição encontrada.'],
      'https://pt.wiktionary.org/wiki/casa'],
    ['pt', { [PT]: unreachable(), [EN]: unreachable() }, 'Sem conexão com o dicionário', ['Sem conexão com o dicionário.'],
      'https://pt.wiktionary.org/wiki/casa'],
    ['pt', { [PT]: unreachable(), [EN]: rest(['a house']) }, 'a house', ['a house'], 'https://en.wiktionary.org/wiki/casa'],
    ['pt', { [PT]: answer('<html>'), [EN]: notFound },
      'Sem conexão com o dicionário', ['Sem conexão com o dicionário.'], 'https://pt.wiktionary.org/wiki/casa'],
    ['pt', { [PT]: answer({ error: 'x' }, 500), [EN]: answer('{"en": [') },
      'Sem conexão com o dicionário', ['Sem conexão com o dicionário.'], 'https://pt.wiktionary.org/wiki/casa'],
  ];
  for (const [lang, web, line, paneTexts, url] of rows) {
    const h = await openSpotlight({ storage: { 'morvek-lang': lang }, web, invoke: { open_url: null } });
    await lookUp(h, lang === 'en' ? 'define casa' : 'def casa', line);
    const text = await pane(h);
    for (const want of paneTexts) assert.ok(text.includes(want), `${lang} ${line}: pane has ${want}: ${text}`);
    await key(h, 'Enter');
    await h.waitForCall('open_url');
    assert.deepEqual(h.callsOf('open_url'), [{ url }], `${lang} ${line}`);
    assert.deepEqual(await h.errors(), []);
    await h.close();
  }
});

test('the word keeps its accents in the request; one lookup per word', async () => {
  const h = await openSpotlight({ web: { [PT]: extract('= Português =\n== Substantivo ==\nato de agir'), [EN]: notFound } });
  await lookUp(h, 'def Ação', 'ato de agir');
  const asked = h.requests.filter((u) => u.includes('pt.wiktionary.org'));
  assert.equal(asked.length, 1);
  assert.ok(asked[0].includes('titles=a%C3%A7%C3%A3o&format=json&redirects=1&origin=*'), asked[0]);
  assert.ok(asked[0].startsWith('https://pt.wiktionary.org/w/api.php?action=query&prop=extracts&explaintext=1&titles='));
  await type(h, 'def Ação ');
  await type(h, 'def Ação');
  assert.equal(h.requests.filter((u) => u.includes('pt.wiktionary.org')).length, 1, 'the same word is not asked again');
  await h.close();
});

test('a hostile answer shows as text only: no markup, no handler, no script link', async () => {
  const hostile = [
    '<img src="/missing.png" onerror="window.__ran = 1">casa <script>window.__ran = 2<\/script>hostil',
    '<a href="javascript:window.__ran = 3">clique</a> <svg onload="window.__ran = 4"><a href="javascript:1">x</a></svg>',
    '<iframe srcdoc="&lt;script&gt;parent.__ran = 5&lt;/script&gt;"></iframe><b onmouseover="window.__ran = 6">negrito</b>',
  ];
  // Reading the answer as markup meets its handlers, and the policy says so.
  const h = await openSpotlight({
    blocked: true,
    storage: { 'morvek-lang': 'en' },
    web: { [EN]: answer({ en: [{ partOfSpeech: '<img src=x onerror="window.__ran=7">Noun', definitions: hostile.map((definition) => ({ definition })) }] }) },
    invoke: { open_url: null },
  });
  await lookUp(h, 'define casa', 'casa hostil');
  const box = await h.page.evaluate(() => {
    const p = document.getElementById('preview');
    const all = [...p.querySelectorAll('*')];
    return {
      defTags: [...new Set([...p.querySelectorAll('.pv-def *')].map((e) => e.tagName.toLowerCase()))].sort(),
      paneTags: [...new Set(all.map((e) => e.tagName.toLowerCase()))],
      glyphsOnly: [...p.querySelectorAll('svg')].every((svg) => svg.classList.contains('glyph')
        && [...svg.querySelectorAll('*')].every((u) => u.tagName === 'use' && u.getAttribute('href').startsWith('#g-'))),
      handlers: all.flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
      links: [...document.querySelectorAll('a[href]')].map((a) => a.getAttribute('href')),
      text: p.textContent,
    };
  });
  assert.deepEqual(box.defTags, ['div', 'li', 'ol'], 'the definitions are text in the pane\'s own list');
  for (const bad of ['img', 'script', 'iframe', 'a', 'b']) assert.ok(!box.paneTags.includes(bad), `no ${bad} in the pane: ${box.paneTags}`);
  assert.ok(box.glyphsOnly, 'the only drawings are the page\'s own glyphs');
  assert.deepEqual(box.handlers, []);
  assert.deepEqual(box.links, []);
  assert.ok(box.text.includes('casa hostil') && box.text.includes('clique x') && box.text.includes('negrito'), box.text);
  // A live image with the same source fails and its error is heard: the pane's would have been by now.
  await h.page.evaluate(() => {
    const img = new Image();
    img.addEventListener('error', () => { window.__control = 1; });
    img.src = '/missing.png';
  });
  await h.page.waitForFunction(() => window.__control === 1);
  assert.equal(await h.page.evaluate(() => window.__ran), undefined);
  await key(h, 'Enter');
  await h.waitForCall('open_url');
  assert.deepEqual(h.callsOf('open_url'), [{ url: 'https://en.wiktionary.org/wiki/casa' }]);
  await h.close();
});

test('the dictionary page is always an http(s) address of the service', async () => {
  const h = await openSpotlight({ web: { [PT]: missing, [EN]: notFound } });
  const got = await h.page.evaluate(() => {
    window.SP.config.dictionary = { pt: 'javascript:alert(1)//', en: 'data:text/html,x', es: 'https://es.example.test/' };
    return ['casa', 'a b/c?d'].map((w) => window.SP.dictionary.pageUrl(w));
  });
  assert.deepEqual(got, ['https://pt.wiktionary.org/wiki/casa', 'https://pt.wiktionary.org/wiki/a%20b%2Fc%3Fd']);
  await h.close();
});

test('an edition that never answers is given up: the row says there is no connection', async () => {
  const h = await openSpotlight({ clock: true, web: { [PT]: () => new Promise(() => {}), [EN]: notFound } });
  await show(h);
  await type(h, 'def casa');
  await until(() => h.requests.some((u) => u.includes('pt.wiktionary.org')), { message: 'the Portuguese edition asked' });
  assert.ok((await defineRow(h)).includes('Buscando definição…'));
  await h.page.clock.fastForward(16000);
  await until(async () => ((await defineRow(h)) || '').includes('Sem conexão com o dicionário'), { message: 'the row to give up' });
  assert.ok(h.requests.some((u) => u.includes('en.wiktionary.org')), 'the English edition was still asked');
  assert.ok((await pane(h)).includes('Sem conexão com o dicionário.'));
  await h.close();
});
