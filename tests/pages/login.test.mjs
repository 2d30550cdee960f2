// The sign-in page: its checks before any call, refusals shown on their field,
// the device limit, the busy state, the terms link, closing and modes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, reject, deferred, until } from './harness.mjs';

const SIGNED_IN = {
  signed_in: true, user: { email: 'ana@example.com', first_name: 'Ana', initial: 'A', last_name: 'Souza' },
  sync: { enabled: true, last_sync: null, pending_choice: false },
};
const NETWORK = 'Não foi possível falar com o servidor. Verifique sua internet e tente de novo.';

async function open(opts = {}) {
  const logs = [];
  const h = await openPage('login.html', {
    viewport: { width: 600, height: 700 },
    storage: { 'morvek-lang': opts.lang || 'pt' },
    invoke: {
      take_login_mode: opts.mode === undefined ? null : opts.mode,
      get_language: { lang: opts.lang || 'pt', pref: opts.lang || 'pt' },
      get_settings: { theme: 'dark' },
      close_login: null, start_drag: null, open_url: null,
      account_login: SIGNED_IN, account_register: SIGNED_IN,
      ...(opts.invoke || {}),
    },
  });
  h.page.on('console', (m) => logs.push(m.text()));
  h.logs = logs;
  await h.waitForCall('take_login_mode');
  return h;
}

const view = (h) => h.page.evaluate(() => {
  const err = (id) => document.querySelector(`#${id} .error`).textContent;
  return {
    login: !document.getElementById('login-form').hidden,
    register: !document.getElementById('register-form').hidden,
    title: document.getElementById('title').textContent,
    sub: document.getElementById('sub').textContent,
    loginError: err('login-form'),
    registerError: err('register-form'),
    invalid: [...document.querySelectorAll('input.invalid')].map((i) => i.id),
    focus: document.activeElement && document.activeElement.id,
  };
});

async function fillLogin(h, email, password) {
  await h.page.fill('#login-email', email);
  await h.page.fill('#login-password', password);
}

async function fillRegister(h, f) {
  if (!(await view(h)).register) await h.page.click('[data-switch="register"]');
  await h.page.fill('#reg-first', f.first ?? 'Ana');
  await h.page.fill('#reg-last', f.last ?? 'Souza');
  await h.page.fill('#reg-email', f.email ?? 'ana@example.com');
  await h.page.fill('#reg-password', f.password ?? 'senha12345');
  if (f.terms ?? true) await h.page.check('#reg-terms');
}

// [mode answered by take_login_mode, form shown]
const LOAD_MODES = [[null, 'login'], ['register', 'register'], ['login', 'login'], ['REGISTER', 'login'], ['signup', 'login']];

test('the pending mode picks the form at load; login_mode later shows its mode and clears what was typed', async () => {
  for (const [mode, shown] of LOAD_MODES) {
    const h = await open({ mode });
    await until(async () => (await view(h))[shown], { message: `${mode} shows ${shown}` });
    const v = await view(h);
    assert.equal(v.login, shown === 'login', String(mode));
    assert.equal(v.register, shown === 'register', String(mode));
    assert.equal(v.title, shown === 'login' ? 'Iniciar sessão' : 'Criar conta');
    assert.equal(v.sub, shown === 'login' ? 'Entre para sincronizar suas configurações em qualquer PC.' : 'É grátis e leva um minuto.');
    await until(async () => (await view(h)).focus === (shown === 'login' ? 'login-email' : 'reg-first'), { message: 'first input focused' });
    await h.close();
  }

  const h = await open();
  await fillLogin(h, 'ana@example.com', 'segredo');
  await h.emit('login_mode', 'register');
  assert.equal((await view(h)).register, true);
  await h.emit('login_mode', 'login');
  assert.deepEqual(await h.page.evaluate(() => [document.getElementById('login-email').value, document.getElementById('login-password').value]), ['', '']);
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

// [e-mail typed, password typed, error shown or null when the call is made, field marked]
const LOGIN_CHECKS = [
  ['ana@example.c', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['ana@example.co', '', 'Informe a senha.', 'login-password'],
  ['', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['ana@@example.com', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['ana@exa@mple.com', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['an a@example.com', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['ana@example', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['<ana>@example.com', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['ana@exam,ple.com', 'x', 'Informe um e-mail válido.', 'login-email'],
  ['ana@sub.example.c', 'x', null, null],
  ['ana@example.co', 'x', null, null],
  ['ana@sub.example.co', 'x', null, null],
  ['  ana@example.com  ', '   ', null, null],
  ['an.a+tag@ex-ample.com.br', ' pass word ', null, null],
];

test('sign-in checks the e-mail and the password before calling, and sends the e-mail trimmed and the password as typed', async () => {
  const h = await open();
  for (const [email, password, error, field] of LOGIN_CHECKS) {
    const before = h.callsOf('account_login').length;
    await h.page.evaluate(() => { document.getElementById('login-email').classList.remove('invalid'); });
    await fillLogin(h, email, password);
    await h.page.click('#login-form .submit');
    if (error) {
      await until(async () => (await view(h)).loginError === error, { message: `${email}: ${error}` });
      const v = await view(h);
      assert.deepEqual(v.invalid, [field], email);
      assert.equal(v.focus, field, email);
      assert.equal(h.callsOf('account_login').length, before, `${email}: nothing sent`);
    } else {
      await h.waitForCall('account_login', { count: before + 1 });
      assert.deepEqual(h.callsOf('account_login').at(-1), { email: email.trim(), password });
      await h.waitForCall('close_login', { count: before + 1 });
      await h.emit('login_mode', 'login');
    }
  }
  await h.close();
});

// [refusal, message shown, input marked (and focused) or null]
const LOGIN_REFUSALS = [
  [{ code: 'invalid_credentials', message: 'E-mail ou senha incorretos.', field: null }, 'E-mail ou senha incorretos.', 'login-password'],
  [{ code: 'device_limit_reached', message: 'limite', field: null, limit: 3 },
    'Esta conta atingiu o limite de 3 dispositivos. Remova um dispositivo antes de entrar neste PC.', null],
  [{ code: 'device_limit_reached', message: 'limite', field: 'email', limit: 5 },
    'Esta conta atingiu o limite de 5 dispositivos. Remova um dispositivo antes de entrar neste PC.', 'login-email'],
  [{ code: 'network', message: NETWORK, field: null }, NETWORK, null],
  [{ code: 'validation', message: 'E-mail inválido.', field: 'email' }, 'E-mail inválido.', 'login-email'],
  [{ code: 'server', message: 'O servidor não conseguiu concluir o pedido. Tente novamente.', field: null },
    'O servidor não conseguiu concluir o pedido. Tente novamente.', null],
  [{ code: 'rate_limited', message: 'Muitas tentativas. Aguarde um pouco e tente de novo.', field: 'captcha' },
    'Muitas tentativas. Aguarde um pouco e tente de novo.', null],
  ['invalid args `email` for command `account_login`: missing required key email',
    'invalid args `email` for command `account_login`: missing required key email', null],
  [{ code: 'weird' }, 'Algo deu errado. Tente novamente.', null],
  [null, 'Algo deu errado. Tente novamente.', null],
];

test('a refused sign-in shows its text on the field it names, empties the password and stays open', async () => {
  let refusal = null;
  const h = await open({ invoke: { account_login: () => { throw refusal; } } });
  for (const [err, message, marked] of LOGIN_REFUSALS) {
    refusal = err;
    const before = h.callsOf('account_login').length;
    await fillLogin(h, 'ana@example.com', 'segredo-123');
    await h.page.click('#login-form .submit');
    await h.waitForCall('account_login', { count: before + 1 });
    await until(async () => (await view(h)).loginError === message, { message });
    const v = await view(h);
    assert.deepEqual(v.invalid, marked ? [marked] : [], JSON.stringify(err));
    if (marked) assert.equal(v.focus, marked);
    assert.equal(await h.page.inputValue('#login-password'), '', 'password emptied');
    assert.equal(await h.page.inputValue('#login-email'), 'ana@example.com');
  }
  assert.equal(h.callsOf('close_login').length, 0);
  await h.close();
});

test('the device-limit text is translated with the limit filled in', async () => {
  const h = await open({ lang: 'en', invoke: { account_login: reject({ code: 'device_limit_reached', message: 'x', field: null, limit: 2 }) } });
  await fillLogin(h, 'ana@example.com', 'segredo');
  await h.page.click('#login-form .submit');
  await until(async () => (await view(h)).loginError === 'This account has reached its 2-device limit. Remove a device before signing in on this PC.');
  await h.close();
});

// [form fields, message, field marked or null]
const REGISTER_CHECKS = [
  [{ first: '   ' }, 'Informe o nome.', 'reg-first'],
  [{ first: '', last: '' }, 'Informe o nome.', 'reg-first'],
  [{ last: ' ' }, 'Informe o sobrenome.', 'reg-last'],
  [{ email: 'ana@example.c' }, 'Informe um e-mail válido.', 'reg-email'],
  [{ password: 'abc12345' }, 'A senha precisa ter ao menos 10 caracteres.', 'reg-password'],
  [{ password: '1234567890' }, 'A senha precisa ter letras e números.', 'reg-password'],
  [{ password: 'abcdefghijkl' }, 'A senha precisa ter letras e números.', 'reg-password'],
  [{ password: '¹²³abcdefgh' }, 'A senha precisa ter letras e números.', 'reg-password'],
  [{ password: 'senha12345', terms: false }, 'Você precisa concordar com os Termos para criar a conta.', null],
  [{ first: '', password: 'x', terms: false }, 'Informe o nome.', 'reg-first'],
];

test('registration checks names, e-mail, password and terms in order before calling', async () => {
  const h = await open();
  for (const [fields, message, marked] of REGISTER_CHECKS) {
    await h.emit('login_mode', 'login');
    await fillRegister(h, fields);
    await h.page.click('#register-form .submit');
    await until(async () => (await view(h)).registerError === message, { message });
    const v = await view(h);
    assert.deepEqual(v.invalid, marked ? [marked] : [], message);
    if (marked) assert.equal(v.focus, marked);
  }
  assert.equal(h.callsOf('account_register').length, 0);
  await h.close();
});

// passwords that pass: [password]
const GOOD_PASSWORDS = ['a123456789', 'çãéíõú1234', ' 1a        ', 'x'.repeat(127) + '1'];

test('registration sends the trimmed names and e-mail, the password as typed and the box; a password too long for the input is refused', async () => {
  const h = await open();
  for (const password of GOOD_PASSWORDS) {
    await h.emit('login_mode', 'login');
    const before = h.callsOf('account_register').length;
    await fillRegister(h, { first: '  Ana ', last: ' de Souza ', email: ' ana@example.com ', password });
    await h.page.click('#register-form .submit');
    await h.waitForCall('account_register', { count: before + 1 });
    assert.deepEqual(h.callsOf('account_register').at(-1), {
      form: { first_name: 'Ana', last_name: 'de Souza', email: 'ana@example.com', password, accept_terms: true },
    });
  }

  await h.emit('login_mode', 'register');
  assert.equal(await h.page.getAttribute('#reg-password', 'maxlength'), '128');
  await fillRegister(h, { password: 'a'.repeat(130) + '1' });
  assert.equal((await h.page.inputValue('#reg-password')).length, 128, 'typing stops at 128');
  await h.page.evaluate(() => { document.getElementById('reg-password').value = 'a1'.repeat(65); });
  const before = h.callsOf('account_register').length;
  await h.page.click('#register-form .submit');
  await until(async () => (await view(h)).registerError === 'A senha pode ter no máximo 128 caracteres.');
  assert.equal(h.callsOf('account_register').length, before);
  await h.close();
});

// [refusal, message, input marked or null]
const REGISTER_REFUSALS = [
  [{ code: 'email_taken', message: 'Já existe uma conta com esse e-mail.', field: 'email' }, 'Já existe uma conta com esse e-mail.', 'reg-email'],
  [{ code: 'terms_required', message: 'Tente novamente.', field: 'accept_terms' }, 'Tente novamente.', null],
  [{ code: 'weak_password', message: 'Essa senha é muito comum. Escolha outra.', field: 'password' }, 'Essa senha é muito comum. Escolha outra.', 'reg-password'],
  [{ code: 'invalid_credentials', message: 'E-mail ou senha incorretos.', field: null }, 'E-mail ou senha incorretos.', null],
  [{ code: 'device_limit_reached', message: 'x', field: null, limit: 1 },
    'Esta conta atingiu o limite de 1 dispositivos. Remova um dispositivo antes de entrar neste PC.', null],
];

test('a refused registration shows its text on its field and keeps every input', async () => {
  let refusal = null;
  const h = await open({ invoke: { account_register: () => { throw refusal; } } });
  await fillRegister(h, {});
  for (const [err, message, marked] of REGISTER_REFUSALS) {
    refusal = err;
    const before = h.callsOf('account_register').length;
    await h.page.click('#register-form .submit');
    await h.waitForCall('account_register', { count: before + 1 });
    await until(async () => (await view(h)).registerError === message, { message });
    const v = await view(h);
    assert.deepEqual(v.invalid, marked ? [marked] : [], message);
    if (marked) assert.equal(v.focus, marked);
    assert.deepEqual(await h.page.evaluate(() => ['reg-first', 'reg-last', 'reg-email', 'reg-password'].map((id) => document.getElementById(id).value)),
      ['Ana', 'Souza', 'ana@example.com', 'senha12345']);
    assert.equal(await h.page.isChecked('#reg-terms'), true);
  }
  await h.close();
});

test('while a call runs the form is busy and only the close button works; success resets the page and closes it', async () => {
  for (const [form, command, label, idle] of [['login', 'account_login', 'Entrando…', 'Entrar'], ['register', 'account_register', 'Criando conta…', 'Criar conta']]) {
    const d = deferred();
    const h = await open({ mode: form === 'register' ? 'register' : null, invoke: { [command]: () => d.promise } });
    if (form === 'login') await fillLogin(h, 'ana@example.com', 'senha12345');
    else { await until(async () => (await view(h)).register); await fillRegister(h, {}); }
    await h.page.click(`#${form}-form .submit`);
    await h.waitForCall(command);
    const busy = await h.page.evaluate((f) => ({
      disabled: [...document.querySelectorAll(`#${f}-form input, #${f}-form button`)].every((e) => e.disabled),
      label: document.querySelector(`#${f}-form .submit`).textContent,
      close: document.getElementById('close').disabled,
    }), form);
    assert.deepEqual(busy, { disabled: true, label, close: false });
    d.resolve(SIGNED_IN);
    await h.waitForCall('close_login');
    const after = await h.page.evaluate((f) => ({
      enabled: [...document.querySelectorAll(`#${f}-form input, #${f}-form button`)].every((e) => !e.disabled),
      label: document.querySelector(`#${f}-form .submit`).textContent,
      values: [...document.querySelectorAll('input')].map((i) => (i.type === 'checkbox' ? i.checked : i.value)),
    }), form);
    assert.equal(after.enabled, true);
    assert.equal(after.label, idle);
    assert.ok(after.values.every((v) => v === '' || v === false), 'everything typed is gone');
    await h.close();
  }
});

test('the terms link opens the terms page through the shell without ticking the box; a failure is ignored', async () => {
  const h = await open({ mode: 'register', invoke: { open_url: reject('não foi possível abrir o link') } });
  await until(async () => (await view(h)).register);
  await h.page.click('#terms-link');
  const call = await h.waitForCall('open_url');
  assert.match(call.args.url, /^https:\/\/[^\s/]+\/\S*$/);
  assert.equal(await h.page.isChecked('#reg-terms'), false);
  assert.equal((await view(h)).registerError, '');
  assert.deepEqual(await h.errors(), []);
  await h.close();
});

test('Escape and the close button close the page, the top bar drags it, the context menu is off', async () => {
  const h = await open();
  await fillLogin(h, 'ana@example.com', 'senha12345');
  await h.page.keyboard.press('Escape');
  await h.waitForCall('close_login');
  assert.equal(await h.page.inputValue('#login-password'), '', 'reset on close');
  await h.page.click('#close');
  await h.waitForCall('close_login', { count: 2 });

  const top = await h.page.locator('#top').boundingBox();
  await h.page.mouse.move(top.x + 200, top.y + 10);
  await h.page.mouse.down();
  await h.page.mouse.up();
  await h.waitForCall('start_drag');
  await h.page.mouse.click(top.x + 200, top.y + 10, { button: 'right' });
  assert.equal(h.callsOf('start_drag').length, 1, 'only the primary button drags');
  const closeBox = await h.page.locator('#close').boundingBox();
  await h.page.mouse.move(closeBox.x + 5, closeBox.y + 5);
  await h.page.mouse.down();
  await h.page.mouse.up();
  assert.equal(h.callsOf('start_drag').length, 1, 'not from the close button');

  const prevented = await h.page.evaluate(() => {
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('login-email').dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  assert.equal(prevented, true);
  await h.close();
});

test('switching mode keeps what was typed; a language change retitles and clears the error lines', async () => {
  const h = await open({ invoke: { get_language: { lang: 'pt', pref: 'pt' } } });
  await fillLogin(h, 'ana@example', 'x');
  await h.page.click('#login-form .submit');
  await until(async () => (await view(h)).loginError !== '');
  await h.page.click('[data-switch="register"]');
  assert.equal((await view(h)).focus, 'reg-first');
  await h.page.click('[data-switch="login"]');
  const v = await view(h);
  assert.equal(v.focus, 'login-email');
  assert.equal(v.loginError, '', 'a mode switch clears the error line');
  assert.equal(await h.page.inputValue('#login-email'), 'ana@example');

  await h.page.click('#login-form .submit');
  await until(async () => (await view(h)).loginError !== '');
  await h.page.evaluate(() => window.I18n.use('en'));
  const en = await view(h);
  assert.equal(en.title, 'Sign in');
  assert.equal(en.loginError, '');
  assert.deepEqual(en.invalid, []);
  assert.equal(await h.page.getAttribute('[data-eye="login-password"]', 'aria-label'), 'Show password');
  await h.close();
});

test('the eye shows and hides the password and says which; the rule markers follow the registration password', async () => {
  const h = await open({ mode: 'register' });
  await until(async () => (await view(h)).register);
  const eye = '[data-eye="reg-password"]';
  await h.page.fill('#reg-password', 'abc');
  await h.page.click(eye);
  assert.deepEqual(await h.page.evaluate((s) => [document.getElementById('reg-password').type, document.querySelector(s).getAttribute('aria-label'), document.activeElement.id], eye),
    ['text', 'Ocultar senha', 'reg-password']);
  await h.page.click(eye);
  assert.deepEqual(await h.page.evaluate((s) => [document.getElementById('reg-password').type, document.querySelector(s).getAttribute('aria-label')], eye),
    ['password', 'Mostrar senha']);

  const rules = () => h.page.evaluate(() => [...document.querySelectorAll('#reg-rules li')].map((li) => li.textContent));
  // [typed, len marker, mix marker]
  for (const [typed, len, mix] of [['abc', '○', '○'], ['abcdefghij', '●', '○'], ['abc1', '○', '●'], ['ação123456', '●', '●'], ['', '○', '○']]) {
    await h.page.fill('#reg-password', typed);
    assert.deepEqual(await rules(), [`${len} 10 ou mais caracteres`, `${mix} letras e números`], typed);
  }
  await h.close();
});

test('a password never reaches the page outside its input, nor the console', async () => {
  const secret = 'SegredoMuitoSecreto123';
  const h = await open({ invoke: { account_login: reject({ code: 'invalid_credentials', message: 'E-mail ou senha incorretos.', field: null }) } });
  await fillLogin(h, 'ana@example.com', secret);
  await h.page.click('[data-eye="login-password"]');
  await h.page.click('#login-form .submit');
  await h.waitForCall('account_login');
  await h.page.click('[data-switch="register"]');
  await fillRegister(h, { password: secret, email: 'bad' });
  await h.page.click('#register-form .submit');
  await until(async () => (await view(h)).registerError !== '');
  const leaks = await h.page.evaluate((s) => {
    const inputs = [...document.querySelectorAll('input')];
    const saved = inputs.map((i) => i.value);
    inputs.forEach((i) => { i.value = ''; });
    const html = document.documentElement.outerHTML + document.body.innerText + JSON.stringify(localStorage) + JSON.stringify(sessionStorage);
    inputs.forEach((i, n) => { i.value = saved[n]; });
    return html.includes(s);
  }, secret);
  assert.equal(leaks, false);
  assert.ok(!h.logs.some((l) => l.includes(secret)));
  await h.close();
});
