// Site icons of what plays on the morvek page: asked of the native side,
// which fetches them, and shown as the data: addresses it answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openMorvek } from './morvek-env.mjs';
import { deferred, reject, until } from './harness.mjs';

// A 1 × 1 picture; the fragment names the icon asked for.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const iconOf = ({ site, size }) => `${PNG}#${site}-${size}`;
const playing = (site) => ({ active: true, playing: true, title: 'Faixa', artist: 'Banda', site });

const view = (h) => h.page.evaluate(() => {
  const art = document.getElementById('pill-art');
  const icon = document.getElementById('media-home-app-icon');
  return {
    pill: art.style.backgroundImage, note: art.textContent,
    home: document.getElementById('media-home-art').getAttribute('src'),
    app: icon.hidden ? null : icon.getAttribute('src'),
  };
});

test('a site\'s icon comes from the native side, once per site and size, in the pill, the cover and the app badge', async () => {
  const h = await openMorvek({ invoke: { web_favicon: iconOf } });
  await h.emit('media_state', playing('music.youtube.com'));
  const want = {
    pill: `url("${PNG}#music.youtube.com-64")`, note: '',
    home: `${PNG}#music.youtube.com-256`, app: `${PNG}#music.youtube.com-64`,
  };
  await until(async () => JSON.stringify(await view(h)) === JSON.stringify(want), { message: 'the icons shown' });
  await h.emit('media_state', { ...playing('music.youtube.com'), title: 'Outra faixa' });
  await h.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.deepEqual(h.callsOf('web_favicon'), [{ site: 'music.youtube.com', size: 64 }, { site: 'music.youtube.com', size: 256 }]);
  assert.deepEqual(await view(h), want);
  await h.close();
});

test('an icon the native side cannot give: the note in the pill, no badge, no cover picture; asked again later', async () => {
  const h = await openMorvek({ invoke: { web_favicon: reject({ code: 'unreachable', message: 'unreachable' }) } });
  await h.emit('media_state', playing('soundcloud.com'));
  await h.waitForAnswer('web_favicon', { count: 2 });
  assert.deepEqual(await view(h), { pill: '', note: '\u266A', home: null, app: null });
  // Once reachable, the next site change asks again.
  h.script({ web_favicon: iconOf });
  await h.emit('media_state', playing('open.spotify.com'));
  await h.emit('media_state', playing('soundcloud.com'));
  await until(async () => (await view(h)).home === `${PNG}#soundcloud.com-256`, { message: 'the cover once reachable' });
  await h.close();
});

test('an icon that arrives after the site changed is not shown', async () => {
  const held = deferred();
  const h = await openMorvek({ invoke: { web_favicon: (a) => (a.site === 'old.example' ? held.promise : iconOf(a)) } });
  await h.emit('media_state', playing('old.example'));
  await h.emit('media_state', playing('new.example'));
  await until(async () => (await view(h)).home === `${PNG}#new.example-256`, { message: 'the new cover' });
  held.resolve(`${PNG}#old`);
  await h.waitForAnswer('web_favicon', { count: 4 });
  const v = await view(h);
  assert.equal(v.home, `${PNG}#new.example-256`);
  assert.ok(!v.pill.includes('#old') && !String(v.app).includes('#old'), JSON.stringify(v));
  await h.close();
});
