// The launcher's calculator: grammar, numbers in both conventions, and the
// answer row it gives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModules } from './spotlight-answers.mjs';
import { openSpotlight, show, type, rows, key } from './spotlight-env.mjs';

const close = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));

test('calc grammar: precedence, powers, signs, percentages, words, functions', async () => {
  const h = await openModules();
  const cases = [
    ['2+2*3', 8], ['(2+2)*3', 12], ['10-4-3', 3], ['100/10/2', 5], ['7 - -2', 9],
    ['2^3^2', 512], ['2**3', 8], ['2^-1', 0.5], ['-2^2', 4], ['2*-3', -6], ['-(2+3)', -5], ['+4*2', 8],
    ['150 + 10%', 165], ['200 - 25%', 150], ['20% de 150', 30], ['20% of 150', 30], ['50%', 0.5],
    ['10% * 200', 20], ['200 * 10%', 20], ['50%%', 0.005],
    ['2 x 3', 6], ['2x(3+1)', 8], ['3 × 4', 12], ['8 ÷ 2', 4],
    ['2 mais 3', 5], ['10 menos 4', 6], ['3 vezes 4', 12], ['2 mas 2', 4], ['2 plus 2', 4], ['9 minus 1', 8],
    ['5 veces 2', 10], ['3 times 3', 9], ['2 MAIS 3', 5],
    ['sqrt(16)', 4], ['raiz(9)+1', 4], ['log(1000)', 3], ['ln(e)', 1], ['abs(-3)+1', 4], ['round(2.4)', 2],
    ['floor(2.7)', 2], ['ceil(2.1)', 3], ['exp(0)', 1], ['cos(0)', 1], ['sin(0)', 0], ['tan(0)', 0],
    ['pi*2', 2 * Math.PI], ['2π', null], ['π*1', Math.PI], ['e*1', Math.E],
    ['1.234,5 + 1', 1235.5], ['1,234.5 + 1', 1235.5], ['3,5 * 2', 7], ['10.000 / 4', 2500],
    ['1.5 * 2', 3], ['.5 + .5', 1], [',5 + 1', 1.5], ['1.000.000 * 2', 2000000],
    // No result: a lone number, garbage, division by zero, overflow, bad shapes.
    ['12', null], ['(12)', null], ['-12', null], ['', null], ['   ', null], ['abc', null], ['foo(2)', null],
    ['2 +', null], ['2 + * 3', null], ['((2)', null], ['(2))', null], ['2 $ 3', null], ['1,2,3 + 1', null],
    ['1/0', null], ['0/0', null], ['-1/0', null], ['10^400', null], ['9^9^9', null], ['sqrt(-1)', null],
    ['sqrt 4', null], ['+-*/', null], ['%', null], ['2 de 3', null], ['1..2 + 1', null],
    ['('.repeat(5000) + '1' + ')'.repeat(5000), null], ['-'.repeat(10000) + '1', null],
    ['1+'.repeat(3000) + '1', 3001],
  ];
  const got = await h.page.evaluate((list) => list.map(([q]) => {
    const r = window.SpotCalc.calc(q);
    return r ? r.value : null;
  }), cases);
  const bad = cases.filter(([q, want], i) => (want === null ? got[i] !== null : !(got[i] !== null && close(got[i], want))))
    .map(([q, want], i) => `${q.slice(0, 30)}: want ${want}, got ${got[cases.findIndex((c) => c[0] === q)]}`);
  assert.deepEqual(bad, []);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('parseNum reads both decimal conventions; fmtNum and plainNum follow the interface language', async () => {
  const h = await openModules();
  const parsed = await h.page.evaluate(() => ['1.234,5', '1,234.5', '3,5', '1.234', '10.000', '1.5', '12', '-3,25', '.5',
    '1.234.567,89', '1,5,6', 'abc', '', '1.2.3'].map((s) => window.SpotCalc.parseNum(s)));
  assert.deepEqual(parsed, [1234.5, 1234.5, 3.5, 1234, 10000, 1.5, 12, -3.25, 0.5, 1234567.89, NaN, NaN, NaN, NaN]);
  await h.close();

  const rows = [
    // lang, query, title, copied
    ['pt', '1.234,5 + 1', '1.235,5', '1235,5'],
    ['en', '1.234,5 + 1', '1,235.5', '1235.5'],
    ['es', '1.234,5 + 1', '1235,5', '1235,5'],
    ['es', '12000 * 2', '24.000', '24000'],
    ['pt', '50%', '0,5', '0,5'],
    ['pt', '1/3', '0,3333333333', '0,3333333333'],
    ['pt', '0.1 + 0.2', '0,3', '0,3'],
    ['pt', '-1 * 0', '0', '0'],
    ['en', '2^30', '1,073,741,824', '1073741824'], ['en', '2^40', '1,099,511,627,780', '1099511627780'],
  ];
  for (const lang of ['pt', 'en', 'es']) {
    const m = await openModules({ lang });
    for (const [, q, title, copy] of rows.filter((r) => r[0] === lang)) {
      const a = await m.page.evaluate((query) => window.SpotConvert.answers(query, {}), q);
      assert.equal(a.length, 1, `${lang} ${q}`);
      assert.deepEqual([a[0].type, a[0].key, a[0].icon, a[0].title, a[0].sub, a[0].copy],
        ['answer', 'calc', 'calc', title, q + ' =', copy], `${lang} ${q}`);
    }
    await m.close();
  }
});

test('answers: only calculations with an operation; none with the tools off or for a long garbage query', async () => {
  const h = await openModules();
  const got = await h.page.evaluate(() => {
    const A = (q, s) => window.SpotConvert.answers(q, s || {}).map((a) => a.title);
    const long = 'x'.repeat(10000);
    const garbage = [A(long), A('1 ' + long), A('('.repeat(10000)), A('1' + ' a'.repeat(5000))];
    return {
      twelve: A('12'), times: A('12*3'), off: A('12*3', { spotlight_tools: false }), blank: A('   '),
      word: A('chrome'), garbage,
    };
  });
  assert.deepEqual(got.twelve, []);
  assert.deepEqual(got.times, ['36']);
  assert.deepEqual(got.off, []);
  assert.deepEqual(got.blank, []);
  assert.deepEqual(got.word, []);
  assert.deepEqual(got.garbage, [[], [], [], []]);
  await h.close();
});

test('on the page: the answer comes first, alone above the rest; Enter copies the plain number', async () => {
  for (const [lang, q, title, content] of [['pt', '1.234,5 + 1', '1.235,5', '1235,5'], ['en', '1.234,5 + 1', '1,235.5', '1235.5'],
    ['pt', '2+2*3', '8', '8'], ['pt', '20% de 150', '30', '30']]) {
    const h = await openSpotlight({ storage: { 'morvek-lang': lang } });
    await show(h);
    await type(h, q);
    const list = await rows(h);
    assert.deepEqual(list[0], { title, sub: q + ' =', kind: undefined, sel: true }, `${lang} ${q}`);
    assert.ok(!list.some((r) => r.head === 'Melhor resultado' || r.head === 'Top result' || r.head === 'Web'), `${lang} ${q}`);
    await key(h, 'Enter');
    await h.waitForCall('copy_clip');
    assert.deepEqual(h.callsOf('copy_clip'), [{ content }], `${lang} ${q}`);
    await h.close();
  }
});
