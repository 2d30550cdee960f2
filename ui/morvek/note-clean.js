// Cleaning of note bodies: an allowlist of the editor's own markup, applied
// when notes are loaded, saved and when a checkbox is ticked. The page holds
// the native bridge, so nothing that could run script may survive.
(function () {
  'use strict';
  const MV = window.MV;
  const TAGS = ['a', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'span', 'font', 'div', 'p', 'br', 'ul', 'ol', 'li',
    'img', 'table', 'thead', 'tbody', 'tr', 'td', 'th', 'input', 'h1', 'h2', 'h3', 'blockquote', 'pre', 'code', 'hr', 'sub', 'sup', 'mark'];
  const ATTRS = ['href', 'src', 'alt', 'style', 'width', 'height', 'type', 'checked', 'color', 'face', 'colspan', 'rowspan'];
  // Links: http, https, mailto. Images: those and data:image/*.
  const LINK_RE = /^(?:https?:|mailto:)/i;
  const IMG_RE = /^(?:https?:|data:image\/[a-z0-9.+-]+[;,])/i;
  const STYLE_PROPS = new Set(['color', 'background-color', 'font-family', 'font-size', 'font-weight', 'font-style',
    'text-decoration', 'text-decoration-line', 'text-align', 'float', 'margin', 'margin-top', 'margin-right', 'margin-bottom',
    'margin-left', 'width', 'height', 'max-width', 'display', 'vertical-align']);

  let purifier = null;
  function setup() {
    const DP = window.DOMPurify;
    if (typeof DP !== 'function') return null;
    const p = DP(window);
    if (!p.isSupported) return null;
    // The only input of a note is a checklist box.
    p.addHook('afterSanitizeAttributes', (node) => {
      if (node.nodeName === 'INPUT' && String(node.getAttribute('type')).toLowerCase() !== 'checkbox') node.remove();
    });
    p.addHook('uponSanitizeAttribute', (node, data) => {
      const name = data.attrName;
      const value = String(data.attrValue || '');
      const compact = value.replace(/[\u0000-\u0020\u007f-\u00a0]/g, '');
      if (name === 'href') data.keepAttr = LINK_RE.test(compact);
      else if (name === 'src') data.keepAttr = node.nodeName === 'IMG' && IMG_RE.test(compact);
      else if (name === 'style') {
        const kept = [];
        for (const decl of value.split(';')) {
          const i = decl.indexOf(':');
          if (i < 0) continue;
          const prop = decl.slice(0, i).trim().toLowerCase();
          const val = decl.slice(i + 1).trim();
          if (STYLE_PROPS.has(prop) && !/url\s*\(|expression\s*\(|[\\<>]/i.test(val)) kept.push(prop + ': ' + val);
        }
        data.attrValue = kept.join('; ');
        if (!kept.length) data.keepAttr = false;
      }
    });
    return p;
  }

  function cleanNoteHtml(html) {
    if (typeof html !== 'string') return '';
    if (!purifier) purifier = setup();
    if (!purifier) {
      // Without the sanitizer the body is kept as plain text only.
      const d = document.createElement('div');
      d.textContent = new DOMParser().parseFromString(html, 'text/html').body.textContent || '';
      return d.innerHTML;
    }
    return purifier.sanitize(html, {
      ALLOWED_TAGS: TAGS, ALLOWED_ATTR: ATTRS, ALLOW_DATA_ATTR: false, ALLOW_ARIA_ATTR: false,
      ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto):|data:image\/[a-z0-9.+-]+[;,])/i, ADD_DATA_URI_TAGS: ['img'],
      // Plain values, never addresses: not held to the address rule.
      ADD_URI_SAFE_ATTR: ['width', 'height', 'type', 'checked', 'color', 'face', 'colspan', 'rowspan'],
      KEEP_CONTENT: true, RETURN_TRUSTED_TYPE: false, WHOLE_DOCUMENT: false,
    });
  }

  MV.cleanNoteHtml = cleanNoteHtml;
})();
