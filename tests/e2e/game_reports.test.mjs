// Game session reports in the real program: the files of the data folder's
// sessions folder are listed on the settings page, newest end first, and a
// file that is not a report is left out without taking the others with it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, tempDir, waitFor, brazilianLocale } from './webdriver.mjs';

function report(startedAt, pid, over = {}) {
  return {
    id: `${startedAt}-${pid}`, game: 'testgame', startedAt, endedAt: startedAt + 61500, seconds: 61,
    fps: 99.5, low1: 80.25, low01: 61, stutters: 0, maxGpuTemp: null, outcome: 'unknown', exitCode: null,
    diagnosis: null, category: null, ...over,
  };
}

test('the settings page lists the stored reports and opens one', async () => {
  const dataDir = tempDir('dz-data-');
  const sessions = join(dataDir, 'DEVODUZOR', 'sessions');
  mkdirSync(sessions, { recursive: true, mode: 0o700 });
  const older = report(1765700000000, 41, { game: 'older', outcome: 'normal', exitCode: 0 });
  const newer = report(1765710000000, 42, { game: 'newer', outcome: 'detached', stutters: 3 });
  writeFileSync(join(sessions, `${older.id}.json`), JSON.stringify(older, null, 2));
  writeFileSync(join(sessions, `${newer.id}.json`), JSON.stringify(newer, null, 2));
  writeFileSync(join(sessions, '1765720000000-43.json'), JSON.stringify(report(1765720000000, 43)).slice(0, 60));
  writeFileSync(join(sessions, 'notes.txt'), 'not a report');

  // English, whatever the machine's locale: the report texts follow the
  // interface language. Numbers under a Brazilian locale, where the decimal
  // point is a comma: the reports' decimals must come back as written.
  const app = await launch({ dataDir, env: { ...brazilianLocale(), LANGUAGE: 'en' } });
  try {
    await app.switchTo('index.html');
    const listed = await app.invoke('fps_sessions', {});
    assert.deepEqual(listed.ok.map((r) => r.id), [newer.id, older.id], JSON.stringify(listed));
    assert.deepEqual(listed.ok[0], newer);

    const opened = await app.invoke('open_settings_tab', { tab: 'fps-reports' });
    assert.ok(!('err' in opened), JSON.stringify(opened));
    await app.switchTo('settings.html');
    const rows = await waitFor(() => app.execute(
      `const rows = [...document.querySelectorAll('#fps-reports-list > button .row-title')].map((r) => r.textContent);
       return rows.length ? rows : null;`), { what: 'report rows' });
    assert.deepEqual(rows, ['newer · Stutters detected', 'older']);
    await app.execute(`document.querySelector('#fps-reports-list > button').click();`);
    const detail = await waitFor(() => app.execute(
      `const m = document.getElementById('fps-report-modal');
       return m && !m.hidden ? document.getElementById('fps-report-detail').textContent : null;`), { what: 'detail sheet' });
    assert.match(detail, /The session ended because the game lost the foreground\./);
    assert.match(detail, /Stutters detected: 3/);
    assert.match(detail, /Time monitored: 61s/);
  } finally {
    await app.close();
  }
});
