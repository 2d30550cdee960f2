// What the end-to-end tests wait for before a step that needs the keyboard
// focus: giving it to another window, typing, pressing keys meant for the
// launcher or Settings, or checking which window has it.

import { waitFor } from '../webdriver.mjs';

// The introduction ends by showing main, which takes the keyboard focus as
// it maps: until then main can take the focus from any window halfway
// through a step. Leaves the driver in main's window, whose visibility
// is_visible answers there.
export async function mainShown(app) {
  await app.switchTo('index.html');
  await waitFor(async () => (await app.invoke('plugin:window|is_visible', {})).ok === true, {
    what: 'main shown after the introduction',
    timeout: 60000,
  });
}
