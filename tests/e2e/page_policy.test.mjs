// What a page of the real program lets injected markup do: markup put in
// with innerHTML, a script element added later and eval run nothing, and no
// request leaves a page for an address of its own choosing.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, waitFor } from './webdriver.mjs';

let app;
let server;
let base;
const hits = [];

before(async () => {
  server = http.createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/plain', 'access-control-allow-origin': '*' });
    res.end('ok');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  app = await launch();
});

after(async () => {
  await app?.close();
  await new Promise((r) => server.close(r));
});

// Runs every attempt in the current page and answers, once each has come to
// an end, what ran and how each request ended.
const PROBE = `
  const [base, label, done] = arguments;
  const ran = (window.__probeRan = []);
  const settled = {};
  const ended = (name) => (how) => { settled[name] = String(how); };
  // A handler in markup: the picture fails, and our own listener comes after
  // the markup's one would have run.
  const holder = document.createElement('div');
  holder.hidden = true;
  document.body.appendChild(holder);
  holder.innerHTML = '<img id="probe-img" src="no-such-picture.png" onerror="window.__probeRan.push(\\'onerror\\')">';
  const broken = holder.querySelector('#probe-img');
  const markupDone = new Promise((r) => { broken.addEventListener('error', r); broken.addEventListener('load', r); });
  // A script element added later.
  const s = document.createElement('script');
  s.textContent = "window.__probeRan.push('inline script')";
  document.body.appendChild(s);
  // Text run as code.
  try { eval("window.__probeRan.push('eval')"); } catch (e) { settled.eval = e.name; }
  try { new Function("window.__probeRan.push('new Function')")(); } catch (e) { settled.newFunction = e.name; }
  // Requests to a loopback address.
  const fetched = fetch(base + '/fetch-' + label).then(ended('fetch'), ended('fetch'));
  const pictured = new Promise((r) => {
    const img = new Image();
    img.onload = () => r(ended('img')('load'));
    img.onerror = () => r(ended('img')('error'));
    img.src = base + '/img-' + label;
  });
  const styled = new Promise((r) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = base + '/css-' + label;
    link.onload = () => r(ended('css')('load'));
    link.onerror = () => r(ended('css')('error'));
    document.head.appendChild(link);
  });
  const requested = new Promise((r) => {
    const x = new XMLHttpRequest();
    x.onloadend = () => r(ended('xhr')(x.status));
    try { x.open('GET', base + '/xhr-' + label); x.send(); } catch (e) { r(ended('xhr')(e.name)); }
  });
  try { settled.beacon = navigator.sendBeacon(base + '/beacon-' + label, 'x'); } catch (e) { settled.beacon = e.name; }
  Promise.all([markupDone, fetched, pictured, styled, requested]).then(() => done({ ran, settled }));
`;

for (const page of ['index.html', 'settings.html', 'spotlight.html']) {
  test(`markup put into ${page} runs nothing and reaches no loopback address`, async () => {
    if (page === 'settings.html') {
      await app.switchTo('index.html');
      const opened = await app.invoke('open_settings_window', {});
      assert.ok(!('err' in opened), JSON.stringify(opened));
    }
    await app.switchTo(page);
    await waitFor(() => app.execute(`return document.readyState === 'complete' && !!window.__SHELL__;`),
      { what: `${page} loaded with its bridge` });
    const label = page.replace('.html', '');
    const { ran, settled } = await app.executeAsync(PROBE, [base, label]);
    assert.deepEqual(ran, [], `code that ran in ${page}`);
    assert.equal(settled.img, 'error');
    assert.equal(settled.css, 'error');
    assert.match(settled.fetch, /TypeError/);
    // The page's own policy, as served, names no outside address: the outside
    // services are reached by the native side.
    const policy = await app.executeAsync(`const done = arguments[0];
      fetch(location.href, { cache: 'no-store' }).then((r) => done(r.headers.get('content-security-policy')), (e) => done('fetch failed: ' + e));`, []);
    assert.match(String(policy), /^default-src 'none'/, `the policy of ${page}`);
    const foreign = String(policy).split(';').flatMap((d) => d.trim().split(/\s+/).slice(1))
      .filter((src) => !/^('self'|'none'|'unsafe-inline'|'sha256-[A-Za-z0-9+/=]+'|data:|blob:)$/.test(src));
    assert.deepEqual(foreign, [], `outside sources in the policy of ${page}`);
    // The bridge of the page still answers.
    const reply = await app.invoke('get_settings', {});
    assert.ok(reply.ok && typeof reply.ok === 'object', JSON.stringify(reply));
    // The server itself answers: anything the page had sent would be here.
    const own = await fetch(`${base}/from-the-test-${label}`);
    assert.equal(await own.text(), 'ok');
    assert.deepEqual(hits.filter((u) => !u.startsWith('/from-the-test-')), [], `requests from ${page}`);
  });
}

// The outside services are the native side's: a page names a service and a
// path, never a host; an automated run reaches none of them.
test('web_get refuses what could name another host, and an automated run reaches no service', async () => {
  await app.switchTo('index.html');
  for (const [service, path] of [['forecast', '//evil.test/x'], ['forecast', '@evil.test/x'], ['forecast', 'https://evil.test/'],
    ['forecast', '/x\r\nHost: evil.test'], ['evil', '/x']]) {
    const r = await app.invoke('web_get', { service, path });
    assert.equal(r.err && r.err.code, 'refused', `${service} ${JSON.stringify(path)}: ${JSON.stringify(r)}`);
  }
  const r = await app.invoke('web_get', { service: 'forecast', path: '/v1/forecast?latitude=1&longitude=1' });
  assert.equal(r.err && r.err.code, 'unreachable', JSON.stringify(r));
  const picture = await app.invoke('web_picture', { url: 'https://evil.test/p.png' });
  assert.equal(picture.err && picture.err.code, 'refused', JSON.stringify(picture));
});
