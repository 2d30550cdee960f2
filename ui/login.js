// Sign-in page: the floating card of the `login` window, with a sign-in form
// and an account-creation form. It checks what was typed, asks the native side
// to sign in or register, shows refusals on the field they name and closes
// itself after a success (the settings window then shows the account).
// Passwords live only in their inputs: never copied into the page, a message
// or a log.
(function () {
  'use strict';

  var shell = window.__SHELL__;
  var TERMS_URL = 'https://devoduzor.com.br/termos';
  // Allowed characters: all but white space and @ < > ( ) [ ] \ , ; : "
  var EMAIL_RE = /^[^\s@<>()[\]\\,;:"]+@[^\s@<>()[\]\\,;:"]+\.[^\s@<>()[\]\\,;:"]{2,}$/;
  var GENERIC_ERROR = 'Algo deu errado. Tente novamente.';
  var DEVICE_LIMIT = 'Esta conta atingiu o limite de {limit} dispositivos. Remova um dispositivo antes de entrar neste PC.';
  var MODES = {
    login: { title: 'Iniciar sessão', sub: 'Entre para sincronizar suas configurações em qualquer PC.' },
    register: { title: 'Criar conta', sub: 'É grátis e leva um minuto.' }
  };

  var lastMode = 'login';
  var $ = function (sel, root) { return (root || document).querySelector(sel); };
  var $$ = function (sel, root) { return Array.prototype.slice.call((root || document).querySelectorAll(sel)); };
  var forms = { login: $('#login-form'), register: $('#register-form') };
  var fields = window.AccountForms.create({ errorLine: '.error', submit: '.submit', eye: '.eye', eyeSize: 18 });
  var formError = fields.formError;
  var busyForm = fields.busyForm;
  var paintEyes = fields.paintEyes;
  var passwordProblem = window.AccountForms.passwordProblem;

  function tr(text, vars) {
    return typeof window.tt === 'function' ? window.tt(text, vars) : text;
  }

  function invoke(name, args) {
    try {
      return Promise.resolve(shell.core.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function errorText(err) {
    if (err && typeof err === 'object') {
      if (err.code === 'device_limit_reached' && typeof err.limit === 'number' && err.limit >= 0 && err.limit % 1 === 0) {
        return tr(DEVICE_LIMIT, { limit: err.limit });
      }
      if (typeof err.message === 'string' && err.message) return tr(err.message);
    } else if (typeof err === 'string' && err) {
      return tr(err);
    }
    return tr(GENERIC_ERROR);
  }

  function textInputs(form) {
    return $$('input:not([type="checkbox"])', form);
  }

  // ---- password toggles and rules ----
  fields.bindEyes();

  function paintRules() {
    var pw = $('#reg-password').value;
    var met = window.AccountForms.rulesMet(pw);
    $$('#reg-rules li').forEach(function (li) {
      var on = !!met[li.getAttribute('data-rule')];
      li.classList.toggle('met', on);
      $('.mark', li).textContent = on ? '● ' : '○ ';
    });
  }
  $('#reg-password').addEventListener('input', paintRules);

  // ---- modes ----
  function resetAll() {
    forms.login.reset();
    forms.register.reset();
    $$('.eye').forEach(function (btn) {
      document.getElementById(btn.getAttribute('data-eye')).type = 'password';
    });
    paintRules();
    paintEyes();
  }

  function setMode(mode) {
    lastMode = mode === 'register' ? 'register' : 'login';
    forms.login.hidden = lastMode !== 'login';
    forms.register.hidden = lastMode !== 'register';
    $('#title').textContent = tr(MODES[lastMode].title);
    $('#sub').textContent = tr(MODES[lastMode].sub);
    formError(forms.login, '');
    formError(forms.register, '');
  }

  function firstInput(mode) {
    return textInputs(forms[mode])[0];
  }

  function show(mode) {
    resetAll();
    setMode(mode);
    // The window shows a moment later; the first field takes the focus then,
    // unless someone already moved it (a click, or typing straight away).
    var was = document.activeElement;
    setTimeout(function () {
      var now = document.activeElement;
      if (now !== was && now && forms[lastMode].contains(now)) return;
      firstInput(lastMode).focus();
    }, 60);
  }

  $$('[data-switch]').forEach(function (link) {
    link.addEventListener('click', function () {
      setMode(link.getAttribute('data-switch'));
      firstInput(lastMode).focus();
    });
  });

  // ---- leaving ----
  function leave() {
    resetAll();
    invoke('close_login').catch(function () {});
  }

  // ---- submissions ----
  forms.login.addEventListener('submit', function (e) {
    e.preventDefault();
    var form = forms.login;
    var email = $('#login-email').value.trim();
    var password = $('#login-password');
    if (!EMAIL_RE.test(email)) { formError(form, 'Informe um e-mail válido.', 'email'); return; }
    if (password.value === '') { formError(form, 'Informe a senha.', 'password'); return; }
    formError(form, '');
    busyForm(form, true, 'Entrando…');
    invoke('account_login', { email: email, password: password.value }).then(function () {
      busyForm(form, false);
      leave();
    }, function (err) {
      busyForm(form, false);
      var field = err && typeof err === 'object' && typeof err.field === 'string' && err.field ? err.field
        : err && typeof err === 'object' && err.code === 'invalid_credentials' ? 'password' : null;
      password.value = '';
      formError(form, errorText(err), field);
    });
  });

  forms.register.addEventListener('submit', function (e) {
    e.preventDefault();
    var form = forms.register;
    var first = $('#reg-first').value.trim();
    var last = $('#reg-last').value.trim();
    var email = $('#reg-email').value.trim();
    var password = $('#reg-password').value;
    var terms = $('#reg-terms').checked;
    var problem;
    if (!first) { formError(form, 'Informe o nome.', 'first_name'); return; }
    if (!last) { formError(form, 'Informe o sobrenome.', 'last_name'); return; }
    if (!EMAIL_RE.test(email)) { formError(form, 'Informe um e-mail válido.', 'email'); return; }
    if ((problem = passwordProblem(password))) { formError(form, problem, 'password'); return; }
    if (!terms) {
      formError(form, 'Você precisa concordar com os Termos para criar a conta.', 'accept_terms');
      return;
    }
    formError(form, '');
    busyForm(form, true, 'Criando conta…');
    invoke('account_register', {
      form: { first_name: first, last_name: last, email: email, password: password, accept_terms: terms }
    }).then(function () {
      busyForm(form, false);
      leave();
    }, function (err) {
      busyForm(form, false);
      var field = err && typeof err === 'object' && typeof err.field === 'string' && err.field ? err.field : null;
      formError(form, errorText(err), field);
    });
  });

  $('#terms-link').addEventListener('click', function (e) {
    e.preventDefault();
    invoke('open_url', { url: TERMS_URL }).catch(function () {});
  });

  // ---- keys, mouse and window ----
  $('#close').addEventListener('click', leave);
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') { e.preventDefault(); leave(); }
  });
  document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  $('#top').addEventListener('mousedown', function (e) {
    if (e.button !== 0 || (e.target.closest && e.target.closest('button'))) return;
    invoke('start_drag').catch(function () {});
  });

  window.addEventListener('morvek-language', function () {
    setMode(lastMode);
    paintEyes();
  });

  // ---- load ----
  if (shell && shell.event && typeof shell.event.listen === 'function') {
    shell.event.listen('login_mode', function (e) {
      show(e && e.payload === 'register' ? 'register' : 'login');
    });
  }
  show('login');
  invoke('take_login_mode').then(function (mode) {
    if (typeof mode === 'string') show(mode === 'register' ? 'register' : 'login');
  }, function () {});
})();
