// Launcher calculator: numbers in both decimal conventions, locale formatting
// and a small expression grammar with percentages, powers, functions and
// constants. Pure functions; the page's answer rows are built in convert.js.
(function () {
  'use strict';

  const norm = (s) => String(s == null ? '' : s).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const lang = () => (window.I18n && typeof window.I18n.lang === 'function' ? window.I18n.lang() : 'pt');
  const locale = () => (window.I18n && typeof window.I18n.locale === 'function' ? window.I18n.locale() : 'pt-BR');

  // 1.234,5 / 1,234.5 / 3,5 / 10.000 / 1.5 -> a number, or NaN.
  function parseNum(text) {
    let s = String(text == null ? '' : text).trim();
    if (!/^[+-]?[\d.,]*\d[\d.,]*$/.test(s)) return NaN;
    const dot = s.lastIndexOf('.');
    const comma = s.lastIndexOf(',');
    if (dot >= 0 && comma >= 0) {
      s = comma > dot ? s.replace(/\./g, '').replace(',', '.') : s.replace(/,/g, '');
    } else if (comma >= 0) {
      s = s.replace(',', '.');
    } else if (dot >= 0 && /^[+-]?\d{1,3}(\.\d{3})+$/.test(s)) {
      s = s.replace(/\./g, '');
    }
    if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(s)) return NaN;
    const n = Number(s);
    return Number.isFinite(n) ? n : NaN;
  }

  // Rounded to 12 significant digits, in the page locale with its grouping.
  function fmtNum(n, digits) {
    if (typeof n !== 'number' || !Number.isFinite(n)) return '';
    const d = digits === undefined ? 8 : Math.max(0, Math.min(20, digits));
    let r = Number(n.toPrecision(12));
    if (r === 0) r = 0; // no "-0"
    return r.toLocaleString(locale(), { maximumFractionDigits: d });
  }

  // The shown number without its group separators: what Enter copies.
  function plainNum(shown) {
    const s = String(shown == null ? '' : shown);
    return lang() === 'en' ? s.replace(/,/g, '') : s.replace(/\./g, '');
  }

  const FUNCS = {
    sqrt: Math.sqrt, raiz: Math.sqrt, sin: Math.sin, cos: Math.cos, tan: Math.tan,
    log: Math.log10, ln: Math.log, abs: Math.abs, round: Math.round, floor: Math.floor,
    ceil: Math.ceil, exp: Math.exp,
  };
  const CONSTS = { pi: Math.PI, 'π': Math.PI, e: Math.E };
  const MAX_DEPTH = 200;
  const NUM = '-?(?:\\d[\\d.,]*|[.,]\\d+)';
  const PCT_OF = new RegExp('^\\s*(' + NUM + ')\\s*%\\s*(?:de|of)\\s*(' + NUM + ')\\s*$');
  const TOKEN = /\s*(\d+(?:[.,]\d+)*|[.,]\d+(?:[.,]\d+)*|[a-zπ]+|\*\*|[-+*/^%()])/y;

  function prepare(text) {
    return norm(text)
      .replace(/×/g, '*').replace(/÷/g, '/')
      .replace(/(\d)\s*x\s*(?=[\d(])/g, '$1*')
      .replace(/\b(?:mais|mas|plus)\b/g, '+')
      .replace(/\b(?:menos|minus)\b/g, '-')
      .replace(/\b(?:vezes|veces|times)\b/g, '*');
  }

  function tokenize(s) {
    const out = [];
    const end = s.trimEnd().length;
    let at = 0;
    while (at < end) {
      TOKEN.lastIndex = at;
      const m = TOKEN.exec(s);
      if (!m) return null;
      out.push(m[1]);
      at = TOKEN.lastIndex;
    }
    return out;
  }

  class Parser {
    constructor(tokens) { this.t = tokens; this.i = 0; this.ops = 0; this.depth = 0; }
    peek() { return this.t[this.i]; }
    take(tok) { if (this.t[this.i] === tok) { this.i++; return true; } return false; }
    enter() { if (++this.depth > MAX_DEPTH) throw new Error('too deep'); }

    // term (('+' | '-') term)*; a percentage on the right is a share of the left.
    expression() {
      this.enter();
      let left = this.term();
      for (;;) {
        const op = this.peek();
        if (op !== '+' && op !== '-') break;
        this.i++;
        this.ops++;
        const right = this.term();
        const r = right.pct ? left.v * right.v : right.v;
        left = { v: op === '+' ? left.v + r : left.v - r, pct: false };
      }
      this.depth--;
      return left;
    }

    // postfix (('*' | '/') postfix)*; a percentage operand is its fraction.
    term() {
      let left = this.postfix();
      for (;;) {
        const op = this.peek();
        if (op !== '*' && op !== '/') break;
        this.i++;
        this.ops++;
        const right = this.postfix();
        left = { v: op === '*' ? left.v * right.v : left.v / right.v, pct: false };
      }
      return left;
    }

    postfix() {
      let v = this.power();
      let pct = false;
      while (this.peek() === '%') {
        this.i++;
        this.ops++;
        v /= 100;
        pct = true;
      }
      return { v, pct };
    }

    // primary (('^' | '**') '-'? power)?: right-associative.
    power() {
      this.enter();
      const base = this.primary();
      let v = base;
      const op = this.peek();
      if (op === '^' || op === '**') {
        this.i++;
        this.ops++;
        const neg = this.take('-');
        const ex = this.power();
        v = Math.pow(base, neg ? -ex : ex);
      }
      this.depth--;
      return v;
    }

    primary() {
      this.enter();
      const tok = this.peek();
      let v;
      if (tok === undefined) throw new Error('end');
      this.i++;
      if (tok === '(') {
        v = this.expression().v;
        if (!this.take(')')) throw new Error('no )');
      } else if (tok === '-') {
        v = -this.primary();
      } else if (tok === '+') {
        v = this.primary();
      } else if (/^[\d.,]/.test(tok)) {
        v = parseNum(tok);
        if (Number.isNaN(v)) throw new Error('bad number');
      } else if (Object.prototype.hasOwnProperty.call(CONSTS, tok)) {
        this.ops++;
        v = CONSTS[tok];
      } else if (Object.prototype.hasOwnProperty.call(FUNCS, tok)) {
        this.ops++;
        if (!this.take('(')) throw new Error('no (');
        v = FUNCS[tok](this.expression().v);
        if (!this.take(')')) throw new Error('no )');
      } else {
        throw new Error('unexpected ' + tok);
      }
      this.depth--;
      return v;
    }
  }

  // The value of an arithmetic text, or null when it is none (a lone number,
  // garbage, a result that is not finite).
  function calc(text) {
    const s = prepare(text);
    const pm = PCT_OF.exec(s);
    if (pm) {
      const a = parseNum(pm[1]);
      const b = parseNum(pm[2]);
      const v = a / 100 * b;
      return Number.isFinite(v) ? { value: v } : null;
    }
    const tokens = tokenize(s);
    if (!tokens || !tokens.length) return null;
    const p = new Parser(tokens);
    let v;
    try {
      v = p.expression().v;
    } catch (e) {
      return null;
    }
    if (p.i !== tokens.length || p.ops === 0 || !Number.isFinite(v)) return null;
    return { value: v };
  }

  const CALC_WORDS = /\b(?:sqrt|raiz|sin|cos|tan|log|ln|abs|round|floor|ceil|exp|mais|menos|vezes|mas|plus|minus|veces|times|de|of)\b/;

  // Whether a query reads as a calculation worth trying.
  function looksLikeCalc(q) {
    const n = norm(q);
    if (!/[\d)πe]/.test(n)) return false;
    return /[-+*/^%x×÷()]/.test(n) || CALC_WORDS.test(n);
  }

  window.SpotCalc = { norm, parseNum, fmtNum, plainNum, calc, looksLikeCalc };
})();
