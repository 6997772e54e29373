// The sample data of demonstration mode: what the service would answer for a small library of
// recordings, tasks and an empty calendar. Writes other than the few listed here get no answer,
// so the service client refuses them.
import type { DemoAnswer } from '../network/NetworkRequester';
import { gradientForId } from '../recording/gradient';

const DAY_MS = 86_400_000;
const BASE_TIME = Date.UTC(2026, 0, 12, 9, 30);

function recording(id: string, title: string, daysAgo: number, durationS: number, summary: string) {
  return {
    id,
    title,
    duration: durationS,
    created_at: new Date(BASE_TIME - daysAgo * DAY_MS).toISOString(),
    recording_at: new Date(BASE_TIME - daysAgo * DAY_MS).toISOString(),
    status: 'completed',
    transcription_status: 'completed',
    summary,
    gradient_data: gradientForId(id),
  };
}

export const SAMPLE_RECORDINGS = [
  recording('demo-rec-1', 'Weekly product sync', 1, 1860, 'Agreed on the release scope and moved the onboarding study to next week.'),
  recording('demo-rec-2', 'Customer interview: Northwind', 3, 2520, 'The customer wants calendar sync and shorter summaries.'),
  recording('demo-rec-3', 'Design review', 6, 1320, 'Two layout options for the recording page; the compact one was chosen.'),
];

export const SAMPLE_TASKS = [
  { id: 'demo-task-1', title: 'Send the release notes draft', status: 'TODO', recordingId: 'demo-rec-1', priority: 'high', labels: [] },
  { id: 'demo-task-2', title: 'Share calendar sync plan with Northwind', status: 'TODO', recordingId: 'demo-rec-2', priority: 'medium', labels: [] },
  { id: 'demo-task-3', title: 'Update the recording page mock-ups', status: 'COMPLETED', recordingId: 'demo-rec-3', priority: 'low', labels: [] },
];

const ok = (data: unknown, extra: Record<string, unknown> = {}): DemoAnswer => ({ status: 200, data: { success: true, data, ...extra } });
const notFound = (): DemoAnswer => ({ status: 404, data: { error: 'Not found' } });

type Route = [method: string, pattern: RegExp, answer: (m: RegExpExecArray, query: URLSearchParams, body: unknown) => DemoAnswer];

const ROUTES: Route[] = [
  ['GET', /^\/api\/v1\/recordings\/draft-metadata$/, () => ok(null)],
  ['PUT', /^\/api\/v1\/recordings\/draft-metadata$/, (_m, _q, body) => ok(body ?? null)],
  ['GET', /^\/api\/v1\/recordings$/, () => ok(SAMPLE_RECORDINGS, { total: SAMPLE_RECORDINGS.length })],
  ['GET', /^\/api\/v1\/recordings\/([^/]+)$/, (m) => {
    const r = SAMPLE_RECORDINGS.find((x) => x.id === decodeURIComponent(m[1]));
    return r ? ok(r) : notFound();
  }],
  ['GET', /^\/api\/v1\/global-action-items$/, () => ok(SAMPLE_TASKS, { total: SAMPLE_TASKS.length })],
  ['GET', /^\/api\/v1\/global-action-items\/labels$/, () => ok([])],
  ['GET', /^\/api\/v1\/organization\/current$/, () => ok(null)],
  ['GET', /^\/api\/v1\/app-defaults$/, () => ok({})],
  ['GET', /^\/api\/v1\/users\/current\/analytics-traits$/, () => ok({ demo_mode: true })],
  ['GET', /^\/api\/v1\/calendar\/events\/(by-range|smart)$/, () => ok([])],
  ['GET', /^\/api\/v1\/devices$/, () => ok([])],
  ['GET', /^\/api\/v2\/(integrations\/[^/]+|calendar\/(google|outlook))\/status$/, () => ok({ connected: false, accounts: [] })],
];

/** The sample answer of a call, or null when the sample data has none. */
export function sampleAnswer(method: string, path: string, query: URLSearchParams, body: unknown): DemoAnswer {
  for (const [m, pattern, answer] of ROUTES) {
    if (m !== method) continue;
    const hit = pattern.exec(path);
    if (hit) return answer(hit, query, body);
  }
  return null;
}
