// The game reports of the settings page: the stored sessions, newest first,
// eight to a page, a filter by how the game ended, and a detail sheet.
// The texts built here go through the page's translation; a report's own
// diagnosis is shown as stored.
(function () {
  'use strict';

  var REPORTS_PER_PAGE = 8;
  var FILTERS = [
    ['all', 'Todos'],
    ['unexpected', 'Encerramentos inesperados'],
    ['normal', 'Encerramentos normais'],
    ['detached', 'Sessões interrompidas'],
    ['unknown', 'Código não disponível'],
    ['stutter', 'Com travadas']
  ];
  var OUTCOME_TEXT = {
    unexpected: 'O jogo foi encerrado inesperadamente.',
    normal: 'O jogo foi encerrado normalmente.',
    detached: 'A sessão foi encerrada porque o jogo perdeu o primeiro plano.'
  };
  var NO_CODE_TEXT = 'O processo terminou, mas o sistema não disponibilizou um código de saída.';

  var shell = window.__SHELL__;
  function tr(text, vars) { return typeof window.tt === 'function' ? window.tt(text, vars) : text; }
  var section = document.getElementById('fps-reports-section');
  var sheetHost = document.getElementById('owned-sheets');
  if (!section || !sheetHost) return;

  var fpsReports = [];
  var fpsReportsPage = 0;
  var loadSeq = 0;

  // ---- building blocks ----
  function el(tag, attrs, children) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') e.textContent = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { e.appendChild(c); });
    return e;
  }

  function closeIcon() {
    var NS = 'http://www.w3.org/2000/svg';
    var svg = document.createElementNS(NS, 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('width', '14');
    svg.setAttribute('height', '14');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '1.6');
    svg.setAttribute('stroke-linecap', 'round');
    var path = document.createElementNS(NS, 'path');
    path.setAttribute('d', 'M4 4l8 8M12 4l-8 8');
    svg.appendChild(path);
    return svg;
  }

  var filter = el('select', { 'class': 'sel wide', id: 'fps-report-filter', 'aria-labelledby': 'fps-report-filter-title' },
    FILTERS.map(function (f) { return el('option', { value: f[0], text: f[1] }); }));
  var list = el('div', { id: 'fps-reports-list', 'class': 'fps-reports-list' });
  var prev = el('button', { type: 'button', 'class': 'btn', id: 'fps-reports-prev', text: 'Anterior' });
  var next = el('button', { type: 'button', 'class': 'btn', id: 'fps-reports-next', text: 'Próxima' });
  var counter = el('span', { id: 'fps-reports-page', 'class': 'fps-reports-page', 'aria-live': 'polite' });

  [
    el('section', { 'class': 'section' }, [
      el('div', { 'class': 'card' }, [
        el('div', { 'class': 'row' }, [
          el('div', { 'class': 'row-text' }, [
            el('div', { 'class': 'row-title', id: 'fps-report-filter-title', text: 'Filtrar relatórios' }),
            el('div', { 'class': 'row-desc', text: 'Não classificamos como erro o que não foi comprovado pelo sistema.' })
          ]),
          el('div', { 'class': 'row-ctl' }, [filter])
        ])
      ])
    ]),
    el('section', { 'class': 'section' }, [
      el('div', { 'class': 'card', id: 'fps-reports' }, [
        list,
        el('div', { 'class': 'fps-reports-pager' }, [prev, counter, next])
      ]),
      el('p', { 'class': 'hint', text: 'Os detalhes preservam o código de saída bruto do processo. Relatórios ficam neste computador até que você autorize sincronização.' })
    ])
  ].forEach(function (node) { section.appendChild(node); });

  var detail = el('div', { id: 'fps-report-detail', 'class': 'fps-report-detail' });
  var modal = el('div', { 'class': 'veil', id: 'fps-report-modal', hidden: '' }, [
    el('div', { 'class': 'sheet narrow selectable', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'fps-report-title', tabindex: '-1' }, [
      el('div', { 'class': 'sheet-head' }, [
        el('h2', { 'class': 'sheet-title', id: 'fps-report-title', text: 'Autópsia de sessão' }),
        el('button', { type: 'button', 'class': 'icon-btn', 'data-close': '', 'aria-label': 'Fechar' }, [closeIcon()])
      ]),
      el('div', { 'class': 'sheet-body' }, [detail])
    ])
  ]);
  sheetHost.appendChild(modal);

  // The static texts above follow the interface language like the rest of the page.
  if (window.I18n && typeof window.I18n.apply === 'function') {
    window.I18n.apply(section);
    window.I18n.apply(modal);
  }

  // ---- texts of a report ----
  function isNum(v) { return typeof v === 'number' && isFinite(v); }

  function numberText(v) { return isNum(v) ? String(Math.round(v)) : '—'; }

  function codeText(code) {
    if (!isNum(code) || code < 0 || code > 0xFFFFFFFF || Math.floor(code) !== code) return tr('Não disponível');
    var hex = code.toString(16).toUpperCase();
    while (hex.length < 8) hex = '0' + hex;
    return '0x' + hex;
  }

  function gameText(r) { return typeof r.game === 'string' && r.game ? r.game : tr('Jogo'); }
  function countOf(v) { return isNum(v) ? v : 0; }

  function locale() {
    var I = window.I18n;
    var tag = I && typeof I.locale === 'function' ? I.locale() : null;
    return typeof tag === 'string' && tag ? tag : 'pt-BR';
  }

  function whenText(ms) {
    if (!isNum(ms)) return '—';
    var d = new Date(ms);
    if (isNaN(d.getTime())) return '—';
    try {
      return d.toLocaleString(locale(), { dateStyle: 'short', timeStyle: 'short' });
    } catch (e) {
      return d.toLocaleString();
    }
  }

  function matches(r, f) {
    if (f === 'stutter') return Number(r.stutters) > 0;
    if (f === 'unexpected' || f === 'normal' || f === 'detached' || f === 'unknown') return r.outcome === f;
    return true;
  }

  // ---- list ----
  function renderFpsReports() {
    var f = filter.value;
    var shown = fpsReports.filter(function (r) { return matches(r, f); });
    var pages = Math.max(1, Math.ceil(shown.length / REPORTS_PER_PAGE));
    if (fpsReportsPage > pages - 1) fpsReportsPage = pages - 1;
    if (fpsReportsPage < 0) fpsReportsPage = 0;
    var slice = shown.slice(fpsReportsPage * REPORTS_PER_PAGE, (fpsReportsPage + 1) * REPORTS_PER_PAGE);

    while (list.firstChild) list.removeChild(list.firstChild);
    slice.forEach(function (r) {
      var title = gameText(r);
      if (r.outcome === 'unexpected') title += ' · ' + tr('Encerramento inesperado');
      else if (Number(r.stutters) > 0) title += ' · ' + tr('Travadas detectadas');
      var desc = whenText(r.endedAt) + ' · ' + numberText(r.fps) + ' FPS · ' + countOf(r.seconds) + 's · ' +
        tr('Código {code}', { code: codeText(r.exitCode) });
      var row = el('button', { type: 'button', 'class': 'fps-report-row' }, [
        el('span', { 'class': 'row-title', text: title }),
        el('span', { 'class': 'row-desc', text: desc })
      ]);
      row.addEventListener('click', function () { reportDetail(r, row); });
      list.appendChild(row);
    });
    if (!slice.length) list.appendChild(el('div', { 'class': 'fps-report-empty', text: tr('Nenhum relatório neste filtro.') }));

    counter.textContent = tr('Página {n} de {pages}', { n: fpsReportsPage + 1, pages: pages });
    prev.disabled = fpsReportsPage <= 0;
    next.disabled = fpsReportsPage >= pages - 1;
  }

  // The list follows a language change at once (the detail sheet on its next opening).
  window.addEventListener('morvek-language', function () { renderFpsReports(); });

  function loadFpsReports() {
    var seq = ++loadSeq;
    var done = function (answer) {
      if (seq !== loadSeq) return;  // a later load answers for the list
      fpsReports = Array.isArray(answer)
        ? answer.filter(function (r) { return r && typeof r === 'object' && !Array.isArray(r); })
        : [];
      renderFpsReports();
    };
    var asked;
    try {
      asked = shell.core.invoke('fps_sessions', {});
    } catch (e) {
      asked = Promise.reject(e);
    }
    Promise.resolve(asked).then(done, function () { done([]); });
  }

  // ---- detail sheet ----
  function reportDetail(r, opener) {
    while (detail.firstChild) detail.removeChild(detail.firstChild);
    detail.appendChild(el('h3', { 'class': 'info-head', text: gameText(r) }));
    detail.appendChild(el('p', { 'class': 'info-text', text: tr(OUTCOME_TEXT[r.outcome] || NO_CODE_TEXT) }));
    if (typeof r.diagnosis === 'string' && r.diagnosis) {
      detail.appendChild(el('h3', { 'class': 'info-head', text: tr('Leitura do sistema') }));
      detail.appendChild(el('p', { 'class': 'info-text', text: r.diagnosis }));
    }
    var lines = [
      tr('Código de saída: {code}', { code: codeText(r.exitCode) }),
      tr('Último FPS: {fps} · 1% low: {low1} · 0,1% low: {low01}', { fps: numberText(r.fps), low1: numberText(r.low1), low01: numberText(r.low01) }),
      tr('Travadas detectadas: {n}', { n: countOf(r.stutters) }),
      tr('Duração monitorada: {n}s', { n: countOf(r.seconds) })
    ];
    if (r.maxGpuTemp !== null && r.maxGpuTemp !== undefined) lines.push(tr('Máxima da GPU: {n}°C', { n: numberText(r.maxGpuTemp) }));
    detail.appendChild(el('h3', { 'class': 'info-head', text: tr('Detalhes reais') }));
    detail.appendChild(el('p', { 'class': 'info-text fps-report-lines', text: lines.join('\n') }));
    if (typeof window.openModal === 'function') window.openModal(modal, null);
    else modal.hidden = false;
    modal._opener = opener || modal._opener;
  }

  // ---- wiring ----
  filter.addEventListener('change', function () {
    fpsReportsPage = 0;
    renderFpsReports();
  });
  prev.addEventListener('click', function () {
    fpsReportsPage--;
    renderFpsReports();
  });
  next.addEventListener('click', function () {
    fpsReportsPage++;
    renderFpsReports();
  });

  // The list loads when the tab is clicked and whenever the tab comes into
  // view (restored on open, chosen with the arrow keys or by another window).
  var tab = document.getElementById('tab-fps-reports');
  var panel = document.getElementById('panel-fps-reports');
  if (tab) {
    tab.addEventListener('click', function () {
      // a click on the tab already in view; one that brings it into view loads below
      if (panel && !panel.hidden) loadFpsReports();
    });
  }
  if (panel && typeof MutationObserver === 'function') {
    new MutationObserver(function () {
      if (!panel.hidden) loadFpsReports();
    }).observe(panel, { attributes: true, attributeFilter: ['hidden'] });
  }

  if (shell && shell.event && typeof shell.event.listen === 'function') {
    shell.event.listen('fps_session_report', function () { loadFpsReports(); });
  }

  renderFpsReports();
  if (panel && !panel.hidden) loadFpsReports();
})();
