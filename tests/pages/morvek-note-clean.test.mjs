// The note sanitizer: an allowlist of the editor's markup; nothing that runs script survives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek } from './morvek-env.mjs';

// [stored html, cleaned html]
const CASES = [
  ['<p>Olá <b>mundo</b></p>', '<p>Olá <b>mundo</b></p>'],
  ['<script>alert(1)</script><p>x</p>', '<p>x</p>'],
  ['<p onclick="alert(1)" onmouseover="x()">x</p>', '<p>x</p>'],
  ['<a href="javascript:alert(1)">l</a>', '<a>l</a>'],
  ['<a href="JaVaScRiPt:alert(1)">l</a>', '<a>l</a>'],
  ['<a href="java\tscript:alert(1)">l</a>', '<a>l</a>'],
  ['<a href="jav&#x09;ascript:alert(1)">l</a>', '<a>l</a>'],
  ['<a href="&#106;avascript&colon;alert(1)">l</a>', '<a>l</a>'],
  ['<a href=" \n javascript:alert(1)">l</a>', '<a>l</a>'],
  ['<a href="vbscript:x">l</a>', '<a>l</a>'],
  ['<a href="data:text/html,<script>alert(1)</script>">l</a>', '<a>l</a>'],
  ['<a href="data:image/png;base64,AAAA">l</a>', '<a>l</a>'],
  ['<a href="https://example.com/a?b=1">l</a>', '<a href="https://example.com/a?b=1">l</a>'],
  ['<a href="mailto:a@b.c">m</a>', '<a href="mailto:a@b.c">m</a>'],
  ['<img src="data:image/png;base64,AAAA" style="width: 240px; float: right">', '<img src="data:image/png;base64,AAAA" style="width: 240px; float: right">'],
  ['<img src="javascript:alert(1)" onerror="alert(1)">', '<img>'],
  ['<img src="x" onerror="alert(1)">', '<img>'],
  ['<svg><script>alert(1)</script><a xlink:href="javascript:alert(1)"><text>t</text></a></svg>', ''],
  ['<svg><animate attributeName="href" values="javascript:alert(1)"/><a><text>go</text></a></svg>', ''],
  ['<math><mtext><img src=x onerror=alert(1)></mtext></math>', ''],
  ['<iframe srcdoc="<script>alert(1)</script>"></iframe><p>k</p>', '<p>k</p>'],
  ['<p srcdoc="x" formaction="javascript:1">k</p>', '<p>k</p>'],
  ['<object data="x"></object><embed src="x"><base href="https://evil/"><form action="x"><input type="text" value="v"></form>', ''],
  ['<input type="checkbox" checked=""> feito', '<input type="checkbox" checked=""> feito'],
  ['<input type="image" src="x">', ''],
  ['<span style="color: rgb(255, 107, 107); background-image: url(https://t/x); font-size: 18px">c</span>', '<span style="color: rgb(255, 107, 107); font-size: 18px">c</span>'],
  ['<div style="position: fixed; inset: 0">o</div>', '<div>o</div>'],
  ['<table><tbody><tr><td>1</td><td colspan="2">2</td></tr></tbody></table>', '<table><tbody><tr><td>1</td><td colspan="2">2</td></tr></tbody></table>'],
  ['<p id="x" name="y" class="z" data-a="1">k</p>', '<p>k</p>'],
  ['<style>p{}</style><link rel="stylesheet" href="x"><meta http-equiv="refresh" content="0;url=javascript:1"><p>k</p>', '<p>k</p>'],
  ['<noscript><p title="</noscript><img src=x onerror=alert(1)>"></p></noscript>', '<p></p>'],
  ['<font color="#ffe066" face="Georgia">f</font>', '<font color="#ffe066" face="Georgia">f</font>'],
];

// The cleaning reads hostile markup, and the policy reports the handlers and base it meets.
test('cleanNoteHtml, as a table', async () => {
  const h = await openMorvek({ blocked: true });
  const got = await h.page.evaluate((cases) => cases.map(([html]) => window.MV.cleanNoteHtml(html)), CASES);
  const problems = [];
  CASES.forEach(([html, want], i) => { if (got[i] !== want) problems.push(`${JSON.stringify(html)}\n   got  ${JSON.stringify(got[i])}\n   want ${JSON.stringify(want)}`); });
  assert.deepEqual(problems, []);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('stored notes are cleaned at load and keep their format', async () => {
  const h = await openMorvek({ blocked: true, clock: true, data: { version: 1, notes: [
    { id: 10, title: 'a', html: '<p onclick="x()">ok<script>bad()</script></p>', pinned: 1, created: 5, updated: 0 },
    { id: '11', html: '<p>numeric text id</p>' },
    { id: 12, html: 3 },
    { id: 10, html: '<p>same id</p>' },
  ] } });
  const notes = await h.page.evaluate(() => window.MV.store.data.notes);
  assert.equal(notes.length, 2);
  assert.deepEqual(notes[0], { id: 10, title: 'a', html: '<p>ok</p>', pinned: true, created: 5, updated: 10 });
  assert.notEqual(notes[1].id, 10);
  assert.equal(notes[1].html, '<p>same id</p>');
  await h.close();
});
