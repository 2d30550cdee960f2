// The test account service (tests/servers/account_server.py) as a child
// process spoken to by JSON lines: its hello (address, CA file) and a
// control call that fails the test when the service refuses a message.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { tempDir } from '../webdriver.mjs';

const SERVER = resolve(dirname(fileURLToPath(import.meta.url)), '../../servers/account_server.py');

export async function startAccountService() {
  const child = spawn('python3', [SERVER, tempDir('dz-acc-certs-')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error('the account server ended');
    return JSON.parse(value);
  };
  const hello = await next();
  return {
    ...hello,
    async control(msg) {
      child.stdin.write(JSON.stringify(msg) + '\n');
      const reply = await next();
      assert.ok(reply.ok, `${JSON.stringify(msg)} -> ${JSON.stringify(reply)}`);
      return reply;
    },
    async stop() {
      child.stdin.end();
      child.kill('SIGTERM');
      if (child.exitCode === null && child.signalCode === null) await new Promise((r) => child.once('exit', r));
    },
  };
}
