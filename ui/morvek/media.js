// What plays: the pill's art, level bars and title, and the player laid
// over the Home task card with its controls and the system volume. Every
// text that comes from a player is set as text, never as markup.
(function () {
  'use strict';
  const MV = window.MV;
  const $ = MV.$;

  const BAR_FREQ = [5.1, 7.3, 4.2, 6.4, 5.8];
  const BAR_PHASE = [0, 1.7, 3.1, 4.6, 2.3];
  const SIM_AFTER_MS = 2000;
  const VOLUME_DEBOUNCE_MS = 90;
  const LOGO = 'img/morvek.png';
  const NOTE = '\u266A';

  const st = {
    currentMediaState: { active: false, playing: false },
    mediaDisplaySettings: { media_home_player: true, media_pill_title: false, dynamic_morvek: true, media_pill: true },
    barH: [4, 4, 4, 4, 4],
    mediaArtKey: null,
    homeMediaArtKey: null,
    homeMediaAppKey: null,
    pillMediaTitleValue: null,
    lastAudibleVolume: 50,
    mediaVolumeTimer: 0,
    sim: null,
  };
  const music = { playing: false, raw: 0, gain: 0.1, avg: 0, pulse: 0, beatId: 0, lastBeat: 0, lastAt: 0, raf: 0 };

  const str = (v) => (typeof v === 'string' ? v : '');
  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
  const off = (v) => v === false;

  // A site's icon as a data: address, fetched by the native side: one ask
  // per site and size while it has not failed; null when there is none.
  const favicons = new Map();
  function favicon(site, size) {
    const key = site + '|' + size;
    if (!favicons.has(key)) {
      favicons.set(key, MV.invoke('web_favicon', { site, size }).then((url) => {
        if (typeof url === 'string' && url.startsWith('data:image/')) return url;
        favicons.delete(key);
        return null;
      }, () => {
        favicons.delete(key);
        return null;
      }));
    }
    return favicons.get(key);
  }

  // The source's short label: the app id cut at "!", its last "\" segment,
  // without ".exe".
  function sourceLabel(m) {
    const site = str(m.site);
    if (site) return site;
    let s = str(m.source);
    const bang = s.indexOf('!');
    if (bang >= 0) s = s.slice(0, bang);
    const slash = s.lastIndexOf('\\');
    if (slash >= 0) s = s.slice(slash + 1);
    if (/\.exe$/i.test(s)) s = s.slice(0, -4);
    return s;
  }

  // ---- pill art and bars ----
  // `src` is the art's address, or the site whose icon stands for it.
  function setMediaArt(src, isFavicon) {
    const key = (src || '') + '|' + (isFavicon ? 1 : 0);
    if (key === st.mediaArtKey) return;
    st.mediaArtKey = key;
    const art = $('pill-art');
    art.classList.toggle('fav', !!(src && isFavicon));
    const note = () => { art.style.backgroundImage = ''; art.textContent = NOTE; art.classList.add('note'); };
    if (!src) { note(); return; }
    const address = isFavicon ? favicon(src, 64) : Promise.resolve(src);
    address.then((url) => {
      if (st.mediaArtKey !== key) return;
      if (!url) { note(); return; }
      const img = new Image();
      img.onload = () => {
        if (st.mediaArtKey !== key) return;
        art.textContent = '';
        art.classList.remove('note');
        art.style.backgroundImage = 'url("' + String(url).replace(/["\\\n\r]/g, (c) => encodeURIComponent(c)) + '")';
      };
      img.onerror = () => { if (st.mediaArtKey === key) note(); };
      img.src = url;
    });
  }

  function clearTint() {
    const bars = $('pill-bars');
    bars.style.removeProperty('--eq');
    bars.style.removeProperty('--eq-glow');
  }

  function tintBars(src) {
    if (!src) { clearTint(); return; }
    const img = new Image();
    img.onload = () => {
      try {
        const c = document.createElement('canvas');
        c.width = 8;
        c.height = 8;
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0, 8, 8);
        const d = ctx.getImageData(0, 0, 8, 8).data;
        let r = 0, g = 0, b = 0;
        for (let i = 0; i < d.length; i += 4) { r += d[i]; g += d[i + 1]; b += d[i + 2]; }
        r /= 64; g /= 64; b /= 64;
        const k = 235 / Math.max(r, g, b, 1);
        const cap = (v) => Math.min(255, Math.round(v * k));
        const rgb = cap(r) + ', ' + cap(g) + ', ' + cap(b);
        const bars = $('pill-bars');
        bars.style.setProperty('--eq', 'rgb(' + rgb + ')');
        bars.style.setProperty('--eq-glow', 'rgba(' + rgb + ', 0.45)');
      } catch (e) { clearTint(); }
    };
    img.onerror = clearTint;
    img.src = src;
  }

  // ---- pill title ----
  function setPillMediaTitle(title, enabled) {
    $('pill-swap').classList.toggle('media-title-on', !!enabled);
    $('pill-media-title').setAttribute('aria-hidden', enabled ? 'false' : 'true');
    if (!enabled || !title) return;
    if (title === st.pillMediaTitleValue) return;
    st.pillMediaTitleValue = title;
    const track = $('pill-title-track');
    track.classList.remove('marquee');
    track.replaceChildren(MV.el('span', null, title));
    requestAnimationFrame(() => {
      if (st.pillMediaTitleValue !== title) return;
      const span = track.firstElementChild;
      const view = $('pill-title-viewport');
      if (!span || span.scrollWidth <= view.clientWidth) return;
      const text = title + '\u3000\u00B7\u3000';
      span.textContent = text;
      track.appendChild(MV.el('span', null, text));
      track.classList.add('marquee');
    });
  }

  // ---- home player ----
  function setHomeArt(m, title) {
    const img = $('media-home-art');
    const art = str(m.art);
    const site = str(m.site);
    const key = art || (site ? 'site:' + site : LOGO);
    img.alt = title ? MV.tt('Capa de') + ' ' + title : MV.tt('Capa da mídia');
    if (key === st.homeMediaArtKey) return;
    st.homeMediaArtKey = key;
    img.classList.toggle('logo', key === LOGO);
    img.classList.toggle('fav', !art && !!site);
    if (art || !site) { img.src = key; return; }
    // Until the icon comes, and when it cannot, the picture shows its text.
    img.removeAttribute('src');
    favicon(site, 256).then((url) => {
      if (url && st.homeMediaArtKey === key) img.src = url;
    });
  }

  function showAppIcon(src) {
    const icon = $('media-home-app-icon');
    if (!src) { icon.hidden = true; return; }
    icon.onerror = () => { icon.hidden = true; };
    icon.onload = () => { icon.hidden = false; };
    icon.src = src;
  }

  function showSiteIcon(site, key) {
    favicon(site, 64).then((url) => { if (st.homeMediaAppKey === key) showAppIcon(url); });
  }

  // App icons resolve by desktop file id only: the player's desktop entry
  // ("vlc") names vlc.desktop; its display name ("VLC media player") names
  // no file.
  function setMediaAppIcon(m) {
    const entry = str(m.desktop_entry).trim();
    const appId = entry ? entry + '.desktop' : '';
    const site = str(m.site);
    const key = appId + '|' + site;
    if (key === st.homeMediaAppKey) return;
    st.homeMediaAppKey = key;
    $('media-home-app-icon').hidden = true;
    if (!appId) { if (site) showSiteIcon(site, key); return; }
    if (typeof MV.requestIcon !== 'function') { if (site) showSiteIcon(site, key); return; }
    Promise.resolve(MV.requestIcon(appId)).then((icon) => {
      if (st.homeMediaAppKey !== key) return;
      if (icon) showAppIcon(icon);
      else if (site) showSiteIcon(site, key);
    }, () => { if (st.homeMediaAppKey === key && site) showSiteIcon(site, key); });
  }

  function setPlayIcon(playing) {
    const btn = $('media-play-pause');
    const label = MV.tt(playing ? 'Pausar' : 'Reproduzir');
    btn.title = label;
    btn.setAttribute('aria-label', label);
    btn.classList.toggle('is-playing', !!playing);
  }

  function applyMedia(m) {
    const state = m && typeof m === 'object' ? m : { active: false, playing: false };
    st.currentMediaState = state;
    const ds = st.mediaDisplaySettings;
    const playing = state.playing === true;
    const active = state.active === true || playing;
    const pillPlaying = playing && !off(ds.dynamic_morvek) && !off(ds.media_pill);
    const showHome = active && !off(ds.media_home_player);
    const titleOn = active && ds.media_pill_title === true && !off(ds.dynamic_morvek);

    const morvek = $('morvek');
    morvek.classList.toggle('playing', pillPlaying);
    morvek.classList.toggle('media-title-active', titleOn);
    $('home-media-player').hidden = !showHome;
    const card = document.querySelector('#tab-home > .home-grid > .home-card');
    if (card) card.classList.toggle('media-covered', showHome);

    const title = str(state.title), artist = str(state.artist), album = str(state.album);
    if (titleOn) setPillMediaTitle(title || album || MV.tt('Reproduzindo mídia'), true);
    else setPillMediaTitle('', false);

    if (pillPlaying !== music.playing) {
      music.playing = pillPlaying;
      if (pillPlaying) {
        music.lastAt = 0;
        if (!music.raf) music.raf = requestAnimationFrame(barsFrame);
      } else if (MV.eyes && MV.eyes.eyes) {
        MV.eyes.eyes.lastMove = Date.now();
      }
      // The eyes' frame loop rests while they stand still: start or stop the dance now.
      if (MV.eyes && typeof MV.eyes.musicChanged === 'function') MV.eyes.musicChanged();
    }
    if (!active) return;

    const tip = [title, artist].filter(Boolean).join(' — ');
    $('pill-art').title = tip;
    $('pill-bars').title = tip;

    $('media-home-title').textContent = title || album || MV.tt('Reproduzindo mídia');
    $('media-home-artist').textContent = artist || album || '';
    setMediaAppIcon(state);
    $('media-home-source').textContent = [album, sourceLabel(state)].filter(Boolean).join(' · ');
    setHomeArt(state, title);
    setPlayIcon(playing);

    const art = str(state.art), site = str(state.site);
    if (art) { setMediaArt(art, false); tintBars(art); }
    else if (site) { setMediaArt(site, true); tintBars(null); }
    else { setMediaArt(null, false); tintBars(null); }
  }

  // ---- level and bars ----
  function normOf(v) { return v < 0.004 ? 0 : Math.min(1, v / music.gain); }

  function onLevel(payload) {
    const v = typeof payload === 'number' && isFinite(payload) ? payload : 0;
    const t = now();
    music.raw = v;
    music.lastAt = t;
    music.gain = Math.max(v, music.gain * 0.998, 0.04);
    const norm = normOf(v);
    music.avg += (norm - music.avg) * 0.06;
    if (norm - music.avg > 0.2 && t - music.lastBeat > 170) {
      music.lastBeat = t;
      music.beatId += 1;
      music.pulse = 1;
    }
  }

  function barsFrame(ts) {
    if (!music.playing) { music.raf = 0; return; }
    const bars = $('pill-bars');
    const sim = !music.lastAt || now() - music.lastAt > SIM_AFTER_MS;
    if (sim !== st.sim) {
      st.sim = sim;
      bars.classList.toggle('sim', sim);
      if (sim) for (const b of bars.children) b.style.height = '';
    }
    if (!sim) {
      const norm = normOf(music.raw);
      const list = bars.children;
      for (let i = 0; i < 5 && i < list.length; i++) {
        const wave = 0.5 + 0.5 * Math.sin((ts / 1000) * BAR_FREQ[i] + BAR_PHASE[i]);
        const level = Math.min(1, norm * (0.5 + 0.7 * wave) + music.pulse * 0.2);
        const target = 4 + 13 * level;
        const h = st.barH[i];
        st.barH[i] = h + (target - h) * (target > h ? 0.6 : 0.17);
        list[i].style.height = st.barH[i].toFixed(1) + 'px';
      }
    }
    music.pulse *= 0.86;
    music.raf = requestAnimationFrame(barsFrame);
  }

  // ---- controls and volume ----
  function sendMediaControl(action) {
    MV.invoke('media_control', { action }).catch(() => MV.ui.showToast('Não foi possível controlar a mídia'));
  }

  function updateMediaVolumeIcon(value) {
    const muted = !(value > 0);
    const btn = $('media-mute');
    btn.classList.toggle('muted', muted);
    const label = MV.tt(muted ? 'Ativar som' : 'Silenciar');
    btn.title = label;
    btn.setAttribute('aria-label', label);
  }

  function commitMediaVolume() {
    clearTimeout(st.mediaVolumeTimer);
    st.mediaVolumeTimer = 0;
    const value = Number($('media-volume').value) || 0;
    if (value > 0) st.lastAudibleVolume = value;
    updateMediaVolumeIcon(value);
    MV.invoke('media_volume', { volume: value / 100 }).catch(() => MV.ui.showToast('Não foi possível ajustar o volume'));
  }

  function readVolume(v) {
    if (typeof v !== 'number' || !isFinite(v)) return;
    const value = Math.round(Math.max(0, Math.min(1, v)) * 100);
    $('media-volume').value = String(value);
    if (value > 0) st.lastAudibleVolume = value;
    updateMediaVolumeIcon(value);
  }

  function updateMediaControlLabels() {
    const set = (id, key, labelKey) => {
      const el = $(id);
      el.title = MV.tt(key);
      el.setAttribute('aria-label', MV.tt(labelKey || key));
    };
    $('home-media-player').setAttribute('aria-label', MV.tt('Player de mídia'));
    set('media-previous', 'Faixa anterior');
    set('media-next', 'Próxima faixa');
    set('media-volume', 'Volume', 'Volume do sistema');
    set('media-home-art-button', 'Abrir onde está tocando');
    updateMediaVolumeIcon(Number($('media-volume').value) || 0);
    setPlayIcon(st.currentMediaState.playing === true);
    const m = st.currentMediaState;
    if (m.active === true || m.playing === true) applyMedia(m);
  }

  function applyMediaDisplaySettings(s) {
    if (!s || typeof s !== 'object') return;
    st.mediaDisplaySettings = s;
    applyMedia(st.currentMediaState);
  }

  function wire() {
    $('media-previous').addEventListener('click', () => sendMediaControl('previous'));
    $('media-next').addEventListener('click', () => sendMediaControl('next'));
    $('media-play-pause').addEventListener('click', () => sendMediaControl('toggle'));
    $('media-home-art-button').addEventListener('click', () => {
      MV.invoke('media_open', {}).catch(() => MV.ui.showToast('Não foi possível abrir o app'));
    });
    const slider = $('media-volume');
    slider.addEventListener('input', () => {
      updateMediaVolumeIcon(Number(slider.value) || 0);
      clearTimeout(st.mediaVolumeTimer);
      st.mediaVolumeTimer = setTimeout(commitMediaVolume, VOLUME_DEBOUNCE_MS);
    });
    slider.addEventListener('change', commitMediaVolume);
    $('media-mute').addEventListener('click', () => {
      const v = Number(slider.value) || 0;
      slider.value = String(v > 0 ? 0 : st.lastAudibleVolume || 50);
      commitMediaVolume();
    });
  }

  function start() {
    MV.listen('audio_level', onLevel);
    updateMediaControlLabels();
    MV.invoke('media_volume', { volume: null }).then(readVolume, () => {});
    MV.invoke('get_media_state', {}).then(applyMedia, () => {});
    MV.listen('media_state', applyMedia);
    MV.invoke('get_settings', {}).then(applyMediaDisplaySettings, () => {});
    MV.listen('settings_changed', applyMediaDisplaySettings);
    window.addEventListener('morvek-language', updateMediaControlLabels);
  }

  MV.media = {
    music, st, applyMedia, setMediaArt, setMediaAppIcon, setPillMediaTitle, tintBars, barsFrame, onLevel,
    sendMediaControl, commitMediaVolume, updateMediaVolumeIcon, updateMediaControlLabels, applyMediaDisplaySettings,
    sourceLabel, wire, start,
  };
})();
