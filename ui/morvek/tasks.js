// The Home tab's tasks by day: the task card, the entry bar and the day strip.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const C = () => MV.clock;
  const PER_PAGE = 4;
  const DATE_RE = /^\d{4}-\d{2}-\d{2}$/;
  const TIME_RE = /^(\d{1,2}):?(\d{2})$/;

  const st = { selectedDate: null, view: 'pending', page: 0, lastTurn: 0, swallowClickUntil: 0, busy: new Set() };
  const todos = () => MV.store.data.todos;

  // Stored tasks: keep valid ones; a missing, invalid or repeated id gets a new one.
  function loadTodos(raw) {
    const kept = raw.filter((e) => MV.store.isObj(e) && typeof e.text === 'string' && typeof e.date === 'string' && DATE_RE.test(e.date));
    const numeric = (v) => {
      const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
      return Number.isFinite(n) && n > 0 ? n : null;
    };
    for (const e of kept) MV.store.seedId(numeric(e.id));
    const seen = new Set();
    return kept.map((e) => {
      let id = numeric(e.id);
      if (id === null || seen.has(id)) id = MV.store.newId();
      seen.add(id);
      return { ...e, id, time: typeof e.time === 'string' ? e.time : '', done: !!e.done };
    });
  }

  // "0905" -> "09:05"; digits only, at most four.
  function formatTimeField(value) {
    const digits = String(value).replace(/\D/g, '').slice(0, 4);
    return digits.length > 2 ? digits.slice(0, 2) + ':' + digits.slice(2) : digits;
  }
  // The typed time as HH:MM, '' for none typed, null when invalid.
  function parseTime(value) {
    const text = String(value).trim();
    if (text === '') return '';
    const m = TIME_RE.exec(text);
    if (!m) return null;
    const h = Number(m[1]);
    const min = Number(m[2]);
    if (h > 23 || min > 59) return null;
    return C().pad2(h) + ':' + m[2];
  }

  function dayTasks() {
    const key = C().dateKey(st.selectedDate);
    return todos().filter((t) => t.date === key);
  }
  function shownTasks() {
    return dayTasks().filter((t) => (st.view === 'done' ? t.done : !t.done));
  }

  function placePages(animate) {
    for (const p of $('todo-pages').children) {
      const i = Number(p.dataset.page);
      p.classList.toggle('no-anim', !animate);
      p.style.transform = 'translateY(' + (i - st.page) * 100 + '%)';
    }
    const tabs = $('todo-scroll-tabs').children;
    for (let i = 0; i < tabs.length; i++) tabs[i].classList.toggle('active', i === st.page);
  }

  function setTodoPage(index, animate) {
    const count = $('todo-pages').children.length || 1;
    st.page = Math.max(0, Math.min(index, count - 1));
    placePages(animate !== false);
  }

  function row(t) {
    const item = MV.el('div', 'todo-item' + (t.done ? ' is-done' : ''));
    item.dataset.id = String(t.id);
    const check = MV.use(t.done ? 'i-check-circle' : 'i-circle');
    check.setAttribute('class', 'check');
    item.appendChild(check);
    item.appendChild(MV.el('span', 'txt', t.text));
    item.appendChild(MV.el('span', 'tm', t.time || ''));
    const del = MV.el('button', 'del');
    del.title = MV.tt('Excluir');
    del.appendChild(MV.use('i-trash'));
    item.appendChild(del);
    return item;
  }

  function renderTodos() {
    const list = shownTasks();
    const pagesEl = $('todo-pages');
    pagesEl.textContent = '';
    const pageCount = Math.max(1, Math.ceil(list.length / PER_PAGE));
    for (let p = 0; p < pageCount; p++) {
      const page = MV.el('div', 'todo-page');
      page.dataset.page = String(p);
      if (list.length === 0) {
        const empty = MV.el('div', 'todo-empty');
        const pending = st.view === 'pending';
        empty.appendChild(MV.el('b', '', MV.tt(pending ? 'Nenhuma tarefa pendente' : 'Nenhuma tarefa concluída')));
        empty.appendChild(MV.el('span', '', MV.tt(pending ? 'Toque em + para adicionar uma tarefa.' : 'As tarefas que você concluir aparecem aqui.')));
        page.appendChild(empty);
      }
      for (const t of list.slice(p * PER_PAGE, (p + 1) * PER_PAGE)) page.appendChild(row(t));
      pagesEl.appendChild(page);
    }
    const tabs = $('todo-scroll-tabs');
    tabs.textContent = '';
    if (pageCount > 1) {
      for (let p = 0; p < pageCount; p++) {
        const b = MV.el('button');
        b.title = (p + 1) + '/' + pageCount;
        b.setAttribute('aria-label', MV.tt('Seção') + ' ' + (p + 1) + ' ' + MV.tt('de') + ' ' + pageCount);
        b.addEventListener('click', () => setTodoPage(p, true));
        tabs.appendChild(b);
      }
    }
    st.page = Math.min(st.page, pageCount - 1);
    placePages(false);
    const day = dayTasks();
    $('todo-count-badge').textContent = day.filter((t) => t.done).length + '/' + day.length;
    for (const b of document.querySelectorAll('.tf-btn')) b.classList.toggle('active', b.dataset.view === st.view);
    refreshCalendarMarks();
  }

  function onTodoClick(e) {
    if (Date.now() < st.swallowClickUntil) return;
    const item = e.target.closest('.todo-item');
    if (!item) return;
    const id = Number(item.dataset.id);
    if (st.busy.has(id)) return;
    const t = todos().find((x) => x.id === id);
    if (!t) return;
    st.busy.add(id);
    const remove = !!e.target.closest('.del');
    item.classList.add(remove ? 'flash-red' : t.done ? 'flash-blue' : 'flash-green');
    setTimeout(() => item.classList.add('closing'), 430);
    setTimeout(() => {
      st.busy.delete(id);
      const list = todos();
      const i = list.findIndex((x) => x.id === id);
      let message = '';
      if (i >= 0) {
        if (remove) { list.splice(i, 1); message = 'Tarefa excluída'; }
        else { list[i].done = !list[i].done; message = list[i].done ? 'Tarefa concluída!' : 'Tarefa reaberta'; }
      }
      MV.store.queueSave();
      renderTodos();
      if (message) MV.ui.showToast(message);
    }, 780);
  }

  function toggleTaskBar(show) {
    const bar = $('task-bar');
    const on = show === undefined ? !bar.classList.contains('show') : show;
    bar.classList.toggle('show', on);
    if (on) $('task-bar-input').focus({ preventScroll: true });
    MV.ui.reportHot();
  }

  function addNewTask() {
    const input = $('task-bar-input');
    const timeEl = $('task-bar-time-val');
    const text = input.value.trim();
    if (text === '') return;
    const typed = parseTime(timeEl.value);
    if (typed === null) { MV.ui.showToast('Horário inválido'); return; }
    const time = typed === '' ? C().fmtTime(new Date()) : typed;
    todos().push({ id: MV.store.newId(), text, date: C().dateKey(st.selectedDate), time, done: false });
    input.value = '';
    timeEl.value = '';
    $('task-bar').classList.remove('show');
    st.view = 'pending';
    const pending = shownTasks().length;
    st.page = Math.max(0, Math.ceil(pending / PER_PAGE) - 1);
    MV.store.queueSave();
    renderTodos();
    MV.ui.showToast('Tarefa criada!');
    MV.ui.reportHot();
  }

  // ---- day strip ----
  let cellsByKey = new Map();
  function buildCalendar() {
    const strip = $('calendar-strip');
    strip.textContent = '';
    cellsByKey = new Map();
    const today = C().startOfDay(new Date());
    for (let off = -60; off <= 180; off++) {
      const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + off);
      const key = C().dateKey(d);
      const cell = MV.el('div', 'cal-day-cell' + (off === 0 ? ' today' : ''));
      cell.dataset.key = key;
      cell.appendChild(MV.el('span', 'cal-weekday', C().wdName(d)));
      cell.appendChild(MV.el('span', 'cal-day-num', C().pad2(d.getDate())));
      cell.appendChild(MV.el('span', 'cal-dot'));
      cell.addEventListener('click', () => selectDate(d, true));
      strip.appendChild(cell);
      cellsByKey.set(key, cell);
    }
  }
  function relabelStrip() {
    for (const [key, cell] of cellsByKey) {
      const [y, m, d] = key.split('-').map(Number);
      cell.querySelector('.cal-weekday').textContent = C().wdName(new Date(y, m - 1, d));
    }
  }

  // The calendar part (another section) may publish what a day holds.
  function dayHasEvents(key) {
    const cal = MV.calendar;
    if (cal && typeof cal.eventsFor === 'function') {
      const list = cal.eventsFor(key);
      if (list && list.length) return true;
    }
    return MV.store.data.calendarEvents.some((e) => e && e.date === key);
  }

  function refreshCalendarMarks() {
    const selKey = st.selectedDate ? C().dateKey(st.selectedDate) : '';
    const pendingDays = new Set(todos().filter((t) => !t.done).map((t) => t.date));
    for (const [key, cell] of cellsByKey) {
      cell.classList.toggle('active', key === selKey);
      cell.classList.toggle('has-tasks', pendingDays.has(key));
      cell.classList.toggle('has-events', dayHasEvents(key));
    }
    if (MV.calendar && typeof MV.calendar.markSource === 'function') MV.calendar.markSource(selKey);
  }

  function updateDateLabels() {
    const d = st.selectedDate;
    $('current-date-label').textContent = C().wdName(d) + ', ' + C().dayMonth(d);
    $('cal-month-label').textContent = C().monName(d);
    $('cal-year-label').textContent = String(d.getFullYear());
    refreshCalendarMarks();
    if (MV.calendar && typeof MV.calendar.showDay === 'function') MV.calendar.showDay(d);
    else showNoEvents();
  }

  function scrollToSelected(smooth) {
    const strip = $('calendar-strip');
    const cell = cellsByKey.get(C().dateKey(st.selectedDate));
    if (!cell || !strip.clientWidth) return;
    const left = Math.round(cell.offsetLeft - strip.clientWidth / 2 + cell.offsetWidth / 2);
    strip.scrollTo({ left, behavior: smooth ? 'smooth' : 'auto' });
  }

  function selectDate(date, smooth) {
    st.selectedDate = C().startOfDay(date);
    st.page = 0;
    updateDateLabels();
    renderTodos();
    scrollToSelected(smooth);
  }

  // Without the calendar section, the events area says the day is free.
  function showNoEvents() {
    const d = st.selectedDate;
    const today = C().startOfDay(new Date());
    const diff = Math.round((d - today) / 86400000);
    const text = diff === 0 ? MV.tt('Nenhum evento hoje') : diff === 1 ? MV.tt('Nenhum evento amanhã')
      : diff === -1 ? MV.tt('Nenhum evento ontem') : MV.tt('Nenhum evento em {date}', { date: C().dayMonth(d) });
    $('event-title').textContent = text;
  }

  function turnPage(dir) {
    const now = Date.now();
    if (now - st.lastTurn < 660) return;
    const count = $('todo-pages').children.length;
    const next = st.page + dir;
    if (next < 0 || next >= count) return;
    st.lastTurn = now;
    setTodoPage(next, true);
  }

  function wire() {
    MV.store.define('todos', loadTodos);
    $('todo-pages').addEventListener('click', onTodoClick);
    for (const b of document.querySelectorAll('.tf-btn')) {
      b.addEventListener('click', () => {
        if (b.dataset.view === st.view) return;
        st.view = b.dataset.view;
        st.page = 0;
        renderTodos();
      });
    }
    const list = $('todo-list');
    list.addEventListener('wheel', (e) => {
      e.preventDefault();
      if (Math.abs(e.deltaY) >= 12) turnPage(e.deltaY > 0 ? 1 : -1);
    }, { passive: false });
    let touchY = null;
    list.addEventListener('touchstart', (e) => { touchY = e.touches[0].clientY; }, { passive: true });
    list.addEventListener('touchend', (e) => {
      if (touchY === null) return;
      const dy = touchY - e.changedTouches[0].clientY;
      touchY = null;
      if (Math.abs(dy) >= 30) { turnPage(dy > 0 ? 1 : -1); st.swallowClickUntil = Date.now() + 250; }
    });
    $('btn-open-task-bar').addEventListener('click', () => toggleTaskBar());
    const timeEl = $('task-bar-time-val');
    timeEl.addEventListener('input', () => { timeEl.value = formatTimeField(timeEl.value); });
    for (const id of ['task-bar-input', 'task-bar-time-val']) {
      $(id).addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); addNewTask(); } });
    }
    $('task-bar-submit-btn').addEventListener('click', addNewTask);
    const strip = $('calendar-strip');
    strip.addEventListener('wheel', (e) => {
      if (Math.abs(e.deltaY) > Math.abs(e.deltaX)) { e.preventDefault(); strip.scrollLeft += e.deltaY; }
    }, { passive: false });
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => scrollToSelected(false)).observe(strip);
    $('cal-month-block').addEventListener('click', () => selectDate(new Date(), true));
    window.addEventListener('resize', () => placePages(false));
    MV.ui.onCollapse(() => $('task-bar').classList.remove('show'));
    window.addEventListener('morvek-language', () => {
      relabelStrip();
      updateDateLabels();
      renderTodos();
    });
  }

  // Before the stored data: the strip, today, an empty card.
  function beforeLoad() {
    buildCalendar();
    selectDate(new Date(), false);
  }
  function afterLoad() {
    updateDateLabels();
    renderTodos();
  }

  MV.tasks = {
    st, loadTodos, parseTime, formatTimeField, renderTodos, addNewTask, buildCalendar, refreshCalendarMarks,
    selectDate, scrollToSelected, updateDateLabels, setTodoPage, toggleTaskBar, wire, beforeLoad, afterLoad,
  };
})();
