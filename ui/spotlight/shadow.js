// The panel's shadow, drawn on a canvas behind it instead of as a CSS
// box-shadow. WebKit paints the page in software here and repaints the whole
// panel on each keystroke; a CSS shadow is blurred again every time (two
// large blurs a frame), while the canvas only copies pixels. The canvas
// draws the same shadows (`--shadow`, same blur, offsets and colours) with
// the engine's own canvas blur, so the look stays as it was; where no canvas
// can draw, the panel keeps its CSS shadow.
(function () {
  'use strict';
  const SP = window.SP;
  const $ = SP.$;
  // Panels at least this tall share one rendering: the rows out of reach of
  // both the top and the bottom edge (and their rounded corners) are all
  // alike, so a taller panel's shadow is the top half, one row repeated, and
  // the bottom half.
  const tallFrom = (reach, r) => 2 * (reach + r) + 8;
  // Renderings of shorter panels kept, a few kilobytes to a few megabytes each.
  const KEEP_SHORT = 6;

  const Shadow = SP.shadow = {};
  let canvas = null;
  let ctx = null;
  let styleKey = '';
  let tall = null;
  const short = new Map();
  let drawnKey = '';

  // `--shadow` as the stylesheet writes it: "x y blur [spread] colour, ...".
  Shadow.parse = function (text) {
    const out = [];
    let depth = 0;
    let part = '';
    const parts = [];
    for (const ch of String(text || '')) {
      if (ch === '(') depth++;
      if (ch === ')') depth--;
      if (ch === ',' && depth === 0) { parts.push(part); part = ''; } else part += ch;
    }
    parts.push(part);
    for (const p of parts) {
      const s = p.trim();
      if (!s) continue;
      if (/\binset\b/.test(s)) return null;
      const color = s.match(/(rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\([^)]*\)|#[0-9a-fA-F]{3,8}\b|\b[a-zA-Z]+\b/);
      if (!color) return null;
      const nums = s.replace(color[0], ' ').trim().split(/\s+/).filter(Boolean).map((t) => {
        const m = t.match(/^(-?\d*\.?\d+)(px)?$/);
        return m && (m[2] || Number(m[1]) === 0) ? Number(m[1]) : NaN;
      });
      if (nums.length < 2 || nums.length > 4 || nums.some((n) => !Number.isFinite(n))) return null;
      out.push({ x: nums[0], y: nums[1], blur: Math.max(0, nums[2] || 0), spread: nums[3] || 0, color: color[0] });
    }
    return out.length ? out : null;
  };

  // How far the shadows reach past the box on any side, in CSS pixels (a
  // blur fades out within three standard deviations, 1.5 times its radius).
  function reachOf(shadows) {
    let m = 0;
    for (const s of shadows) m = Math.max(m, Math.max(Math.abs(s.x), Math.abs(s.y)) + 1.5 * s.blur + Math.max(0, s.spread) + 2);
    return Math.ceil(m);
  }

  function roundRect(c, x, y, w, h, r) {
    r = Math.max(0, Math.min(r, w / 2, h / 2));
    c.beginPath();
    c.moveTo(x + r, y);
    c.arcTo(x + w, y, x + w, y + h, r);
    c.arcTo(x + w, y + h, x, y + h, r);
    c.arcTo(x, y + h, x, y, r);
    c.arcTo(x, y, x + w, y, r);
    c.closePath();
  }

  // The shadows of a w x h box with corner radius r, alone (the box left
  // clear, as CSS leaves it), on a canvas with `reach` pixels around it.
  function render(w, h, r, shadows, reach, d) {
    const c = document.createElement('canvas');
    c.width = Math.ceil((w + 2 * reach) * d);
    c.height = Math.ceil((h + 2 * reach) * d);
    const g = c.getContext('2d');
    if (!g) return null;
    // The box itself is drawn off the canvas; only its shadow, moved back by
    // the same distance, lands on it.
    const far = c.width + 64;
    // The first shadow listed is painted on top.
    for (let i = shadows.length - 1; i >= 0; i--) {
      const s = shadows[i];
      g.save();
      g.shadowColor = s.color;
      g.shadowBlur = s.blur * d;
      g.shadowOffsetX = s.x * d + far;
      g.shadowOffsetY = s.y * d;
      g.fillStyle = '#000';
      roundRect(g, (reach - s.spread) * d - far, (reach - s.spread) * d, (w + 2 * s.spread) * d, (h + 2 * s.spread) * d,
        (r + s.spread) * d);
      g.fill();
      g.restore();
    }
    g.globalCompositeOperation = 'destination-out';
    roundRect(g, reach * d, reach * d, w * d, h * d, r * d);
    g.fill();
    return c;
  }

  function sizeCanvas(d) {
    const w = Math.max(1, Math.round(canvas.clientWidth * d));
    const h = Math.max(1, Math.round(canvas.clientHeight * d));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      drawnKey = '';
    }
  }

  // Draws the shadow for the panel's present box; nothing when it is unchanged.
  Shadow.draw = function () {
    const panel = $('panel');
    if (!canvas || !ctx || !panel) return false;
    const cs = getComputedStyle(panel);
    const shadows = Shadow.parse(cs.getPropertyValue('--shadow'));
    if (!shadows) return false;
    const d = window.devicePixelRatio || 1;
    const r = parseFloat(cs.borderTopLeftRadius) || 0;
    const x = panel.offsetLeft;
    const y = panel.offsetTop;
    const w = panel.offsetWidth;
    const h = panel.offsetHeight;
    sizeCanvas(d);
    const sk = [cs.getPropertyValue('--shadow').trim(), r, w, d].join('|');
    if (sk !== styleKey) {
      styleKey = sk;
      tall = null;
      short.clear();
      drawnKey = '';
    }
    const key = [x, y, h].join(',');
    if (key === drawnKey) return true;
    const reach = reachOf(shadows);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    const left = Math.round((x - reach) * d);
    const top = Math.round((y - reach) * d);
    const T = tallFrom(reach, r);
    if (h >= T) {
      if (!tall) tall = render(w, T, r, shadows, reach, d);
      if (!tall) return false;
      const cw = tall.width;
      const split = Math.round((reach + T / 2) * d);
      const extra = Math.round((h - T) * d);
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(tall, 0, 0, cw, split, left, top, cw, split);
      if (extra > 0) ctx.drawImage(tall, 0, split - 1, cw, 1, left, top + split, cw, extra);
      ctx.drawImage(tall, 0, split, cw, tall.height - split, left, top + split + extra, cw, tall.height - split);
    } else {
      let img = short.get(h);
      if (img) short.delete(h);
      else img = render(w, h, r, shadows, reach, d);
      if (!img) return false;
      short.set(h, img);
      while (short.size > KEEP_SHORT) short.delete(short.keys().next().value);
      ctx.drawImage(img, left, top);
    }
    canvas.style.transformOrigin = `${x + w / 2}px ${y + h / 2}px`;
    drawnKey = key;
    return true;
  };

  // The opening animation moves the shadow with the panel.
  Shadow.enter = function () {
    if (!canvas) return;
    canvas.classList.remove('enter');
    void canvas.offsetWidth;
    canvas.classList.add('enter');
  };

  Shadow.init = function () {
    const c = $('panel-shadow');
    const panel = $('panel');
    if (!c || !panel || typeof c.getContext !== 'function') return;
    let g = null;
    try { g = c.getContext('2d'); } catch (e) { g = null; }
    if (!g) return;
    canvas = c;
    ctx = g;
    if (!Shadow.draw()) {
      canvas = null;
      ctx = null;
      return;
    }
    panel.classList.add('canvas-shadow');
    const redraw = () => { if (!Shadow.draw()) panel.classList.remove('canvas-shadow'); };
    if (typeof ResizeObserver === 'function') new ResizeObserver(redraw).observe(panel);
    window.addEventListener('resize', redraw);
    window.addEventListener('morvek-theme', redraw);
  };
})();
