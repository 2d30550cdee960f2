// Readers of the dictionary service's answers: the Portuguese and Spanish
// plain-text extracts, the English definition endpoint, and the inert
// markup-to-text step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModules } from './spotlight-answers.mjs';

const PT_EXTRACT = `= Português =

== Substantivo ==
ca.sa, feminino (Datação: século XIII)
edifício destinado a habitação
lar; família
"Minha casa é pequena."
Ela voltou para casa cedo hoje.
1999, Autor, Livro: um trecho citado
${'x'.repeat(241)}
abertura na roupa onde se prende o botão
quarta definição
quinta definição que passa do limite

=== Tradução ===
house
== Verbo ==
casar
forma do verbo casar
== Etimologia ==
do latim casa
== Adjetivo ==
primeira linha sem vírgula é definição

= Inglês =
== Substantivo ==
ignored english noun`;

const ES_EXTRACT = `== Español ==
=== Etimología ===
1 Del latín casa
==== Sustantivo femenino ====
1 Vivienda , edificio para habitar .
2
Sinónimos: hogar
3
Familia que vive en una casa
4 Tercera
5 Cuarta
6 Quinta que sobra
==== Verbo ====
1 forma de casar
=== Véase también ===
1 nada
== Portugués ==
==== Sustantivo ====
1 no leído`;

test('the Portuguese reader: classes, grammatical line, examples and quotations skipped', async () => {
  const h = await openModules();
  const got = await h.page.evaluate((x) => window.SpotDictionary.parseWiktionary(x), PT_EXTRACT);
  assert.deepEqual(got, [
    { name: 'Substantivo', gram: 'ca.sa, feminino', defs: ['edifício destinado a habitação', 'lar; família',
      'abertura na roupa onde se prende o botão', 'quarta definição'] },
    { name: 'Verbo', defs: ['casar', 'forma do verbo casar'] },
    { name: 'Adjetivo', defs: ['primeira linha sem vírgula é definição'] },
  ]);
  const none = await h.page.evaluate(() => [
    window.SpotDictionary.parseWiktionary('= Inglês =\n== Noun ==\nhouse'),
    window.SpotDictionary.parseWiktionary(''),
    window.SpotDictionary.parseWiktionary(null),
    window.SpotDictionary.parseWiktionary('= PORTUGUES =\n== Noun ==\na dwelling'),
  ]);
  assert.deepEqual(none, [[], [], [], [{ name: 'Noun', defs: ['a dwelling'] }]]);
  await h.close();
});

test('the Spanish reader: numbered lines, announced lines, skipped notes, other languages', async () => {
  const h = await openModules();
  const got = await h.page.evaluate((x) => window.Wiktionary.fromEsExtract(x), ES_EXTRACT);
  assert.deepEqual(got, [
    { name: 'Sustantivo femenino', defs: ['Vivienda, edificio para habitar.', 'Familia que vive en una casa', 'Tercera', 'Cuarta'] },
    { name: 'Verbo', defs: ['forma de casar'] },
  ]);
  await h.close();
});

test('the definition endpoint reader: wanted group first, then en, es, pt; markup to text', async () => {
  const h = await openModules();
  const got = await h.page.evaluate(() => {
    const W = window.Wiktionary;
    const d = (...defs) => defs.map((definition) => ({ definition }));
    return {
      es: W.fromRest({ es: [{ partOfSpeech: 'Sustantivo', definitions: d('<b>vivienda</b>') }] }, 'en'),
      enFirst: W.fromRest({ es: [{ partOfSpeech: 'S', definitions: d('x') }], en: [{ partOfSpeech: 'Noun', definitions: d('a house') }] }, 'en'),
      emptyEn: W.fromRest({ en: [], pt: [{ partOfSpeech: 'Substantivo', definitions: d('moradia') }] }, 'en'),
      enWithoutDefs: W.fromRest({ en: [{ partOfSpeech: 'Noun', definitions: d('', '<ul><li>only a list</li></ul>') }],
        es: [{ definitions: d('sin clase') }] }, 'en'),
      limits: W.fromRest({ en: [1, 2, 3, 4].map((n) => ({ partOfSpeech: 'P' + n, definitions: d('a', 'b', 'c', 'd', 'e') })) }, 'en'),
      clean: W.fromRest({ en: [{ partOfSpeech: 'Noun', definitions: d('A <a href="/wiki/x">building</a>  ,  for <i>living</i> .<style>p{}</style><ol><li>ex</li></ol><dl><dd>quote</dd></dl>') }] }, 'en'),
      bad: [W.fromRest(null, 'en'), W.fromRest('text', 'en'), W.fromRest([1], 'en'), W.fromRest({ en: 'x' }, 'en'),
        W.fromRest({ en: [null, { definitions: 'x' }, { definitions: [null, { definition: 3 }] }] }, 'en')],
    };
  });
  assert.deepEqual(got.es, [{ name: 'Sustantivo', defs: ['vivienda'] }]);
  assert.deepEqual(got.enFirst, [{ name: 'Noun', defs: ['a house'] }]);
  assert.deepEqual(got.emptyEn, [{ name: 'Substantivo', defs: ['moradia'] }]);
  assert.deepEqual(got.enWithoutDefs, [{ name: '', defs: ['sin clase'] }]);
  assert.deepEqual(got.limits, [1, 2, 3].map((n) => ({ name: 'P' + n, defs: ['a', 'b', 'c', 'd'] })));
  assert.deepEqual(got.clean, [{ name: 'Noun', defs: ['A building, for living.'] }]);
  assert.deepEqual(got.bad, [[], [], [], [], []]);
  await h.close();
});

test('markup from the service is read inert: no script runs and no handler fires', async () => {
  const h = await openModules();
  const text = await h.page.evaluate(() => window.Wiktionary.htmlText(
    'casa<img src="/missing.png" onerror="window.__ran = (window.__ran || 0) + 1">'
    + '<script>window.__ran = 99<\/script><svg onload="window.__ran = 7"></svg>'
    + '<a href="javascript:window.__ran=5">link</a> <iframe srcdoc="<script>parent.__ran=3<\/script>"></iframe>fim'));
  assert.equal(text, 'casalink fim');
  // The same markup in a live element of the page does run its handler: the
  // check above would see it.
  await h.page.evaluate(() => {
    const div = document.createElement('div');
    div.innerHTML = '<img src="/missing.png" onerror="window.__control = 1">';
  });
  await h.page.waitForFunction(() => window.__control === 1);
  assert.equal(await h.page.evaluate(() => window.__ran), undefined);
  await h.close();
});
