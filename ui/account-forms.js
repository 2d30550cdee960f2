// What the account forms of the login window and of the settings page have in
// common: the error line with its marked field, the busy submit button, the
// password eyes and the password rules. Each page names its own selectors.
(function () {
  'use strict';

  var EYE_OPEN = '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>';
  var EYE_SHUT = '<path d="M9.9 5.2A9.8 9.8 0 0 1 12 5c6.4 0 10 7 10 7a17 17 0 0 1-2.6 3.5M6.6 6.6C3.7 8.4 2 12 2 12s3.6 7 10 7a9.7 9.7 0 0 0 5.4-1.6"/><path d="M9.9 9.9a3 3 0 0 0 4.2 4.2"/><path d="M3 3l18 18"/>';

  var $ = function (sel, root) { return (root || document).querySelector(sel); };
  var $$ = function (sel, root) { return Array.prototype.slice.call((root || document).querySelectorAll(sel)); };

  function tr(text, vars) {
    return typeof window.tt === 'function' ? window.tt(text, vars) : text;
  }

  function hasLetter(text) { return /\p{L}/u.test(text); }
  function hasDigit(text) { return /[0-9]/.test(text); }

  function passwordProblem(pw) {
    if (pw.length < 10) return 'A senha precisa ter ao menos 10 caracteres.';
    if (pw.length > 128) return 'A senha pode ter no máximo 128 caracteres.';
    if (!hasLetter(pw) || !hasDigit(pw)) return 'A senha precisa ter letras e números.';
    return '';
  }

  // Which rules of the list (data-rule) a password meets.
  function rulesMet(pw) {
    return { len: pw.length >= 10, mix: hasLetter(pw) && hasDigit(pw) };
  }

  // opts: errorLine and submit (selectors inside a form), eye (the eye
  // buttons, each naming its input in data-eye) and eyeSize (pixels).
  function create(opts) {
    function svg(paths) {
      return '<svg viewBox="0 0 24 24" width="' + opts.eyeSize + '" height="' + opts.eyeSize +
        '" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">' +
        paths + '</svg>';
    }

    function formError(form, message, field) {
      var line = $(opts.errorLine, form);
      line.textContent = message ? tr(message) : '';
      var target = null;
      $$('input:not([type="checkbox"])', form).forEach(function (input) {
        var on = !!message && !!field && input.name === field;
        input.classList.toggle('invalid', on);
        if (on) input.setAttribute('aria-invalid', 'true');
        else input.removeAttribute('aria-invalid');
        if (on && !target) target = input;
      });
      if (target) target.focus();
    }

    function busyForm(form, busy, label) {
      var submit = $(opts.submit, form);
      $$('input, button', form).forEach(function (el) { el.disabled = busy; });
      if (busy) {
        submit.setAttribute('data-idle', submit.textContent);
        submit.textContent = tr(label);
      } else if (submit.hasAttribute('data-idle')) {
        submit.textContent = submit.getAttribute('data-idle');
        submit.removeAttribute('data-idle');
      }
    }

    function paintEye(btn) {
      var input = document.getElementById(btn.getAttribute('data-eye'));
      var shown = input.type === 'text';
      btn.innerHTML = svg(shown ? EYE_SHUT : EYE_OPEN);
      btn.setAttribute('aria-label', tr(shown ? 'Ocultar senha' : 'Mostrar senha'));
      btn.setAttribute('aria-pressed', shown ? 'true' : 'false');
    }
    function paintEyes() { $$(opts.eye).forEach(paintEye); }

    // A click shows or hides the password and gives its input the focus.
    function bindEyes() {
      $$(opts.eye).forEach(function (btn) {
        btn.addEventListener('click', function () {
          var input = document.getElementById(btn.getAttribute('data-eye'));
          input.type = input.type === 'password' ? 'text' : 'password';
          paintEye(btn);
          input.focus();
        });
      });
    }

    return { formError: formError, busyForm: busyForm, paintEye: paintEye, paintEyes: paintEyes, bindEyes: bindEyes };
  }

  window.AccountForms = { create: create, passwordProblem: passwordProblem, rulesMet: rulesMet };
})();
