#pragma once
// The page global placed in every page of ours before its scripts run.

namespace dz {

// "@KEY@" is replaced by the process's bridge key (hex) and "@LABEL@" by the
// window's label from the window table; nothing else is spliced into it.
inline constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.__SHELL__) return;
  var KEY = '@KEY@';
  var port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__dz;
  // Taken now, before any page script runs: a page that later replaces the
  // port's postMessage, or Function.prototype.call, never sees a message.
  var send = port && port.postMessage;
  var apply = Reflect.apply;
  var freeze = Object.freeze;
  var ownKeys = Reflect.ownKeys;
  var describe = Object.getOwnPropertyDescriptor;
  var listeners = new Map();
  var nextId = 1;

  // A call is one string: key, 'r' (raw bytes) or 'j' (JSON arguments), the
  // argument text, a line break (JSON text never holds one), the command.
  function post(cmd, args) {
    if (!port || typeof send !== 'function') return Promise.reject('the native side is not reachable');
    var head, text;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      head = KEY + 'r';
      text = 'null';
    } else {
      try { text = JSON.stringify(args === undefined ? {} : args); }
      catch (e) { return Promise.reject(String(e && e.message || e)); }
      if (text === undefined) text = 'null';
      head = KEY + 'j';
    }
    return apply(send, port, [head + text + '\n' + String(cmd)]).then(answer);
  }

  // The reply: '1' and the value's JSON text, or '0' and the error's.
  function answer(reply) {
    var value = JSON.parse(reply.slice(1));
    if (reply.charCodeAt(0) === 49) return value;
    throw value;
  }

  function listen(event, handler) {
    var name = String(event);
    var id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(function unlisten() {
      var m = listeners.get(name);
      if (m) m.delete(id);
    });
  }

  function emitLocal(name, payload) {
    var m = listeners.get(name);
    if (!m) return;
    Array.from(m.values()).forEach(function (h) {
      try { h({ event: name, payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  var label = '@LABEL@';
  var current = {
    get label() { return label; },
    setFocus: function () { return post('plugin:window|set_focus', {}); },
    startDragging: function () { return post('plugin:window|start_dragging', {}); },
    isVisible: function () { return post('plugin:window|is_visible', {}); },
    isFocused: function () { return post('plugin:window|is_focused', {}); },
    title: function () { return post('plugin:window|title', {}); },
    scaleFactor: function () { return post('plugin:window|scale_factor', {}); },
    innerSize: function () { return post('plugin:window|inner_size', {}); },
    close: function () { return post('plugin:window|close', {}); },
    hide: function () { return post('plugin:window|hide', {}); },
    setSize: function (size) { return post('plugin:window|set_size', { value: size }); },
    listen: function (event, handler) {
      var names = { blur: 'shell://blur', focus: 'shell://focus' };
      return listen(names[event] || ('shell://window/' + event), handler);
    },
    onFocusChanged: function (handler) { return listen('shell://focus-changed', handler); }
  };

  var shell = {
    core: { invoke: post },
    event: {
      listen: listen,
      unlisten: function (fn) { if (typeof fn === 'function') fn(); return Promise.resolve(); },
      emit: function (event, payload) { return post('plugin:event|emit', { event: event, payload: payload }); }
    },
    window: {
      getCurrentWindow: function () { return current; },
      getCurrent: function () { return current; }
    },
    notification: {
      sendNotification: function (n) { return post('plugin:notification|notify', { options: n }); },
      isPermissionGranted: function () { return post('plugin:notification|is_permission_granted', {}); },
      requestPermission: function () { return post('plugin:notification|request_permission', {}); }
    },
    updater: {
      check: function () { return post('plugin:updater|check', {}); },
      downloadAndInstall: function () { return post('plugin:updater|download_and_install', {}); }
    },
    __emit: function (name, payloadText) {
      var payload = null;
      try { payload = JSON.parse(payloadText); } catch (e) { return; }
      emitLocal(name, payload);
    }
  };
  // Frozen all the way down: no script can replace a member at any depth.
  var frozen = new Set();
  function deepFreeze(o) {
    if (frozen.has(o)) return o;  // a function's prototype points back to it
    frozen.add(o);
    ownKeys(o).forEach(function (k) {
      var d = describe(o, k);
      var v = d && d.value;
      if (v && (typeof v === 'object' || typeof v === 'function')) deepFreeze(v);
    });
    return freeze(o);
  }
  deepFreeze(current);  // reached through a function, not a member
  Object.defineProperty(window, '__SHELL__', { value: deepFreeze(shell), writable: false, configurable: false });
})();
)JS";

// Placed in every frame but the top one before its scripts run: the bridge
// answers the top frame alone, so no other frame gets a way to post to it.
// (window.webkit itself cannot be removed; the accessor that gives its
// message handlers can, on the object and on its prototype.)
inline constexpr const char* kFrameGuardScript = R"JS((function () {
  if (window === window.top) return;
  var wk = window.webkit;
  if (!wk) return;
  var gone = { value: undefined, writable: false, configurable: false };
  try { Object.defineProperty(Object.getPrototypeOf(wk), 'messageHandlers', gone); } catch (e) {}
  try { Object.defineProperty(wk, 'messageHandlers', gone); } catch (e) {}
})();
)JS";

}  // namespace dz
