// Loads the dictionaries and the translation script into a node:vm context
// that plays the page's window, with an optional parsed document, page storage,
// preferred languages and a fake shell global.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";
import { parseHtml } from "./i18n-dom.mjs";

export const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");

const read = (rel) => fs.readFileSync(path.join(UI, rel), "utf8");

export function memoryStorage(initial = {}, { broken = false } = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem(key) {
      if (broken) throw new Error("storage unavailable");
      return data.has(key) ? data.get(key) : null;
    },
    setItem(key, value) {
      if (broken) throw new Error("storage unavailable");
      data.set(key, String(value));
    }
  };
}

// A stand-in for window.__SHELL__: `reply(name, args)` answers invoke calls.
export function fakeShell(reply) {
  const shell = {
    calls: [],
    listeners: {},
    core: {
      invoke(name, args) {
        shell.calls.push(args === undefined ? [name] : [name, args]);
        return reply(name, args);
      }
    },
    event: {
      listen(name, handler) {
        (shell.listeners[name] ||= []).push(handler);
        return Promise.resolve(() => {});
      }
    },
    emit(name, payload) {
      for (const handler of shell.listeners[name] || []) handler({ event: name, payload });
    }
  };
  return shell;
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));

export function loadI18n({
  html = null,
  readyState = "complete",
  storage = memoryStorage(),
  languages = ["pt-BR"],
  language = undefined,
  shell = undefined,
  dictionaries = ["i18n/en.js", "i18n/es.js"]
} = {}) {
  const doc = html === null ? undefined : parseHtml(html);
  if (doc) doc.readyState = readyState;
  const languageEvents = [];
  const winListeners = {};
  class CustomEvent {
    constructor(type, init = {}) {
      this.type = type;
      this.detail = init.detail;
    }
  }
  const win = {
    document: doc,
    localStorage: storage,
    navigator: { languages, language: language ?? languages[0] },
    CustomEvent,
    addEventListener(name, fn) {
      (winListeners[name] ||= []).push(fn);
    },
    dispatchEvent(event) {
      if (event.type === "morvek-language") languageEvents.push(event.detail);
      for (const fn of winListeners[event.type] || []) fn(event);
      return true;
    }
  };
  if (shell !== undefined) win.__SHELL__ = shell;
  win.window = win;
  const context = vm.createContext(win);
  for (const rel of [...dictionaries, "i18n.js"]) {
    vm.runInContext(read(rel), context, { filename: rel });
  }
  return { win, doc, storage, languageEvents, I18n: win.I18n, tt: win.tt };
}
