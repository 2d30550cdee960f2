// The clipboard history in the real program: copies made by other X clients
// (text, a picture, a file list) reach the Clipboard tab; a copy a password
// manager marks secret is never read; an item copied back from the tab is on
// the clipboard with its type and does not come back as a new item.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { writeFileSync, mkdirSync, readdirSync, readFileSync, lstatSync, existsSync, rmSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, waitFor, tempDir } from './webdriver.mjs';
import { built } from './helpers/build_dir.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const OWNER = process.env.DZ_CLIP_OWNER || built('dz_clip_owner');

// A 3 × 2 PNG with transparency, made by ImageMagick.
function makePng(path) {
  execFileSync('convert', ['-size', '3x2', 'xc:rgba(255,0,0,0.5)', path]);
}

// Takes the clipboard with the given targets; resolves once owned. `asked`
// lists the targets clients asked for.
function own(offers) {
  const args = Object.entries(offers).map(([t, f]) => `${t}=${f}`);
  const child = spawn(OWNER, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const state = { child, asked: [], owned: false, lost: false };
  let buf = '';
  child.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      if (line.startsWith('owned')) state.owned = true;
      else if (line.startsWith('asked ')) state.asked.push(line.split(' ')[1]);
      else if (line === 'lost') state.lost = true;
    }
  });
  state.ready = waitFor(() => state.owned, { timeout: 10000, what: 'the test client to own the clipboard' });
  state.stop = () => { try { child.stdin.end(); } catch (e) { /* gone */ } };
  return state;
}

const xclipOut = (target) => execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', target], { maxBuffer: 16 << 20, timeout: 10000 });

async function openClipboardTab(app) {
  await app.switchTo('index.html');
  await waitFor(() => app.execute(`return !!window.MV && window.MV.store.state.dataReady &&
    !document.body.classList.contains('booting');`), { timeout: 60000, what: 'the morvek page ready' });
  await app.execute(`
    window.__clipEvents = [];
    window.MV.listen('clip_copied', (p) => window.__clipEvents.push(p));
    window.MV.clock.finishIntro && window.MV.clock.finishIntro();
    window.MV.ui.expand(false);
    window.MV.layout.switchTab('clipboard');`);
}
const events = (app) => app.execute(`return window.__clipEvents.map((p) => ({ kind: p.kind, text: p.text, w: p.w, h: p.h, files: p.files }));`);
const items = (app) => app.execute(`return window.MV.store.data.clips.map((c) => ({ id: c.id, type: c.type, text: c.text, w: c.w, h: c.h }));`);

test('copies from another client reach the Clipboard tab; secrets do not; copying back is not captured again', async () => {
  const dir = tempDir('dz-clip-');
  const file = (name, content) => { const p = join(dir, name); writeFileSync(p, content); return p; };
  const png = join(dir, 'pic.png');
  makePng(png);
  mkdirSync(join(dir, 'a folder'));
  const doc = file('notes 1.txt', 'x');
  const app = await launch();
  const owners = [];
  try {
    await openClipboardTab(app);

    // Text.
    const words = `olá do xclip ${Date.now()}`;
    const t = own({ UTF8_STRING: file('t.txt', words), 'text/plain;charset=utf-8': join(dir, 't.txt') });
    owners.push(t);
    await t.ready;
    await waitFor(async () => (await items(app)).some((c) => c.type === 'text' && c.text === words), { what: 'the text item' });
    await waitFor(() => app.execute(`return [...document.querySelectorAll('#cv-scroll .cc-text')].some((e) => e.textContent === arguments[0]);`, [words]),
      { what: 'the text card on the tab' });

    // A picture.
    const p = own({ 'image/png': png });
    owners.push(p);
    await p.ready;
    await waitFor(async () => (await items(app)).some((c) => c.type === 'image' && c.w === 3 && c.h === 2), { what: 'the image item' });

    // A file list with a folder, offered as a file manager does.
    const uris = `file://${encodeURI(doc)}\r\nfile://${encodeURI(join(dir, 'a folder'))}\r\nhttps://example.org/\r\n`;
    const f = own({ 'x-special/gnome-copied-files': file('g.txt', 'copy\n' + uris.replace(/\r\n/g, '\n').trim()), 'text/uri-list': file('u.txt', uris), UTF8_STRING: file('fp.txt', doc) });
    owners.push(f);
    await f.ready;
    await waitFor(async () => (await items(app)).some((c) => c.type === 'file' && c.text === `${doc}\n${join(dir, 'a folder')}`),
      { what: 'the file item' });
    const fileEvent = (await events(app)).find((e) => e.kind === 'files');
    assert.deepEqual(fileEvent.files.map((x) => [x.name, x.dir]), [['notes 1.txt', false], ['a folder', true]]);

    // A secret: the watcher reads the mark and nothing else.
    const secretText = 'hunter2-' + Date.now();
    const s = own({ UTF8_STRING: file('s.txt', secretText), 'x-kde-passwordManagerHint': file('hint.txt', 'secret') });
    owners.push(s);
    await s.ready;
    await waitFor(() => s.asked.includes('x-kde-passwordManagerHint'), { what: 'the watcher to look at the mark' });
    const marker = 'depois do segredo ' + Date.now();
    const m = own({ UTF8_STRING: file('m.txt', marker) });
    owners.push(m);
    await m.ready;
    await waitFor(async () => (await items(app)).some((c) => c.text === marker), { what: 'the copy after the secret' });
    assert.ok(!s.asked.includes('UTF8_STRING'), 'the secret text was never read');
    assert.ok(!(await items(app)).some((c) => c.text === secretText));
    assert.ok(!(await events(app)).some((e) => e.text === secretText));

    // Copying back: each type lands on the clipboard with its targets.
    const before = (await events(app)).length;
    const list = await items(app);
    const click = (id) => app.execute(`document.querySelector('#cv-scroll .cc[data-id="' + arguments[0] + '"]').click();`, [id]);
    const textItem = list.find((c) => c.text === words);
    await click(textItem.id);
    await waitFor(() => { try { return xclipOut('UTF8_STRING').toString('utf8') === words; } catch (e) { return false; } },
      { what: 'the text back on the clipboard' });
    assert.match(xclipOut('TARGETS').toString(), /UTF8_STRING/);

    const imageItem = list.find((c) => c.type === 'image');
    await click(imageItem.id);
    await waitFor(() => { try { return /image\/png/.test(xclipOut('TARGETS').toString()); } catch (e) { return false; } },
      { what: 'the picture back on the clipboard' });
    assert.deepEqual([...xclipOut('image/png').subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);

    const fileItem = list.find((c) => c.type === 'file');
    await click(fileItem.id);
    await waitFor(() => { try { return /text\/uri-list/.test(xclipOut('TARGETS').toString()); } catch (e) { return false; } },
      { what: 'the files back on the clipboard' });
    const back = xclipOut('text/uri-list').toString().trim().split(/\r?\n/).map((u) => decodeURIComponent(u.replace(/^file:\/\//, '')));
    assert.deepEqual(back, [doc, join(dir, 'a folder')]);
    assert.match(xclipOut('x-special/gnome-copied-files').toString(), /^copy\nfile:\/\//);

    // The next outside copy arrives; none of the three writes came back.
    let next = null;
    for (let i = 0; !next && i < 20; i++) {
      const text = `próxima cópia ${i} ${Date.now()}`;
      const o = own({ UTF8_STRING: file(`n${i}.txt`, text) });
      owners.push(o);
      await o.ready;
      try {
        await waitFor(async () => (await items(app)).some((c) => c.text === text), { timeout: 2500, what: 'a later copy' });
        next = text;
      } catch (e) { /* inside the guard of our own write: try again */ }
    }
    assert.ok(next, 'a later copy is captured');
    const after = (await events(app)).slice(before);
    assert.ok(after.every((e) => e.kind === 'text' && e.text.startsWith('próxima cópia')), JSON.stringify(after.map((e) => e.kind)));
  } finally {
    for (const o of owners) o.stop();
    await app.close();
  }
});

test('bad clipboard data: a picture that does not decode, non-UTF-8 text, a list of web links', async () => {
  const dir = tempDir('dz-clip-bad-');
  const file = (name, content) => { const p = join(dir, name); writeFileSync(p, content); return p; };
  const app = await launch();
  const owners = [];
  try {
    await openClipboardTab(app);
    const copy = async (offers) => { const o = own(offers); owners.push(o); await o.ready; return o; };

    // Not a PNG at all, alone: nothing arrives, and the next copy still does.
    const bad = await copy({ 'image/png': file('bad.png', 'not a png') });
    await waitFor(() => bad.asked.includes('image/png'), { what: 'the watcher to try the picture' });
    // Latin-1 bytes under UTF8_STRING: read with U+FFFD, never dropped.
    await copy({ UTF8_STRING: file('l1.txt', Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x21])) });
    await waitFor(async () => (await items(app)).some((c) => c.text === 'caf\uFFFD!'), { what: 'the repaired text' });
    // A uri-list of web links only is not a file list: its text wins.
    await copy({ 'text/uri-list': file('web.txt', 'https://example.org/a\r\n'), UTF8_STRING: file('wt.txt', 'https://example.org/a') });
    await waitFor(async () => (await items(app)).some((c) => c.type === 'link' && c.text === 'https://example.org/a'), { what: 'the link item' });
    // Paths that do not exist stay entries of a file item.
    await copy({ 'text/uri-list': file('gone.txt', 'file:///nowhere/gone.txt\r\n') });
    await waitFor(async () => (await items(app)).some((c) => c.type === 'file' && c.text === '/nowhere/gone.txt'), { what: 'the missing file entry' });
    assert.ok(!(await items(app)).some((c) => c.type === 'image'));
    // A huge text arrives cut to its first 20,000 characters.
    const huge = 'z'.repeat(3 << 20);
    await copy({ UTF8_STRING: file('huge.txt', huge) });
    await waitFor(async () => (await events(app)).some((e) => e.kind === 'text' && e.text.length === 20000), { timeout: 30000, what: 'the cut text' });
  } finally {
    for (const o of owners) o.stop();
    await app.close();
  }
});

test('a picture copied back from its JPEG bytes is the picture its pixels gave', async () => {
  const app = await launch();
  try {
    await openClipboardTab(app);
    // A varied picture, kept as the tab keeps captures: a JPEG data URL.
    const thumb = await app.execute(`
      const c = document.createElement('canvas'); c.width = 97; c.height = 61;
      const g = c.getContext('2d');
      const grad = g.createLinearGradient(0, 0, 97, 61);
      grad.addColorStop(0, '#ff2200'); grad.addColorStop(0.5, '#22cc88'); grad.addColorStop(1, '#2030ff');
      g.fillStyle = grad; g.fillRect(0, 0, 97, 61);
      g.fillStyle = '#fff'; g.font = '20px sans-serif'; g.fillText('Zé 42', 8, 38);
      g.strokeStyle = '#000'; g.lineWidth = 3; g.strokeRect(60.5, 5.5, 30, 50);
      const thumb = c.toDataURL('image/jpeg', 0.78);
      window.MV.store.data.clips.push({ id: 990001, type: 'image', text: '', thumb, fav: false, ts: Date.now() });
      window.MV.clipboard.renderClips();
      return thumb;`);
    assert.match(thumb, /^data:image\/jpeg;base64,/);

    // The pixel form, as the page sent it before: the JPEG drawn on a canvas.
    const old = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const img = new Image();
      img.onload = () => {
        const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d'); g.drawImage(img, 0, 0);
        const px = g.getImageData(0, 0, c.width, c.height).data;
        let bin = ''; for (let i = 0; i < px.length; i += 32768) bin += String.fromCharCode.apply(null, px.subarray(i, i + 32768));
        window.__SHELL__.core.invoke('copy_image', { width: c.width, height: c.height, rgba: btoa(bin) })
          .then(() => done('ok'), (e) => done('failed: ' + e));
      };
      img.onerror = () => done('no image');
      img.src = arguments[0];`, [thumb]);
    assert.equal(old, 'ok');
    const fromPixels = xclipOut('image/png');

    assert.deepEqual(await app.invoke('copy_clip', { content: 'between' }), { ok: null });
    await waitFor(() => { try { return xclipOut('UTF8_STRING').toString() === 'between'; } catch (e) { return false; } },
      { what: 'the text in between' });

    // The card copies its picture back in the compressed form.
    await app.execute(`document.querySelector('#cv-scroll .cc[data-id="990001"]').click();`);
    await waitFor(() => { try { return /image\/png/.test(xclipOut('TARGETS').toString()); } catch (e) { return false; } },
      { what: 'the picture back on the clipboard' });
    const fromBytes = xclipOut('image/png');

    // Both PNGs decoded by the page: same size, same pixels, opaque.
    const cmp = await app.executeAsync(`
      const done = arguments[arguments.length - 1];
      const load = (b64) => new Promise((ok, no) => { const i = new Image(); i.onload = () => ok(i); i.onerror = no; i.src = 'data:image/png;base64,' + b64; });
      const pixels = (img) => { const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d'); g.drawImage(img, 0, 0); return g.getImageData(0, 0, c.width, c.height); };
      Promise.all([load(arguments[0]), load(arguments[1])]).then(([a, b]) => {
        const pa = pixels(a), pb = pixels(b);
        let maxDiff = 0, opaque = true;
        for (let i = 0; i < pa.data.length; i++) {
          maxDiff = Math.max(maxDiff, Math.abs(pa.data[i] - pb.data[i]));
          if (i % 4 === 3 && pb.data[i] !== 255) opaque = false;
        }
        done({ a: [pa.width, pa.height], b: [pb.width, pb.height], maxDiff, opaque, len: [pa.data.length, pb.data.length] });
      }, () => done(null));`, [fromPixels.toString('base64'), fromBytes.toString('base64')]);
    assert.ok(cmp, 'both pictures decode');
    assert.deepEqual(cmp.a, [97, 61]);
    assert.deepEqual(cmp.b, [97, 61]);
    assert.ok(cmp.opaque, 'opaque');
    // Both sides decode with libjpeg; at most a rounding step apart.
    assert.ok(cmp.maxDiff <= 2, `largest channel difference ${cmp.maxDiff}`);
  } finally {
    await app.close();
  }
});

// Every file under `dir` whose bytes hold `text`, links not followed.
function filesHolding(dir, text) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      const st = lstatSync(p);
      if (st.isDirectory()) walk(p);
      else if (st.isFile() && readFileSync(p).includes(text)) out.push(p.slice(dir.length + 1));
    }
  };
  walk(dir);
  return out;
}

test('a clip\'s drag copy lives only while the clip does, across a clear and a start', async () => {
  const dir = tempDir('dz-clip-copies-');
  const dataDir = tempDir('dz-data-');
  const drag = join(dataDir, 'DEVODUZOR', 'drag');
  // A copy left by a clip that is gone, as an older run left them.
  mkdirSync(drag, { recursive: true, mode: 0o700 });
  const stale = `sobra de outra vez ${process.pid}`;
  writeFileSync(join(drag, 'morvek-424242.txt'), stale, { mode: 0o600 });
  const secret = `senha-sem-marca-${process.pid}`;
  const kept = `favorito ${process.pid}`;
  const owners = [];
  const copy = async (name, text) => {
    const path = join(dir, name);
    writeFileSync(path, text);
    const o = own({ UTF8_STRING: path });
    owners.push(o);
    await o.ready;
  };
  // The clip's id once it is listed, and its drag copy once the tab made it.
  const copied = async (app, text) => {
    const item = await waitFor(async () => (await items(app)).find((c) => c.text === text), { what: `the clip "${text}"` });
    await waitFor(() => existsSync(join(drag, `morvek-${item.id}.txt`)) &&
      readFileSync(join(drag, `morvek-${item.id}.txt`), 'utf8') === text, { what: `the drag copy of "${text}"` });
    return item.id;
  };
  let keptId = 0;
  let app = await launch({ dataDir });
  try {
    await openClipboardTab(app);
    await waitFor(() => !existsSync(join(drag, 'morvek-424242.txt')), { what: 'the copy without a clip to go at start' });

    await copy('k.txt', kept);
    keptId = await copied(app, kept);
    await app.execute(`document.querySelector('#cv-scroll .cc[data-id="' + arguments[0] + '"] [data-act="fav"]').click();`, [keptId]);
    await copy('s.txt', secret);
    await copied(app, secret);
    assert.ok(filesHolding(dataDir, secret).length > 0);

    // "Limpar histórico", confirmed: the favourite stays, the rest is gone.
    await app.execute(`document.getElementById('clip-clear').click(); document.getElementById('clip-clear').click();`);
    await waitFor(async () => (await items(app)).every((c) => c.text !== secret), { what: 'the history cleared' });
    await waitFor(() => filesHolding(dataDir, secret).length === 0,
      { what: 'no file under the data folder to hold the cleared text' });
    assert.ok(existsSync(join(drag, `morvek-${keptId}.txt`)), 'the favourite keeps its copy');
    assert.deepEqual(filesHolding(dataDir, stale), []);
  } finally {
    for (const o of owners.splice(0)) o.stop();
    await app.close();
  }

  // The next start makes the favourite's copy again, ready for the first drag.
  rmSync(join(drag, `morvek-${keptId}.txt`));
  app = await launch({ dataDir });
  try {
    await openClipboardTab(app);
    const path = await waitFor(() => app.execute(`return window.MV.clipboard.st.dragExports.get(arguments[0]) || null;`, [keptId]),
      { what: 'the favourite ready to drag' });
    assert.equal(readFileSync(path, 'utf8'), kept);
    assert.deepEqual(filesHolding(dataDir, secret), []);
  } finally {
    await app.close();
  }
});
