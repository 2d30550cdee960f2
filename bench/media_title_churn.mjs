// A trivial page command (`get_language`) on the morvek page of the real
// program while a player on the session bus changes its track every 2 s:
// first with a short title, then with a 5 MB title. Each call is timed from
// the page (performance.now(), whole milliseconds in WebKitGTK) and from
// here (the WebDriver round trip around it); both are printed as median,
// p90 and maximum per phase, with the web process's CPU over each phase.
//
//   scripts/x-session node bench/media_title_churn.mjs
//
// DEVODUZOR_BINARY runs another build (the figures before a change);
// BENCH_SECONDS (40) is the length of each phase.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, waitFor, sleep } from '../tests/e2e/webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PLAYER = resolve(here, '../tests/e2e/helpers/mpris_player.py');
const SECONDS = Number(process.env.BENCH_SECONDS || 40);
const CHURN_MS = 2000;
const BIG = 5_000_000;

function startPlayer() {
  const proc = spawn('/usr/bin/python3', [PLAYER, 'dzbench', 'Bench Player', ''], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let buf = '';
  proc.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) { lines.push(buf.slice(0, i)); buf = buf.slice(i + 1); }
  });
  const send = (cmd) => proc.stdin.write(JSON.stringify(cmd) + '\n');
  return { proc, lines, send };
}

// utime + stime of this program's web processes (found by its data folder in
// their environment, as other programs may run beside it), in clock ticks.
function webTicks(app) {
  let total = 0;
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (!stat.includes('(WebKitWebProces')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`APPDATA=${app.dataDir}`)) continue;
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(f[11]) + Number(f[12]);
    } catch {}
  }
  return total;
}

const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const summary = (list) => `median ${pct(list, 50).toFixed(0)} ms, p90 ${pct(list, 90).toFixed(0)} ms, max ${Math.max(...list).toFixed(0)} ms (${list.length} calls)`;

async function phase(app, player, name, titleOf) {
  let n = 0;
  const churn = setInterval(() => { n += 1; player.send({ metadata: { 'xesam:title': titleOf(n), 'xesam:artist': ['Bench'] } }); }, CHURN_MS);
  player.send({ metadata: { 'xesam:title': titleOf(0), 'xesam:artist': ['Bench'] } });
  await sleep(3 * CHURN_MS); // the first big states reach the page
  const inPage = [], outside = [];
  const t0 = webTicks(app);
  const end = Date.now() + SECONDS * 1000;
  while (Date.now() < end) {
    const start = performance.now();
    const ms = await app.executeAsync(`const done = arguments[arguments.length - 1];
      const t = performance.now();
      window.__SHELL__.core.invoke('get_language', {}).then(() => done(performance.now() - t), () => done(-1));`);
    outside.push(performance.now() - start);
    if (ms >= 0) inPage.push(ms);
    await sleep(250);
  }
  const cpu = ((webTicks(app) - t0) / 100 / SECONDS) * 100;
  clearInterval(churn);
  console.log(`${name}:`);
  console.log(`  in the page   ${summary(inPage)}`);
  console.log(`  WebDriver     ${summary(outside)}`);
  console.log(`  web process   ${cpu.toFixed(0)} % of a core`);
}

const player = startPlayer();
await waitFor(() => player.lines.includes('ready'), { what: 'the player on the bus' });
player.send({ status: 'Playing' });
const app = await launch();
try {
  await app.switchTo('index.html');
  await waitFor(async () => (await app.invoke('get_media_state', {})).ok?.active === true, { what: 'the player shown', timeout: 60000 });
  await phase(app, player, 'short title changing every 2 s', (n) => `Faixa ${n}`);
  await phase(app, player, '5 MB title changing every 2 s', (n) => String.fromCharCode(97 + (n % 26)).repeat(BIG));
} finally {
  await app.close();
  player.proc.kill('SIGKILL');
}
