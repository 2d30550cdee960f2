// What a transparent window's page draws, told to the native side: the
// boxes of a few elements with their corner radii, in physical pixels.
// Where nothing composites, the window is shown only there; elsewhere its
// transparent margins would show as black.
//
//   DrawnBoxes.watch(() => [document.getElementById('card')]);
(function () {
  'use strict';

  function radius(value, side) {
    var n = parseFloat(value) || 0;
    return /%$/.test(value) ? (n / 100) * side : n;
  }

  // The layout box: an opening animation's scale or slide is left out, so
  // the window is not cut to a box that is still growing.
  function layoutBox(el) {
    var x = 0;
    var y = 0;
    for (var e = el; e; e = e.offsetParent) {
      x += e.offsetLeft;
      y += e.offsetTop;
    }
    return [x, y, el.offsetWidth, el.offsetHeight];
  }

  function shown(el) {
    if (!el || !el.isConnected || el.getClientRects().length === 0) return false;
    return getComputedStyle(el).visibility !== 'hidden';
  }

  function boxesOf(els, s) {
    var out = [];
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (!shown(el)) continue;
      var b = layoutBox(el);
      if (b[2] <= 0 || b[3] <= 0) continue;
      var cs = getComputedStyle(el);
      var side = Math.min(b[2], b[3]);
      var radii = [cs.borderTopLeftRadius, cs.borderTopRightRadius, cs.borderBottomRightRadius, cs.borderBottomLeftRadius]
        .map(function (v) { return radius(v, side) * s; });
      out.push([b[0] * s, b[1] * s, b[2] * s, b[3] * s, radii]);
    }
    return out;
  }

  // Reports the boxes of `list()` now and whenever they may have changed:
  // a size, a class or an attribute, the window's size, the end of a
  // transition or an animation. Only a change is sent.
  function watch(list) {
    var shell = window.__SHELL__;
    if (!shell || !shell.core || typeof shell.core.invoke !== 'function') return;
    var last = '';
    var frame = 0;
    function report() {
      frame = 0;
      var rects = boxesOf(list(), window.devicePixelRatio || 1);
      var sig = JSON.stringify(rects.map(function (r) {
        return r.slice(0, 4).concat(r[4]).map(Math.round);
      }));
      if (sig === last) return;
      last = sig;
      try {
        // A failed report is sent again with the next change.
        Promise.resolve(shell.core.invoke('set_drawn', { rects: rects })).catch(function () { last = ''; });
      } catch (e) {
        last = '';
      }
    }
    function schedule() {
      if (!frame) frame = requestAnimationFrame(report);
    }
    if (typeof ResizeObserver === 'function') {
      var sizes = new ResizeObserver(schedule);
      sizes.observe(document.documentElement);
      list().forEach(function (el) { if (el) sizes.observe(el); });
    }
    new MutationObserver(schedule).observe(document.documentElement,
      { subtree: true, attributes: true, attributeFilter: ['class', 'hidden', 'style'] });
    window.addEventListener('resize', schedule);
    document.addEventListener('transitionend', schedule, true);
    document.addEventListener('animationend', schedule, true);
    schedule();
  }

  window.DrawnBoxes = { watch: watch, boxesOf: boxesOf };
})();
