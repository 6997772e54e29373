// Browser-test harness: starts the real core headless, opens headless Chromium on its pages and
// runs the registered tests one after another, each on a fresh page.
import { spawn } from 'node:child_process';
import { accessSync, chmodSync, constants, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const tests = [];

/** Registers a browser test: fn receives { core, standin, browser, openPage, work, opened }. */
export function test(name, fn) {
  tests.push({ name, fn });
}

export class HarnessError extends Error {}

export function assertEqual(actual, expected, what = 'value') {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

const CHROMIUM = process.env.VELKIN_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-dev-shm-usage',
];

function withTimeout(promise, ms, text) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(text)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

/** Starts `<binary> --headless` and resolves with the address from its first output line. */
export async function startHeadlessCore(binary, env) {
  try {
    accessSync(binary, constants.X_OK);
  } catch {
    throw new HarnessError(`velkin binary not found or not executable: ${binary} (build the native program first)`);
  }
  const child = spawn(binary, ['--headless'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const stderr = [];
  child.stderr.on('data', (d) => {
    stderr.push(d.toString());
    if (process.env.VELKIN_E2E_VERBOSE) process.stderr.write(`[core] ${d}`);
  });
  const lines = createInterface({ input: child.stdout });
  const first = new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new HarnessError(`velkin --headless exited with ${code} before its first line\n${stderr.join('').slice(-2000)}`)));
    child.once('error', (err) => reject(new HarnessError(`cannot start ${binary}: ${err.message}`)));
  });
  // Keep draining output so the core never blocks on a full pipe.
  lines.on('line', (l) => process.env.VELKIN_E2E_VERBOSE && process.stdout.write(`[core] ${l}\n`));
  let line;
  try {
    line = await withTimeout(first, 20000, 'velkin --headless printed nothing within 20 s');
  } catch (err) {
    child.kill('SIGKILL');
    throw err;
  }
  const match = /^VELKIN_HEADLESS (http:\/\/127\.0\.0\.1:\d+\/\S*)$/.exec(line);
  if (!match) {
    child.kill('SIGKILL');
    throw new HarnessError(`unexpected first line from velkin --headless: ${JSON.stringify(line)}`);
  }
  const url = new URL(match[1]);
  return {
    url: url.toString(),
    origin: url.origin,
    token: url.searchParams.get('velkinToken'),
    /** Address of a page for a window label, carrying the bridge token. */
    pageUrl(page = '/', label = 'main') {
      const u = new URL(page, url.origin);
      u.searchParams.set('velkinToken', this.token);
      u.searchParams.set('velkinLabel', label);
      return u.toString();
    },
    stderr,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}

const STANDIN_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'standin');

/**
 * Where the stand-in publishes the pages a user opens in the system browser. The core's opener
 * opens http addresses only on the default port, so they are published under a name of their own
 * and a test's browser page reaches them through `standin.routeIn(page)`.
 */
const STANDIN_PAGES_URL = 'http://velkin-standin.localhost';

/** Starts the local stand-in service on a free port; its output lines are kept for the tests. */
export async function startStandin(env) {
  try {
    accessSync(join(STANDIN_DIR, 'node_modules', 'tsx'), constants.R_OK);
  } catch {
    throw new HarnessError(`the stand-in's packages are missing: run npm ci in ${STANDIN_DIR}`);
  }
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', '--port', '0'], {
    cwd: STANDIN_DIR,
    env: { ...env, STANDIN_PAGES_URL },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = [];
  const waiters = new Set();
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    output.push(line);
    if (process.env.VELKIN_E2E_VERBOSE) process.stdout.write(`[standin] ${line}\n`);
    for (const w of [...waiters]) w(line);
  });
  child.stderr.on('data', (d) => output.push(String(d)));
  /** Resolves with the first match of `pattern` in a line printed after `since` lines. */
  const waitForLine = (pattern, since = 0, ms = 10000) =>
    withTimeout(
      new Promise((resolve) => {
        const check = (line) => {
          const m = pattern.exec(line);
          if (m) {
            waiters.delete(check);
            resolve(m);
          }
        };
        waiters.add(check);
        for (const line of output.slice(since)) check(line);
      }),
      ms,
      `stand-in printed no line matching ${pattern}`,
    );
  const exited = new Promise((_, reject) =>
    child.once('exit', (code) => reject(new HarnessError(`stand-in exited with ${code}\n${output.join('\n').slice(-2000)}`))),
  );
  exited.catch(() => {});
  const first = await Promise.race([waitForLine(/^VELKIN_STANDIN (http:\/\/127\.0\.0\.1:\d+)$/, 0, 20000), exited]);
  return {
    url: first[1],
    // The core's HTTP scope admits loopback services by the name localhost.
    serviceUrl: first[1].replace('//127.0.0.1:', '//localhost:'),
    pagesUrl: STANDIN_PAGES_URL,
    /** The stand-in's own address of a page published under `pagesUrl`. */
    realAddress: (address) => (address.startsWith(STANDIN_PAGES_URL) ? first[1] + address.slice(STANDIN_PAGES_URL.length) : address),
    /**
     * Serves `pagesUrl` to a browser page from the stand-in. `onRedirect(location)` sees each
     * redirect to a non-web address (a velkin:// link), which the page is then told it followed.
     */
    async routeIn(page, onRedirect) {
      await page.route(`${STANDIN_PAGES_URL}/**`, async (route) => {
        const answer = await route.fetch({ url: this.realAddress(route.request().url()), maxRedirects: 0 });
        const location = answer.headers()['location'];
        if (location && !/^https?:/i.test(location)) {
          onRedirect(location);
          await route.fulfill({ status: 200, contentType: 'text/html', body: '<p>Returning to Velkin</p>' });
        } else {
          await route.fulfill({ response: answer });
        }
      });
    },
    output,
    mark: () => output.length,
    waitForLine,
    async stop() {
      if (child.exitCode !== null) return;
      const done = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await done;
      clearTimeout(timer);
    },
  };
}

/** Calls a bridge function inside the page; resolves { ok, value } or { ok: false, error }. */
export function call(page, fn, ...args) {
  return page.evaluate(
    async ([fnName, fnArgs]) => {
      try {
        const value = await window.__velkinDebug[fnName](...fnArgs);
        return { ok: true, value: value === undefined ? null : value };
      } catch (err) {
        return { ok: false, error: typeof err === 'string' ? err : String(err && err.message ? err.message : err) };
      }
    },
    [fn, args],
  );
}

/**
 * The system browser as the core's opener reaches it: an `xdg-open` first on the core's PATH that
 * only writes down each address it is asked to open, so a test can follow it in its own page.
 */
function installBrowserRecorder(work) {
  const bin = join(work, 'bin');
  const log = join(work, 'opened-urls.txt');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$VELKIN_E2E_OPENED"\n');
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const lines = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
  return {
    env: { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`, VELKIN_E2E_OPENED: log },
    /** How many addresses were opened so far. */
    mark: () => lines().length,
    /** The first address opened after `since` addresses. */
    async next(since, ms = 10000) {
      const until = Date.now() + ms;
      for (;;) {
        const all = lines();
        if (all.length > since) return all[since];
        if (Date.now() > until) throw new Error('the core opened no address in the system browser');
        await new Promise((r) => setTimeout(r, 100));
      }
    },
  };
}

export async function runAll() {
  const binary = process.env.VELKIN_BINARY;
  const work = mkdtempSync(join(tmpdir(), 'velkin-e2e-'));
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(work, 'data'),
    XDG_CONFIG_HOME: join(work, 'config'),
  };
  const opened = installBrowserRecorder(work);
  Object.assign(env, opened.env);
  mkdirSync(env.XDG_DATA_HOME, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });

  let passed = 0;
  let failed = 0;
  let core = null;
  let browser = null;
  let standin = null;
  try {
    if (!binary) throw new HarnessError('VELKIN_BINARY is not set (path of the built velkin program)');
    core = await startHeadlessCore(binary, env);
    standin = await startStandin(env);
    browser = await chromium.launchPersistentContext(join(work, 'profile'), {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    });
    // Point the pages at the stand-in: service address, the sign-in SDK's emulator and the
    // analytics service (events and feature flags).
    await browser.addInitScript((url) => {
      window.__VELKIN_SETTINGS__ = {
        VITE_VELKIN_SERVICE_URL: url,
        VITE_VELKIN_AUTH_EMULATOR_URL: url,
        VITE_VELKIN_ANALYTICS_KEY: 'standin-analytics-key',
        VITE_VELKIN_ANALYTICS_HOST: url,
        VITE_VELKIN_DEMO_ACCOUNT: 'demo-account@example.com',
      };
    }, standin.serviceUrl);
    const filter = process.env.VELKIN_E2E_FILTER;
    for (const t of tests) {
      if (filter && !t.name.includes(filter)) continue;
      const pages = [];
      const openPage = async (path = '/', label = 'main') => {
        const page = await browser.newPage();
        pages.push(page);
        page.on('pageerror', (err) => console.error(`  [page error] ${err.message}`));
        if (process.env.VELKIN_E2E_VERBOSE) page.on('console', (m) => console.log(`  [page ${m.type()}] ${m.text()}`));
        await page.goto(core.pageUrl(path, label));
        await page.waitForFunction(() => window.__velkinDebug !== undefined, null, { timeout: 10000 });
        return page;
      };
      try {
        await withTimeout(t.fn({ core, standin, browser, openPage, work, opened }), 30000, 'test timed out after 30 s');
        passed++;
        console.log(`ok   - ${t.name}`);
      } catch (err) {
        failed++;
        console.log(`FAIL - ${t.name}\n       ${String(err && err.stack ? err.stack : err).split('\n').join('\n       ')}`);
      } finally {
        for (const p of pages) await p.close().catch(() => {});
      }
    }
  } catch (err) {
    failed++;
    console.log(`FAIL - harness: ${err instanceof HarnessError ? err.message : err && err.stack ? err.stack : err}`);
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (core) await core.stop().catch(() => {});
    if (standin) await standin.stop().catch(() => {});
    rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 && passed > 0 ? 0 : 1;
}
