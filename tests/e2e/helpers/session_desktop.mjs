// Run inside a desktop session (scripts/x-session): prints, as one line of
// JSON, what the session's desktop is ("plain" or "composited"), what
// window managers of a test's own, started as the tests start theirs, came
// up as on X servers of their own, and what the session's desktop is after
// them. x_session.test.mjs runs it for callers with settings of their own.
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
console.log(JSON.stringify({ session, own, after: desktopKind(process.env.DISPLAY) }));
