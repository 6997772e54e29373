// Local stand-in for the Velkin service and its sign-in provider. Prints
// "VELKIN_STANDIN http://127.0.0.1:<port>" as its first line; e-mail codes are printed, not sent.
// Settings: --port N (or STANDIN_PORT; 0 = any free port, default 8787), STANDIN_API_KEY,
// STANDIN_PROJECT_ID (must match the interface's sign-in settings), STANDIN_ANALYTICS_KEY (the
// interface's analytics key), STANDIN_FEATURE_FLAGS (JSON object: the default feature flags),
// STANDIN_PAGES_URL (where its browser pages are published; default its own origin).
import { parseFlagDefaults } from './analytics.ts';
import { startStandin } from './server.ts';

function option(name: string): string | undefined {
  const i = process.argv.indexOf(`--${name}`);
  return i !== -1 ? process.argv[i + 1] : undefined;
}

const log = (line: string) => process.stdout.write(`${line}\n`);
const { server, url } = await startStandin({
  port: Number(option('port') ?? process.env.STANDIN_PORT ?? 8787),
  apiKey: process.env.STANDIN_API_KEY || 'standin-web-api-key',
  projectId: process.env.STANDIN_PROJECT_ID || 'velkin-standin',
  analyticsKey: process.env.STANDIN_ANALYTICS_KEY || 'standin-analytics-key',
  featureFlags: parseFlagDefaults(process.env.STANDIN_FEATURE_FLAGS),
  pagesUrl: process.env.STANDIN_PAGES_URL || undefined,
  log,
});
log(`VELKIN_STANDIN ${url}`);
for (const signal of ['SIGINT', 'SIGTERM'] as const) process.on(signal, () => server.close(() => process.exit(0)));
