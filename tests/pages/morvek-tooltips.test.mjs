// Tooltips that follow the state they describe, as the page draws them
// under the pointer: the pin and delete buttons of notes, and the recording
// mark of the pill.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek, collapsed } from './morvek-env.mjs';

const NOW = Date.now();
const DATA = { version: 1, notes: [
  { id: 1, title: 'Fixa', html: '<p>a</p>', pinned: true, created: NOW - 60000, updated: NOW - 60000 },
  { id: 2, title: 'Solta', html: '<p>b</p>', pinned: false, created: NOW - 120000, updated: NOW - 120000 },
] };

/** The tooltip drawn while the pointer rests on `sel`: its text, and whether it lies inside the window. */
async function tipUnder(h, sel) {
  await h.page.hover(sel);
  return h.page.evaluate((s) => {
    const el = document.querySelector(s);
    const after = getComputedStyle(el, '::after');
    const text = after.content && after.content !== 'none' ? JSON.parse(after.content) : '';
    return text;
  }, sel);
}

test('pin and delete buttons of notes show what a click does now', async () => {
  const h = await openMorvek({ clock: true, data: DATA, settings: { notes_widget: 'always' } });
  assert.equal(await tipUnder(h, '.note-card[data-id="1"] .pin'), 'Desafixar');
  assert.equal(await tipUnder(h, '.note-card[data-id="2"] .pin'), 'Fixar');
  assert.equal(await tipUnder(h, '.note-card[data-id="2"] .del'), 'Excluir nota');
  // The strip's delete arms, then disarms after 2.2 s.
  await h.page.click('.note-card[data-id="2"] .del');
  assert.equal(await tipUnder(h, '.note-card[data-id="2"] .del'), 'Clique de novo para excluir');
  await h.page.clock.runFor(2300);
  assert.equal(await tipUnder(h, '.note-card[data-id="2"] .del'), 'Excluir nota');

  // The open note: a pinned one offers "Desafixar nota", and follows a click.
  await h.page.click('.note-card[data-id="1"]');
  assert.equal(await tipUnder(h, '#npv-pin'), 'Desafixar nota');
  await h.page.click('#npv-pin');
  assert.equal(await tipUnder(h, '#npv-pin'), 'Fixar nota');
  assert.equal(await tipUnder(h, '#npv-del'), 'Excluir nota');
  await h.page.click('#npv-del');
  assert.equal(await tipUnder(h, '#npv-del'), 'Clique de novo para excluir');
  await h.close();
});

test('resting on the recording pill shows the recording tooltip under it', async () => {
  const h = await openMorvek({ settings: { expand_mode: 'click' } });
  await collapsed(h);
  const seen = () => h.page.evaluate(() => {
    const tip = document.getElementById('pill-rec-tip');
    const r = tip.getBoundingClientRect();
    const pill = document.getElementById('morvek').getBoundingClientRect();
    return { text: getComputedStyle(tip).display === 'none' ? null : tip.textContent, below: r.top >= pill.bottom && r.bottom < innerHeight };
  });
  for (const [payload, want] of [[{ recording: true, app: 'OBS' }, 'Gravando a tela (OBS)'], [{ recording: true }, 'Gravando a tela']]) {
    await h.emit('screen_rec', payload);
    await h.page.mouse.move(0, 700);
    assert.equal((await seen()).text, null, 'nothing while the pointer is away');
    await h.page.hover('#morvek');
    assert.deepEqual(await seen(), { text: want, below: true });
  }
  await h.emit('screen_rec', { recording: false });
  assert.equal((await seen()).text, null, 'nothing once the recording ends');
  await h.close();
});
