// A setting this system cannot carry out is shown unavailable, with the
// reason, in every language, and its stored value is never written.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, until } from './harness.mjs';
import { SETTINGS } from './morvek-env.mjs';

const REASONS = {
  pt: 'Indisponível neste sistema: o X11 não permite esconder uma janela das capturas de tela.',
  en: 'Not available on this system: X11 has no way to hide a window from screen captures.',
  es: 'No disponible en este sistema: X11 no permite ocultar una ventana de las capturas de pantalla.',
};

for (const [lang, reason] of Object.entries(REASONS)) {
  test(`hiding the HUD from captures, ${lang}: unavailable with its reason; the stored value stays`, async () => {
    const state = { ...SETTINGS, fps_mode: true, fps_hide_from_capture: true, fps_shortcut: 'Alt+Shift+F', spotlight_shortcut: 'Alt+Space' };
    const setter = (args) => { state[args.key] = 'enabled' in args ? args.enabled : args.value; return { ...state }; };
    const h = await openPage('settings.html', {
      storage: { 'morvek-lang': lang },
      invoke: {
        get_settings: () => ({ ...state }), get_language: { pref: lang, lang },
        set_setting: setter, set_number_setting: setter, set_text_setting: setter,
        hide: null, start_drag: null, spotlight_record_shortcut: null,
      },
    });
    await h.waitForCall('get_settings');
    await until(() => h.page.evaluate(() => !document.querySelector('[data-key="fps_mode"]').disabled));
    await h.page.click('#tab-fps');
    const sw = '[data-key="fps_hide_from_capture"]';
    const seen = () => h.page.evaluate((s) => {
      const input = document.querySelector(s);
      const row = input.closest('.row');
      const note = document.getElementById(input.getAttribute('aria-describedby'));
      return { checked: input.checked, disabled: input.disabled, note: note && note.offsetParent ? note.textContent : null,
        dim: Number(getComputedStyle(row.querySelector('.row-ctl')).opacity) < 1 };
    }, sw);
    assert.deepEqual(await seen(), { checked: false, disabled: true, note: reason, dim: true });
    // A click on the switch or its label changes nothing and saves nothing.
    await h.page.click(`${sw} + .track`, { force: true });
    await h.page.evaluate((s) => { const i = document.querySelector(s); i.dispatchEvent(new Event('change', { bubbles: true })); }, sw);
    // Another setting saved, then the record comes back: still shown off, stored on.
    await h.page.click('[data-key="fps_show_ram"]');
    await h.waitForCall('set_setting');
    await h.emit('settings_changed', { ...state });
    assert.deepEqual(h.callsOf('set_setting').map((a) => a.key), ['fps_show_ram']);
    assert.equal(state.fps_hide_from_capture, true);
    assert.deepEqual(await seen(), { checked: false, disabled: true, note: reason, dim: true });
    await h.close();
  });
}
