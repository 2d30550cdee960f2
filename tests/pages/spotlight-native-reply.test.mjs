// The launcher page fed with the reply the native side really sends for a
// file search: tests/fixtures/spotlight_files_reply.json, recorded from the
// spotlight_files command and checked against it by a native test. Newer
// files rank up by their ISO 8601 times, a file whose path is not UTF-8 is
// acted on through its URL, and a long paste is cut before the page ranks
// or sends it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { until } from './harness.mjs';
import { openSpotlight, show, type, titles, key, DAY } from './spotlight-env.mjs';

const FIXTURE = JSON.parse(readFileSync(new URL('../fixtures/spotlight_files_reply.json', import.meta.url), 'utf8'));
const HITS = FIXTURE.reply.hits;
const byName = (start) => HITS.find((h) => h.name.startsWith(start));
// Unix ms of the worker's time text, read here without the page's code.
const msOf = (iso) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})\d*Z$/.exec(iso);
  assert.ok(m, iso);
  return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], +m[7]);
};

async function withReply(now) {
  const h = await openSpotlight({ files: (args) => ({ ...FIXTURE.reply, seq: args.seq }) });
  // The page reads the time when it ranks: fix it before anything is typed.
  await h.page.clock.setFixedTime(now);
  await show(h);
  await type(h, FIXTURE.query);
  await until(async () => (await titles(h)).length >= HITS.length);
  return h;
}

const fileScores = (h) => h.page.evaluate(() => Object.fromEntries(
  SP.S.items.filter((i) => i.type === 'file').map((i) => [i.name, i.score])));

test('the recorded reply carries its times as ISO 8601 text', () => {
  for (const hit of HITS) assert.match(hit.modified, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{7}Z$/);
});

test('newer files rank up by the age of their modification time', async () => {
  const cafe = byName('caf');
  const newest = msOf(cafe.modified);
  const now = newest + 2 * DAY;
  const h = await withReply(now);
  // Each bonus from the hit's own age against the same clock.
  const bonus = (hit) => {
    const age = now - msOf(hit.modified);
    return age < 7 * DAY ? 40 : age < 60 * DAY ? 20 : age < 365 * DAY ? 6 : 0;
  };
  const report = byName('zephyr-report');
  const plans = byName('zephyr plans');
  const notes = byName('notes');
  assert.deepEqual([bonus(cafe), bonus(notes), bonus(plans), bonus(report)], [40, 20, 6, 0], 'the fixture spans each age band');
  assert.deepEqual(await fileScores(h), {
    [cafe.name]: 220 + 40,
    [plans.name]: 260 + 8 + 6,
    [report.name]: 260,
    [notes.name]: 60 + 20,
  });
  // The new file now ties the old one that starts with the word, and the
  // index's newest-first order puts it first: it is the best result.
  const t = await titles(h);
  assert.equal(t[0], cafe.name);
  assert.ok(t.indexOf(cafe.name) < t.indexOf(report.name));
  await h.close();
});

test('a file whose path is not UTF-8 is previewed, opened and revealed through its URL', async () => {
  const cafe = byName('caf');
  assert.ok(cafe.url && cafe.path.includes('\uFFFD'), 'the fixture has such a hit');
  const h = await withReply(msOf(cafe.modified) + DAY);
  assert.equal((await titles(h))[0], cafe.name);
  const args = { path: cafe.path, url: cafe.url };
  await until(() => h.callsOf('spotlight_preview').length > 0);
  assert.deepEqual(h.callsOf('spotlight_preview')[0], args);
  await key(h, 'Enter');
  await h.waitForCall('open_path');
  assert.deepEqual(h.callsOf('open_path'), [args]);
  await h.close();

  const h2 = await withReply(msOf(cafe.modified) + DAY);
  await key(h2, 'Control+Enter');
  await h2.waitForCall('reveal_path');
  assert.deepEqual(h2.callsOf('reveal_path'), [args]);
  // A path that is UTF-8 goes alone.
  assert.equal(byName('zephyr-report').url, undefined);
  await h2.close();
});

test('a paste of half a megabyte is cut to the query the page ranks and sends', async () => {
  const h = await openSpotlight();
  await show(h);
  const word = 'relatorio ';
  await type(h, word + 'x'.repeat(1 << 19));
  // The browser's own work on a field this long is slow on a busy machine.
  const sent = await h.waitForCall('spotlight_files', { timeout: 60000 });
  const cut = word + 'x'.repeat(256 - word.length);
  assert.equal(sent.args.query, cut);
  assert.equal(await h.page.evaluate(() => SP.S.q), cut);
  assert.equal(await h.page.evaluate(() => document.getElementById('q').value.length), word.length + (1 << 19),
    'the field itself keeps what was pasted');
  // The cut never splits a character made of two UTF-16 units.
  const cuts = await h.page.evaluate(() => [
    SP.cutQuery('a'.repeat(255) + '😀' + 'b'),
    SP.cutQuery('a'.repeat(254) + '😀' + 'b'),
    SP.cutQuery('short'),
  ]);
  assert.deepEqual(cuts, ['a'.repeat(255), 'a'.repeat(254) + '😀', 'short']);
  await h.close();
});
