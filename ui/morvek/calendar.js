// The calendar of the Home tab: the Google events of the signed-in account,
// fetched through the account service and cached by day, the events saved on
// this computer, the calendar picker, and the selected day's list in pages
// of four. The day strip (tasks.js) owns the selected day and asks this
// section to show it.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;
  const C = () => MV.clock;

  // The addresses the page accepts from the calendar service: meeting links
  // open only on the meeting host, account pictures load only from the
  // picture domain (or one of its subdomains).
  const PROVIDER = { meetHost: 'meet.google.com', pictureDomain: 'googleusercontent.com' };
  const RANGE_DAYS = 30;
  const FRESH_MS = 60000;
  const POLL_MS = 60000;
  const PER_PAGE = 4;
  const PICTURE_MAX = 2048;
  const MARK_IMAGE = 'img/google-calendar.svg';
  const STORE_KEY = 'calendar.selectedSource';
  const WHEEL_MIN = 12;
  const SWIPE_MIN = 30;
  const TURN_LOCK_MS = 660;
  const SWALLOW_CLICK_MS = 250;
  const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})/;

  const cs = {
    googleCalendarAllowed: false,
    googleCalendarConnected: false,
    googleCalendarCanReadAll: false,
    googleCalendarPicture: '',
    googleCalendarAccount: '',
    calendarEvents: {},
    calendarFetchedAt: {},
    calendarPending: {},
    calendarSources: new Map(),
    selectedGoogleCalendar: 'all',
    calendarRequest: 0,
    calendarSyncCount: 0,
    calendarShowingEvents: false,
    eventPageIndex: 0,
    // Raised on every account change, so a status reply for the previous
    // account is not taken for the current one.
    accountEpoch: 0,
    turnLockedUntil: 0,
    swallowClickUntil: 0,
    pollTimer: 0,
  };
  const personalEvents = () => MV.store.data.calendarEvents;

  // ---- page storage ----
  function readSelection() {
    try {
      const v = localStorage.getItem(STORE_KEY);
      return typeof v === 'string' && v !== '' ? v : 'all';
    } catch (e) { return 'all'; }
  }
  function storeSelection(v) {
    try { localStorage.setItem(STORE_KEY, v); } catch (e) { /* kept while the page lives */ }
  }
  function forgetSelection() {
    try { localStorage.removeItem(STORE_KEY); } catch (e) { /* nothing stored */ }
  }

  // ---- items ----
  function calendarIdOf(item) {
    if (!item || typeof item !== 'object') return 'primary';
    if (typeof item.calendar_id === 'string' && item.calendar_id !== '') return item.calendar_id;
    const id = typeof item.id === 'string' ? item.id : '';
    if (id.startsWith('local-')) return 'local';
    const cut = id.indexOf(':');
    if (cut > 0) return id.slice(0, cut);
    return 'primary';
  }
  function calendarNameOf(item) {
    if (item && typeof item.calendar_name === 'string' && item.calendar_name !== '') return item.calendar_name;
    const id = calendarIdOf(item);
    if (id === 'primary') return MV.tt('Google Agenda');
    if (id === 'local') return MV.tt('Neste dispositivo');
    const known = cs.calendarSources.get(id);
    return known || id;
  }
  function sourceName(id) {
    const known = cs.calendarSources.get(id);
    if (known) return known;
    return id === 'primary' ? MV.tt('Google Agenda') : id;
  }

  // A saved local event as a list item.
  function localItem(e) {
    const time = typeof e.time === 'string' ? e.time : '';
    return {
      id: 'local-' + e.id, calendar_id: 'local', title: e.title,
      start: time ? e.date + 'T' + time + ':00' : e.date, all_day: !time,
    };
  }
  function localItemsOn(key) {
    return personalEvents().filter((e) => e && e.date === key).map(localItem);
  }

  // While the picker is out of sight (signed out, not connected) no calendar
  // is chosen, so nothing it would hide stays hidden.
  function selection() {
    return cs.googleCalendarAllowed && cs.googleCalendarConnected ? cs.selectedGoogleCalendar : 'all';
  }
  function filterCalendarEvents(list) {
    const sel = selection();
    const items = Array.isArray(list) ? list : [];
    return sel === 'all' ? items.slice() : items.filter((it) => calendarIdOf(it) === sel);
  }
  function uniqueSorted(list) {
    const seen = new Set();
    const out = [];
    for (const it of list) {
      const k = calendarIdOf(it) + '\u0000' + String(it && it.id);
      if (seen.has(k)) continue;
      seen.add(k);
      out.push(it);
    }
    return out.sort((a, b) => String(a.start).localeCompare(String(b.start)));
  }

  // ---- times ----
  function localMidnight(text) {
    const m = typeof text === 'string' ? DATE_RE.exec(text) : null;
    if (!m) return NaN;
    return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
  }
  function instant(text) { return typeof text === 'string' ? Date.parse(text) : NaN; }
  const addDays = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
  const selectedDate = () => (MV.tasks && MV.tasks.st.selectedDate) || null;
  const keyOf = (d) => C().dateKey(d);

  // The days [from, from + 30) that a reply fills, each with its items.
  function spreadEvents(events, from) {
    const days = new Map();
    for (let i = 0; i < RANGE_DAYS; i++) days.set(keyOf(addDays(from, i)), []);
    const rangeEnd = addDays(from, RANGE_DAYS).getTime();
    if (!Array.isArray(events)) return days;
    for (const ev of events) {
      if (!ev || typeof ev !== 'object') continue;
      const allDay = ev.all_day === true;
      const start = allDay ? localMidnight(ev.start) : instant(ev.start);
      const end = ev.end === undefined || ev.end === null ? start + 1 : allDay ? localMidnight(ev.end) : instant(ev.end);
      if (!Number.isFinite(start) || !Number.isFinite(end)) continue;
      // An exclusive end: an event ending at midnight adds no day.
      const last = C().startOfDay(new Date(end - 1)).getTime();
      let day = C().startOfDay(new Date(Math.max(start, from.getTime())));
      while (day.getTime() <= last && day.getTime() < rangeEnd) {
        const list = days.get(keyOf(day));
        if (list) list.push(ev);
        day = addDays(day, 1);
      }
    }
    return days;
  }

  function rebuildSources() {
    const sources = new Map();
    for (const key of Object.keys(cs.calendarEvents)) {
      for (const it of cs.calendarEvents[key]) {
        const id = calendarIdOf(it);
        if (id === 'local' || sources.has(id)) continue;
        const name = it && typeof it.calendar_name === 'string' && it.calendar_name !== '' ? it.calendar_name : '';
        sources.set(id, name);
      }
    }
    cs.calendarSources = sources;
  }

  // Cached data became stale: replies in flight are dropped when they come,
  // and a refresh starts a fetch of its own instead of waiting on them.
  function staleRequests() {
    cs.calendarRequest++;
    cs.calendarPending = {};
  }

  function clearCache() {
    cs.calendarEvents = {};
    cs.calendarFetchedAt = {};
    cs.calendarSources = new Map();
  }

  // ---- requests in flight ----
  function addSync(delta) {
    cs.calendarSyncCount = Math.max(0, cs.calendarSyncCount + delta);
    const busy = cs.calendarSyncCount > 0;
    $('calendar-sync-progress').hidden = !busy;
    const btn = $('calendar-refresh');
    btn.classList.toggle('spinning', busy);
    btn.disabled = busy;
  }

  // ---- buttons ----
  function linked() { return cs.googleCalendarAllowed && cs.googleCalendarConnected; }
  function updateRefreshButton() {
    $('calendar-refresh').hidden = cs.calendarShowingEvents || !linked();
  }
  function updateButtons() {
    updateRefreshButton();
    updatePicker();
  }

  function pictureAddress(text) {
    if (typeof text !== 'string' || text === '' || text.length > PICTURE_MAX) return '';
    let u;
    try { u = new URL(text); } catch (e) { return ''; }
    if (u.protocol !== 'https:') return '';
    const host = u.hostname.toLowerCase();
    const domain = PROVIDER.pictureDomain;
    return host === domain || host.endsWith('.' + domain) ? text : '';
  }

  // The account picture as a data: address the native side fetched, asked
  // once per address; the mark stands in until it comes, and when it cannot.
  let picture = { address: '', data: '' };
  function pictureSource() {
    const address = pictureAddress(cs.googleCalendarPicture);
    if (address !== picture.address) {
      const mine = { address, data: '' };
      picture = mine;
      if (address) {
        MV.invoke('web_picture', { url: address }).then((url) => {
          if (picture !== mine || typeof url !== 'string' || !url.startsWith('data:image/')) return;
          mine.data = url;
          updatePicker();
        }, () => {});
      }
    }
    return picture.data || MARK_IMAGE;
  }

  function updatePicker() {
    const picker = $('calendar-source-picker');
    picker.hidden = !linked();
    if (cs.calendarSources.size > 0 && cs.selectedGoogleCalendar !== 'all' && !cs.calendarSources.has(cs.selectedGoogleCalendar)) {
      cs.selectedGoogleCalendar = 'all';
    }
    const single = cs.selectedGoogleCalendar !== 'all';
    const label = single ? sourceName(cs.selectedGoogleCalendar) : MV.tt('Todas as agendas');
    const trigger = $('calendar-source-trigger');
    const name = MV.tt('Trocar agenda') + ': ' + label;
    trigger.title = name;
    trigger.setAttribute('aria-label', name);
    trigger.setAttribute('aria-pressed', single ? 'true' : 'false');
    const img = $('calendar-source-image');
    const src = pictureSource();
    if (img.getAttribute('src') !== src) img.setAttribute('src', src);
    img.classList.toggle('is-mark', src === MARK_IMAGE);
  }

  function cycleSource() {
    const order = ['all', ...cs.calendarSources.keys()];
    const at = order.indexOf(cs.selectedGoogleCalendar);
    const next = at < 0 ? 'all' : order[(at + 1) % order.length];
    cs.selectedGoogleCalendar = next;
    storeSelection(next);
    updatePicker();
    MV.tasks.refreshCalendarMarks();
    refreshGoogleEvents(false);
  }

  // Lights the dot under the picker; called with the day strip's marks.
  function markSource(key) {
    const dot = $('calendar-source-indicator');
    if (!dot) return;
    const google = filterCalendarEvents(cs.calendarEvents[key]).length > 0;
    const local = selection() === 'all' && personalEvents().some((e) => e && e.date === key);
    dot.classList.toggle('on', !!key && (google || local));
  }

  // ---- the events area ----
  function setShowing(on) {
    if (cs.calendarShowingEvents !== on) {
      cs.calendarShowingEvents = on;
      if (MV.widgets) MV.widgets.refreshTray();
    }
    $('cal-event-list-wrap').hidden = !on;
    $('cal-empty-controls').hidden = on;
    $('calendar-add-tray').hidden = !on;
    $('cal-events').classList.toggle('showing', on);
    updateRefreshButton();
  }

  // A message or the empty heading in place of the list.
  function showMessage(text, freeTime) {
    $('event-title').textContent = text;
    $('event-subtitle').textContent = freeTime ? MV.tt('Aproveite seu tempo livre!') : '';
    $('calendar-event-pages').textContent = '';
    $('calendar-scroll-tabs').textContent = '';
    cs.eventPageIndex = 0;
    setShowing(false);
  }

  function emptyCalendarLabels() {
    const d = selectedDate();
    if (!d) return;
    const today = C().startOfDay(new Date());
    const diff = Math.round((C().startOfDay(d) - today) / 86400000);
    const text = diff === 0 ? MV.tt('Nenhum evento hoje') : diff === 1 ? MV.tt('Nenhum evento amanhã')
      : diff === -1 ? MV.tt('Nenhum evento ontem') : MV.tt('Nenhum evento em {date}', { date: C().dayMonth(d) });
    showMessage(text, true);
  }

  function meetAddress(value) {
    if (typeof value !== 'string' || value === '') return null;
    let u;
    try { u = new URL(value); } catch (e) { return null; }
    return u.protocol === 'https:' && u.host === PROVIDER.meetHost ? u.href : null;
  }

  function openMeet(url) {
    if (!MV.hasBridge) return;
    MV.invoke('open_url', { url }).catch(() => MV.ui.showToast('Não foi possível abrir o Google Meet'));
  }

  function eventRow(it, upcoming) {
    const row = MV.el('div', 'cal-event');
    const allDay = it.all_day === true;
    const when = allDay ? null : new Date(instant(it.start));
    const timed = when && !Number.isNaN(when.getTime());
    const time = MV.el('div', 'cal-ev-time');
    if (upcoming && timed) time.appendChild(MV.el('span', 'cal-ev-date', C().wdName(when) + ', ' + C().dayMonth(when)));
    const clock = MV.el('span', 'cal-ev-clock');
    if (allDay) clock.textContent = MV.tt('Dia inteiro');
    else if (timed) clock.textContent = when.toLocaleTimeString(MV.locale(), { hour: '2-digit', minute: '2-digit' });
    time.appendChild(clock);
    if (!allDay && timed) time.appendChild(MV.el('span', 'cal-ev-period', MV.tt(when.getHours() < 12 ? 'Manhã' : 'Tarde')));
    row.appendChild(time);
    const divider = MV.el('span', 'cal-ev-divider', '|');
    divider.setAttribute('aria-hidden', 'true');
    row.appendChild(divider);
    const main = MV.el('div', 'cal-ev-main');
    const title = typeof it.title === 'string' && it.title !== '' ? it.title : MV.tt('Sem título');
    main.appendChild(MV.el('span', 'cal-ev-title', title));
    const local = calendarIdOf(it) === 'local';
    main.appendChild(MV.el('span', 'cal-ev-source', MV.tt(local ? 'Neste dispositivo' : 'Google Agenda')));
    row.appendChild(main);
    const meet = meetAddress(it.meet_url);
    if (meet) {
      row.classList.add('is-link');
      row.tabIndex = 0;
      row.setAttribute('role', 'link');
      row.setAttribute('aria-label', title + ' · Abrir Google Meet');
      const open = MV.icon('external-link', 'cal-ev-open');
      row.appendChild(open);
      row.addEventListener('click', () => { if (Date.now() >= cs.swallowClickUntil) openMeet(meet); });
      row.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); openMeet(meet); } });
    }
    return row;
  }

  function placeEventPages(animate) {
    for (const p of $('calendar-event-pages').children) {
      const i = Number(p.dataset.page);
      p.classList.toggle('no-anim', !animate);
      p.style.transform = 'translateY(' + (i - cs.eventPageIndex) * 100 + '%)';
    }
    const tabs = $('calendar-scroll-tabs').children;
    for (let i = 0; i < tabs.length; i++) tabs[i].classList.toggle('active', i === cs.eventPageIndex);
  }
  function setEventPage(index, animate) {
    const count = $('calendar-event-pages').children.length || 1;
    cs.eventPageIndex = Math.max(0, Math.min(index, count - 1));
    placeEventPages(animate !== false);
  }
  function turnEventPage(dir) {
    const now = Date.now();
    if (now < cs.turnLockedUntil) return;
    const count = $('calendar-event-pages').children.length;
    const next = cs.eventPageIndex + dir;
    if (next < 0 || next >= count) return;
    cs.turnLockedUntil = now + TURN_LOCK_MS;
    setEventPage(next, true);
  }

  function renderList(list, upcoming) {
    const items = filterCalendarEvents(list);
    if (selection() === 'all') items.push(...localItemsOn(keyOf(selectedDate())));
    if (items.length === 0) {
      if (cs.googleCalendarConnected && !cs.googleCalendarCanReadAll) {
        showMessage(MV.tt('Desconecte e conecte o Google Agenda nas Configurações para ver todos os eventos.'), false);
      } else emptyCalendarLabels();
      return;
    }
    const pagesEl = $('calendar-event-pages');
    pagesEl.textContent = '';
    const pageCount = Math.max(1, Math.ceil(items.length / PER_PAGE));
    for (let p = 0; p < pageCount; p++) {
      const page = MV.el('div', 'cal-event-page');
      page.dataset.page = String(p);
      for (const it of items.slice(p * PER_PAGE, (p + 1) * PER_PAGE)) page.appendChild(eventRow(it, upcoming));
      pagesEl.appendChild(page);
    }
    const tabs = $('calendar-scroll-tabs');
    tabs.textContent = '';
    if (pageCount > 1) {
      for (let p = 0; p < pageCount; p++) {
        const b = MV.el('button');
        b.type = 'button';
        b.title = (p + 1) + '/' + pageCount;
        b.setAttribute('aria-label', MV.tt('Seção') + ' ' + (p + 1) + ' ' + MV.tt('de') + ' ' + pageCount);
        b.addEventListener('click', () => setEventPage(p, true));
        tabs.appendChild(b);
      }
    }
    $('cal-event-list-wrap').classList.toggle('paged', pageCount > 1);
    cs.eventPageIndex = Math.min(cs.eventPageIndex, pageCount - 1);
    placeEventPages(false);
    MV.refreshIcons(pagesEl);
    setShowing(true);
  }

  // The selected day from the cache: its events, or for an empty today the
  // next ones.
  function renderDay(key) {
    const sel = selection();
    const cached = cs.calendarEvents[key] || [];
    let list = filterCalendarEvents(cached);
    const todayKey = keyOf(new Date());
    if (key === todayKey) {
      if (sel !== 'all') list = uniqueSorted(list.concat(cached.filter((it) => calendarIdOf(it) !== 'local')));
      const localToday = sel === 'all' && personalEvents().some((e) => e && e.date === todayKey);
      if (list.length === 0 && !localToday) {
        let upcoming = [];
        for (const k of Object.keys(cs.calendarEvents).filter((d) => d > todayKey).sort()) {
          upcoming = upcoming.concat(filterCalendarEvents(cs.calendarEvents[k]));
        }
        if (sel === 'all') {
          upcoming = upcoming.concat(personalEvents().filter((e) => e && typeof e.date === 'string' && e.date > todayKey).map(localItem));
        }
        upcoming = uniqueSorted(upcoming);
        if (upcoming.length > 0) { renderList(upcoming, true); return; }
      }
    }
    renderList(list, false);
  }

  // ---- fetching ----
  function refreshGoogleEvents(force) {
    const date = selectedDate();
    if (!date) return Promise.resolve();
    const key = keyOf(date);
    if (!cs.googleCalendarAllowed || !MV.hasBridge || !cs.googleCalendarConnected) {
      renderList([], false);
      return Promise.resolve();
    }
    renderDay(key);
    const fetchedAt = cs.calendarFetchedAt[key];
    if (!force && fetchedAt !== undefined && Date.now() - fetchedAt < FRESH_MS) return Promise.resolve();
    if (cs.calendarPending[key]) return cs.calendarPending[key];
    const generation = cs.calendarRequest;
    const from = C().startOfDay(date);
    const to = addDays(from, RANGE_DAYS);
    addSync(1);
    const job = MV.invoke('calendar_events', { timeMin: from.toISOString(), timeMax: to.toISOString() })
      .then((reply) => takeEvents(reply, generation, key, from), (err) => eventsFailed(err, generation, key))
      .catch(() => {})
      .then(() => {
        if (cs.calendarPending[key] === job) delete cs.calendarPending[key];
        addSync(-1);
      });
    cs.calendarPending[key] = job;
    return job;
  }
  const isSelected = (key) => { const d = selectedDate(); return !!d && keyOf(d) === key; };

  function takeEvents(reply, generation, key, from) {
    if (generation !== cs.calendarRequest) return;
    if (reply && typeof reply === 'object' && reply.connected === false) {
      cs.googleCalendarConnected = false;
      updateButtons();
      cs.calendarEvents = {};
      cs.calendarFetchedAt = {};
      if (isSelected(key)) showMessage(MV.tt('Reconecte o Google Agenda nas Configurações.'), false);
      MV.tasks.refreshCalendarMarks();
      return;
    }
    const now = Date.now();
    const days = spreadEvents(reply && typeof reply === 'object' ? reply.events : null, from);
    for (const [k, list] of days) {
      cs.calendarEvents[k] = list;
      cs.calendarFetchedAt[k] = now;
    }
    rebuildSources();
    updatePicker();
    MV.tasks.refreshCalendarMarks();
    if (isSelected(key)) renderDay(key);
  }

  function eventsFailed(err, generation, key) {
    if (generation !== cs.calendarRequest || !isSelected(key) || cs.calendarEvents[key] !== undefined) return;
    const code = err && typeof err === 'object' ? err.code : '';
    showMessage(MV.tt(code === 'google_reconnect' ? 'Reconecte o Google Agenda nas Configurações.' : 'Não foi possível carregar os eventos.'), false);
  }

  // ---- the account and the link ----
  function readStatus(s) {
    const o = s && typeof s === 'object' ? s : {};
    return { connected: !!o.connected, canReadAll: !!o.can_read_all, picture: typeof o.picture === 'string' ? o.picture : '' };
  }

  async function loadStatus() {
    const epoch = cs.accountEpoch;
    addSync(1);
    try {
      const st = readStatus(await MV.invoke('calendar_status', {}));
      if (epoch !== cs.accountEpoch || !cs.googleCalendarAllowed) return;
      cs.googleCalendarConnected = st.connected;
      cs.googleCalendarCanReadAll = st.canReadAll;
      cs.googleCalendarPicture = st.picture;
      updateButtons();
      await refreshGoogleEvents(true);
    } catch (e) {
      if (epoch === cs.accountEpoch) showMessage(MV.tt('Não foi possível carregar os eventos.'), false);
    } finally {
      addSync(-1);
    }
  }

  function applyAccount(status) {
    const signedIn = !!status && typeof status === 'object' && status.signed_in === true;
    const user = signedIn && status.user && typeof status.user === 'object' ? status.user : null;
    const identity = user && typeof user.email === 'string' ? user.email : '';
    const changed = cs.googleCalendarAccount !== '' && identity !== cs.googleCalendarAccount;
    if (signedIn !== cs.googleCalendarAllowed || changed) {
      clearCache();
      if (changed) {
        cs.selectedGoogleCalendar = 'all';
        cs.googleCalendarPicture = '';
        forgetSelection();
      }
      cs.googleCalendarConnected = false;
      cs.googleCalendarCanReadAll = false;
      staleRequests();
      cs.accountEpoch++;
    }
    cs.googleCalendarAccount = identity;
    cs.googleCalendarAllowed = signedIn;
    updateButtons();
    if (!signedIn) {
      cs.googleCalendarConnected = false;
      updateButtons();
      MV.tasks.updateDateLabels();
      return;
    }
    if (!MV.hasBridge) return;
    loadStatus();
  }

  function onCalendarChanged(payload) {
    const st = readStatus(payload);
    if (st.connected === cs.googleCalendarConnected && st.canReadAll === cs.googleCalendarCanReadAll &&
        st.picture === cs.googleCalendarPicture) return;
    staleRequests();
    cs.googleCalendarConnected = st.connected;
    cs.googleCalendarCanReadAll = st.canReadAll;
    cs.googleCalendarPicture = st.picture;
    updateRefreshButton();
    clearCache();
    updatePicker();
    MV.tasks.refreshCalendarMarks();
    refreshGoogleEvents(true);
  }

  // ---- saved events ----
  function onEventSaved(draft) {
    if (!draft || typeof draft !== 'object') return;
    const m = typeof draft.date === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(draft.date) : null;
    if (!m) return;
    const text = (v) => (typeof v === 'string' ? v : '');
    if (draft.local === true) {
      personalEvents().push({ id: 'local-' + Date.now(), title: text(draft.title), date: draft.date, time: text(draft.time), end: text(draft.end) });
      MV.store.queueSave();
    }
    staleRequests();
    delete cs.calendarEvents[draft.date];
    delete cs.calendarFetchedAt[draft.date];
    MV.tasks.selectDate(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])), true);
    refreshGoogleEvents(true);
    MV.ui.showToast('Evento adicionado');
  }

  function openAddEvent() {
    const d = selectedDate();
    if (!d || !MV.hasBridge) return;
    MV.invoke('open_calendar_event', { date: keyOf(d) }).catch(() => MV.ui.showToast('Não foi possível abrir o formulário'));
  }

  // ---- language ----
  function relabel() {
    $('calendar-sync-label').textContent = MV.tt('Sincronizando');
    const refresh = MV.tt('Atualizar agenda');
    $('calendar-refresh-label').textContent = refresh;
    $('calendar-refresh').title = refresh;
    $('calendar-refresh').setAttribute('aria-label', refresh);
    const add = MV.tt('Adicionar um evento');
    $('calendar-add-event-label').textContent = add;
    $('calendar-add-tray').title = add;
    $('calendar-add-tray').setAttribute('aria-label', add);
    updatePicker();
  }

  // ---- refresh while in view ----
  function homeActive() {
    const home = $('tab-home');
    return !!home && home.classList.contains('active');
  }
  function poll() {
    if (document.hasFocus() && homeActive()) refreshGoogleEvents(false);
  }

  // Called by the day strip whenever the selected day or its labels change.
  function showDay() {
    emptyCalendarLabels();
    refreshGoogleEvents(false);
  }

  function wire() {
    cs.selectedGoogleCalendar = readSelection();
    $('calendar-source-trigger').addEventListener('click', cycleSource);
    $('calendar-refresh').addEventListener('click', () => refreshGoogleEvents(true));
    $('calendar-add-event').addEventListener('click', openAddEvent);
    $('calendar-add-tray').addEventListener('click', openAddEvent);
    const list = $('calendar-event-list');
    list.addEventListener('wheel', (e) => {
      e.preventDefault();
      if (Math.abs(e.deltaY) >= WHEEL_MIN) turnEventPage(e.deltaY > 0 ? 1 : -1);
    }, { passive: false });
    let touchY = null;
    list.addEventListener('pointerdown', (e) => { touchY = e.pointerType === 'touch' ? e.clientY : null; });
    list.addEventListener('pointerup', (e) => {
      if (touchY === null || e.pointerType !== 'touch') return;
      const dy = touchY - e.clientY;
      touchY = null;
      if (Math.abs(dy) < SWIPE_MIN) return;
      turnEventPage(dy > 0 ? 1 : -1);
      cs.swallowClickUntil = Date.now() + SWALLOW_CLICK_MS;
    });
    $('cal-event-list-wrap').addEventListener('click', (e) => {
      if (Date.now() < cs.swallowClickUntil) { e.stopPropagation(); e.preventDefault(); }
    }, true);
    window.addEventListener('resize', () => placeEventPages(false));
    window.addEventListener('focus', () => refreshGoogleEvents(false));
    window.addEventListener('morvek-language', relabel);
    MV.listen('account_changed', applyAccount);
    MV.listen('calendar_changed', onCalendarChanged);
    MV.listen('calendar_event_saved', onEventSaved);
  }

  function start() {
    relabel();
    addSync(0);
    updateButtons();
    clearInterval(cs.pollTimer);
    cs.pollTimer = setInterval(poll, POLL_MS);
    if (MV.hasBridge) MV.invoke('account_get', {}).then(applyAccount, () => {});
  }

  MV.calendar = {
    cs, PROVIDER, calendarIdOf, calendarNameOf, filterCalendarEvents, spreadEvents, pictureAddress, meetAddress,
    refreshGoogleEvents, emptyCalendarLabels, renderDay, setEventPage, applyAccount, onCalendarChanged, onEventSaved,
    showDay, markSource,
    eventsFor: (key) => cs.calendarEvents[key] || [],
    showsEvents: () => cs.calendarShowingEvents,
    personalEvents,
    wire, start,
  };
})();
