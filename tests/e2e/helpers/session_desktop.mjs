// Run inside a desktop session (scripts/x-session): prints, as one line of
// JSON, what the session's desktop is ("plain" or "composited") and that
// window managers of a test's own, started as the tests start theirs, came
// up compositing and not on X servers of their own. x_session.test.mjs runs
// it against a settings store of its own.
import { desktopKind, startWindowManager, startXvfb } from './x_clients.mjs';

const session = desktopKind(process.env.DISPLAY);
const own = [];
for (const composite of [true, false]) {
  const x = await startXvfb();
  try {
    const wm = await startWindowManager(x.display, { composite });
    own.push(desktopKind(x.display));
    await wm.stop();
  } finally {
    await x.stop();
  }
}
console.log(JSON.stringify({ session, own }));
