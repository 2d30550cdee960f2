// A small DOM for running the translation script under node:vm, and an HTML
// reader that builds it from page markup. It covers what the script and the
// page checks touch: elements, text, attributes, parent links, childNodes,
// innerHTML writes and isConnected.

export class Node {
  constructor(nodeType, nodeName) {
    this.nodeType = nodeType;
    this.nodeName = nodeName;
    this.parentNode = null;
    this.childNodes = [];
  }
  get firstChild() {
    return this.childNodes[0] || null;
  }
  get isConnected() {
    let n = this;
    while (n.parentNode) n = n.parentNode;
    return n.nodeType === 9;
  }
  appendChild(child) {
    if (child.parentNode) child.parentNode.removeChild(child);
    child.parentNode = this;
    this.childNodes.push(child);
    return child;
  }
  removeChild(child) {
    const at = this.childNodes.indexOf(child);
    if (at < 0) throw new Error("removeChild: not a child");
    this.childNodes.splice(at, 1);
    child.parentNode = null;
    return child;
  }
  contains(other) {
    for (let n = other; n; n = n.parentNode) if (n === this) return true;
    return false;
  }
}

export class Text extends Node {
  constructor(value) {
    super(3, "#text");
    this.nodeValue = value;
  }
}

export class Element extends Node {
  constructor(tag) {
    super(1, tag.toUpperCase());
    this.tagName = this.nodeName;
    this.attrs = new Map();
    // Every value written through innerHTML, in order.
    this.innerHTMLWrites = [];
  }
  getAttribute(name) {
    return this.attrs.has(name) ? this.attrs.get(name) : null;
  }
  setAttribute(name, value) {
    this.attrs.set(name, String(value));
  }
  hasAttribute(name) {
    return this.attrs.has(name);
  }
  set innerHTML(value) {
    this.innerHTMLWrites.push(value);
    while (this.firstChild) this.removeChild(this.firstChild);
    // The dictionaries hold no markup, so the value parses to one text node.
    this.appendChild(new Text(String(value)));
  }
  get textContent() {
    return this.childNodes.map((c) => (c.nodeType === 3 ? c.nodeValue : c.textContent)).join("");
  }
}

export class Document extends Node {
  constructor() {
    super(9, "#document");
    this.readyState = "complete";
    this.listeners = {};
    this.documentElement = null;
  }
  addEventListener(name, fn) {
    (this.listeners[name] ||= []).push(fn);
  }
  fire(name) {
    for (const fn of this.listeners[name] || []) fn({ type: name });
  }
}

const VOID = new Set("area base br col embed hr img input link meta source track wbr".split(" "));
// Elements whose content is not markup: raw text, or escapable raw text.
const RAW = new Set(["script", "style", "noscript"]);
const RCDATA = new Set(["textarea", "title"]);

const NAMED = {
  amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0", hellip: "…", middot: "·",
  times: "×", larr: "←", rarr: "→", uarr: "↑", darr: "↓", deg: "°", copy: "©", mdash: "—",
  ndash: "–", laquo: "«", raquo: "»", lsquo: "‘", rsquo: "’", ldquo: "“", rdquo: "”", bull: "•",
  check: "✓", crarr: "↵"
};

export function decodeEntities(text) {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#[0-9]+|[A-Za-z][A-Za-z0-9]*);/g, (whole, body) => {
    if (body[0] === "#") {
      const code = body[1] === "x" || body[1] === "X" ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return Object.prototype.hasOwnProperty.call(NAMED, body) ? NAMED[body] : whole;
  });
}

const ATTR_RE = /([^\s"'<>\/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

function parseAttributes(el, source) {
  ATTR_RE.lastIndex = 0;
  let m;
  while ((m = ATTR_RE.exec(source)) !== null) {
    const name = m[1].toLowerCase();
    if (el.hasAttribute(name)) continue;
    const raw = m[2] ?? m[3] ?? m[4] ?? "";
    el.setAttribute(name, decodeEntities(raw));
  }
}

// Reads page markup into a Document. Enough HTML for our own pages: tags,
// attributes, comments, doctype, void and self-closed elements, raw text
// elements and character references. Unclosed elements close at the end.
export function parseHtml(source) {
  const doc = new Document();
  const stack = [doc];
  const top = () => stack[stack.length - 1];
  const addText = (text) => {
    if (text) top().appendChild(new Text(decodeEntities(text)));
  };
  let i = 0;
  while (i < source.length) {
    const lt = source.indexOf("<", i);
    if (lt < 0) {
      addText(source.slice(i));
      break;
    }
    addText(source.slice(i, lt));
    if (source.startsWith("<!--", lt)) {
      const end = source.indexOf("-->", lt + 4);
      i = end < 0 ? source.length : end + 3;
      continue;
    }
    if (source[lt + 1] === "!" || source[lt + 1] === "?") {
      const end = source.indexOf(">", lt);
      i = end < 0 ? source.length : end + 1;
      continue;
    }
    const close = /^<\/([A-Za-z][A-Za-z0-9-]*)\s*>/.exec(source.slice(lt));
    if (close) {
      const name = close[1].toUpperCase();
      for (let s = stack.length - 1; s > 0; s--) {
        if (stack[s].nodeName === name) {
          stack.length = s;
          break;
        }
      }
      i = lt + close[0].length;
      continue;
    }
    const open = /^<([A-Za-z][A-Za-z0-9-]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/.exec(source.slice(lt));
    if (!open) {
      addText("<");
      i = lt + 1;
      continue;
    }
    const tag = open[1].toLowerCase();
    let attrSource = open[2];
    const selfClosed = /\/\s*$/.test(attrSource);
    if (selfClosed) attrSource = attrSource.replace(/\/\s*$/, "");
    const el = new Element(tag);
    parseAttributes(el, attrSource);
    top().appendChild(el);
    if (tag === "html" && !doc.documentElement) doc.documentElement = el;
    i = lt + open[0].length;
    if (VOID.has(tag) || selfClosed) continue;
    if (RAW.has(tag) || RCDATA.has(tag)) {
      const endRe = new RegExp("</" + tag + "\\s*>", "i");
      const rest = source.slice(i);
      const m = endRe.exec(rest);
      const body = m ? rest.slice(0, m.index) : rest;
      if (body) el.appendChild(new Text(RCDATA.has(tag) ? decodeEntities(body) : body));
      i = m ? i + m.index + m[0].length : source.length;
      continue;
    }
    stack.push(el);
  }
  if (!doc.documentElement) {
    const html = new Element("html");
    for (const child of [...doc.childNodes]) html.appendChild(child);
    doc.appendChild(html);
    doc.documentElement = html;
  }
  return doc;
}

// Markup-like serialisation of a subtree, used to compare page states.
export function snapshot(node) {
  if (node.nodeType === 3) return JSON.stringify(node.nodeValue);
  const attrs = [...(node.attrs || new Map())].map(([k, v]) => ` ${k}=${JSON.stringify(v)}`).join("");
  const inner = node.childNodes.map(snapshot).join("");
  return node.nodeType === 9 ? inner : `<${node.nodeName.toLowerCase()}${attrs}>${inner}</>`;
}

export function findAll(node, test, out = []) {
  if (test(node)) out.push(node);
  for (const c of node.childNodes) findAll(c, test, out);
  return out;
}

export function byId(doc, id) {
  return findAll(doc, (n) => n.nodeType === 1 && n.getAttribute("id") === id)[0] || null;
}
