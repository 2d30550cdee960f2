// How the page tests start Chromium, for the harness and for with-browser.mjs.
//
// No network: every request that is not to the local server goes to a
// proxy that is not there and fails at once, unless a route answers it first
// (routes run before the network). Loopback never goes through a proxy.
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--proxy-server=http://127.0.0.1:9', '--disable-features=DnsOverHttps,BackForwardCache',
];

/** Options of chromium.launch / launchServer: Debian's /usr/bin/chromium unless CHROMIUM says otherwise. */
export function launchOptions({ env = process.env, scrollbars = false } = {}) {
  return {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
    headless: true,
    env,
    ignoreDefaultArgs: scrollbars ? ['--hide-scrollbars'] : [],
  };
}
