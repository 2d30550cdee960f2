// The battery pill in the panel's top bar.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;

  function paint(b) {
    if (!b || typeof b !== 'object') return;
    const pill = $('battery-pill');
    pill.classList.toggle('show', b.present === true);
    if (b.present !== true) return;
    const pct = Math.max(0, Math.min(100, Math.round(Number(b.percent) || 0)));
    const charging = b.charging === true;
    $('battery-num').textContent = pct + '%';
    $('batt-fill').setAttribute('width', String(Math.max(1.5, (18.5 * pct) / 100)));
    pill.classList.toggle('charging', charging);
    pill.classList.toggle('low', !charging && pct <= 20);
    const tip = MV.tt(charging ? 'Bateria carregando' : 'Bateria');
    pill.setAttribute('data-tip', tip);
    pill.setAttribute('aria-label', tip);
  }

  function updateBattery() {
    if (!MV.hasBridge) return;
    MV.invoke('get_battery', {}).then(paint, () => {});
  }

  // The program looks at the battery and sends only changes: asking from
  // here every 20 s woke the page's script, and its garbage collector, for
  // nothing.
  function start() { MV.listen('battery_changed', paint); }

  MV.battery = { updateBattery, paint, start };
})();
