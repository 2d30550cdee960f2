// The launcher's answer, command and dictionary modules loaded alone on a
// bare page beside the real assets, with the interface language chosen.
import { openPage } from './harness.mjs';

const SCRIPTS = ['theme.js', 'i18n/en.js', 'i18n/es.js', 'i18n.js', 'wiktionary.js',
  'spotlight/calc.js', 'spotlight/convert.js', 'spotlight/commands.js', 'spotlight/dictionary.js'];

/** openModules({ lang, storage, web, invoke, clock, services }) -> harness handle. */
export async function openModules(opts = {}) {
  const services = opts.services
    ? `<script>window.SpotServices = ${JSON.stringify(opts.services)};</script>` : '';
  const html = '<!doctype html><html><head><meta charset="utf-8">' + services
    + SCRIPTS.map((s) => `<script src="${s}"></script>`).join('') + '</head><body></body></html>';
  return openPage('modules.html', {
    ...opts,
    html,
    storage: { 'morvek-lang': opts.lang || 'pt', ...(opts.storage || {}) },
  });
}
