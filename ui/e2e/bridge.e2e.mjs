// The bridge between a page and the real core: replies, error texts, events and targets.
import { assertEqual, call, test } from './harness.mjs';

test('each page loads over the WebSocket bridge, with its style sheets', async ({ openPage }) => {
  let main;
  for (const [path, label, background] of [
    ['/', 'main', 'rgb(249, 248, 244)'],
    ['/overlay.html', 'overlay', 'rgba(0, 0, 0, 0)'],
    ['/notification.html', 'notification', 'rgba(0, 0, 0, 0)'],
    ['/auto-record-popup.html', 'auto_record_popup', 'rgba(0, 0, 0, 0)'],
  ]) {
    const page = await openPage(path, label);
    main ??= page;
    assertEqual(await call(page, 'isDesktop'), { ok: true, value: true }, `isDesktop on ${path}`);
    const style = await page.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      return { sheets: document.styleSheets.length > 0, font: s.fontFamily.startsWith('Inter'), background: s.backgroundColor };
    });
    assertEqual(style, { sheets: true, font: true, background }, `styling of ${path}`);
  }
  const served = await main.evaluate(async () =>
    Promise.all(
      ['/favicon.ico', '/favicon.webp', '/robots.txt'].map(async (p) => {
        const r = await fetch(p);
        const body = new Uint8Array(await r.arrayBuffer());
        return [p, r.status, r.headers.get('content-type'), body.length > 0 && body[0] !== 0x3c]; // not the "<!doctype" fallback page
      }),
    ),
  );
  assertEqual(served, [
    ['/favicon.ico', 200, 'image/x-icon', true],
    ['/favicon.webp', 200, 'image/webp', true],
    ['/robots.txt', 200, 'text/plain; charset=utf-8', true],
  ], 'root files');
});

test('invoke returns a value, an error text, or not found', async ({ openPage }) => {
  const page = await openPage('/');
  assertEqual(await call(page, 'invoke', 'perform_haptic', { pattern: 2 }), { ok: true, value: null }, 'perform_haptic');
  assertEqual(
    await call(page, 'invoke', 'start_audio_monitoring', {}),
    { ok: false, error: 'Audio monitoring is only supported on macOS' },
    'start_audio_monitoring',
  );
  assertEqual(await call(page, 'invoke', 'nope', {}), { ok: false, error: 'Command nope not found' }, 'unknown command');
});

test('concurrent invokes each get their own reply', async ({ openPage }) => {
  const page = await openPage('/');
  const results = await page.evaluate(async () => {
    const d = window.__velkinDebug;
    const settle = (p) => p.then((v) => ['ok', v], (e) => ['err', e]);
    return Promise.all([
      settle(d.invoke('perform_haptic', { pattern: 1 })),
      settle(d.invoke('nope')),
      settle(d.invoke('perform_haptic', { pattern: 3 })),
      settle(d.invoke('start_audio_monitoring')),
    ]);
  });
  assertEqual(results, [
    ['ok', null],
    ['err', 'Command nope not found'],
    ['ok', null],
    ['err', 'Audio monitoring is only supported on macOS'],
  ], 'replies');
});

test('a page emit comes back through listen', async ({ openPage }) => {
  const page = await openPage('/');
  const got = await page.evaluate(async () => {
    const d = window.__velkinDebug;
    const received = new Promise((resolve) => d.once('e2e-ping', (e) => resolve(e.payload)));
    await d.emit('e2e-ping', { n: 42, text: 'hé' });
    return received;
  });
  assertEqual(got, { n: 42, text: 'hé' }, 'echoed payload');
});

test('emitTo reaches only the window with that label', async ({ openPage }) => {
  const main = await openPage('/', 'main');
  const overlay = await openPage('/overlay.html', 'overlay');
  const arm = (page) =>
    page.evaluate(() => {
      window.__e2eSeen = [];
      window.__velkinDebug.listen('e2e-target', (e) => window.__e2eSeen.push(e.payload));
    });
  await arm(main);
  await arm(overlay);
  await main.evaluate(() => window.__velkinDebug.emitTo('overlay', 'e2e-target', 'for overlay'));
  await main.evaluate(() => window.__velkinDebug.emit('e2e-target', 'for all'));
  await overlay.waitForFunction(() => window.__e2eSeen.length === 2, null, { timeout: 5000 });
  await main.waitForFunction(() => window.__e2eSeen.length === 1, null, { timeout: 5000 });
  assertEqual(await overlay.evaluate(() => window.__e2eSeen), ['for overlay', 'for all'], 'overlay saw');
  assertEqual(await main.evaluate(() => window.__e2eSeen), ['for all'], 'main saw');
});
