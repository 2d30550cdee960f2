// The small X clients the end-to-end tests put beside the program: the GTK
// test window (test_window.c) and xdotool for real pointer and key input.

import { spawn, execFileSync } from 'node:child_process';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from '../webdriver.mjs';
import { built } from './build_dir.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const TEST_WINDOW = process.env.DZ_TEST_WINDOW || built('dz_test_window');

export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' });

// Starts a test window; `lines` collects what it reports, `xid` is set once
// it is mapped, and `send` writes a command line to it.
export function testWindow(args, { env = process.env } = {}) {
  const proc = spawn(TEST_WINDOW, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const w = { proc, lines: [], xid: null };
  let buf = '';
  proc.stdout.on('data', (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      w.lines.push(line);
      const m = /^mapped (\d+)$/.exec(line);
      if (m) w.xid = m[1];
    }
  });
  w.waitLine = (re, from = 0, what = String(re)) =>
    waitFor(() => w.lines.slice(from).find((l) => re.test(l)), { what, timeout: 15000 });
  w.send = (line) => proc.stdin.write(line + '\n');
  w.close = () => {
    proc.stdin.end();
    proc.kill('SIGTERM');
  };
  return w;
}
