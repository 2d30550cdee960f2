// What the end-to-end tests wait for before they press the launcher's shortcut.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../webdriver.mjs';

// The shortcut's hook is in place once the launcher's log says so.
export function launcherHookInstalled(app) {
  return waitFor(() => {
    try {
      return readFileSync(join(app.dataDir, 'DEVODUZOR', 'spotlight.log'), 'utf8').includes('hook instalado: true');
    } catch {
      return false;
    }
  }, { what: 'the launcher hook installed' });
}
