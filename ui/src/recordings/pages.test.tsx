// @vitest-environment jsdom
// The recordings pages against a scripted service: the home list (rows, empty, failure, team
// view), the detail (tabs by query key, editor, failure), the shared views (no token sent,
// unknown links, no-index) and where the player takes its audio from.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Analytics } from '../analytics/analytics';
import { setAnalyticsForTests } from '../analytics/shared';
import { NetworkRequester, type HttpTransport } from '../network/NetworkRequester';
import { ServiceAnswers, setServiceAnswersForTests } from '../network/serviceAnswers';
import { ORG_CACHE_KEY } from '../organization/currentOrganization';
import { gradientForId } from '../recording/gradient';
import { resolveAudioSource, type LocalAudio } from './audioSource';
import { gradientBackground } from './RecordingGradient';
import { NO_AUDIO_TEXT } from './CompactPlayer';
import { RecordingDetailPage } from './RecordingDetailPage';
import { RecordingsHome } from './RecordingsHome';
import { SharedRecordingPage } from './SharedRecordingPage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Sent = { method: string; path: string; query: URLSearchParams; body: unknown; auth: string | undefined; url: string };
type Answer = [status: number, body: unknown];

/** A service answering from `route`; every request is written down. */
function service(route: (r: Sent) => Answer | undefined) {
  const sent: Sent[] = [];
  const transport: HttpTransport = async (url, init) => {
    const u = new URL(url);
    const r: Sent = {
      method: init.method,
      path: u.pathname,
      query: u.searchParams,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      auth: init.headers.Authorization,
      url,
    };
    sent.push(r);
    const [status, body] = route(r) ?? [404, { error: 'no route' }];
    return { status, headers: {}, text: async () => JSON.stringify(body) };
  };
  const requester = new NetworkRequester({
    baseUrl: 'http://svc.test',
    clientVersion: '0.3.77',
    buildId: '',
    transport,
    tokens: { hasUser: () => true, getIdToken: async () => 'user-token' },
  });
  return { requester, sent };
}

const ok = (data: unknown, extra: object = {}): Answer => [200, { success: true, data, ...extra }];

const RECORDINGS = [
  {
    id: 'rec/1',
    title: 'Weekly sync',
    duration: 1860,
    recording_at: '2026-03-01T10:00:00.000Z',
    status: 'completed',
    transcription_status: 'completed',
    gradient_data: gradientForId('stored-picture'),
  },
  { id: 'rec-2', title: '', duration: 42, recording_at: '2026-02-01T10:00:00.000Z', status: 'pending' },
];

const DETAIL = {
  id: 'rec/1',
  title: 'Weekly sync',
  duration: 1860,
  recording_at: '2026-03-01T10:00:00.000Z',
  status: 'completed',
  transcription_status: 'completed',
  cloud_url: 'u1/recordings/rec/1.ogg',
  summary: '# Decisions\n- Ship on Friday',
  action_items: [{ id: 'a1', text: 'Write release notes', assignee: 'Ann' }],
  mind_map: { text: 'Release', children: [{ text: 'Scope', children: [{ text: 'Editor' }] }] },
  transcript: { language: 'en', segments: [{ text: 'Let us ship.', start: 0, end: 2, speaker: 'Ann' }, { text: 'Agreed.', start: 65, end: 66 }] },
};

let root: Root | null = null;
let where = '';
function Where() {
  const l = useLocation();
  where = l.pathname + l.search;
  return null;
}

async function settle() {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function render(path: string, element: React.ReactNode, routePath: string) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () =>
    root!.render(
      <MemoryRouter initialEntries={[path]}>
        <Where />
        <Routes>
          <Route path={routePath} element={element} />
          <Route path="*" element={<p>elsewhere</p>} />
        </Routes>
      </MemoryRouter>,
    ),
  );
  await settle();
  return host;
}

function flags(on: Record<string, boolean>) {
  const a = new Analytics({ sink: { capture: () => {}, identify: () => {}, reset: () => {} }, desktop: true });
  a.setFlags(on);
  setAnalyticsForTests(a);
}

const click = async (el: Element | null | undefined) => {
  expect(el).toBeTruthy();
  await act(async () => (el as HTMLElement).click());
  await settle();
};
const button = (host: HTMLElement, text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === text);

beforeEach(() => {
  setServiceAnswersForTests(new ServiceAnswers());
  localStorage.clear();
  flags({});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  setServiceAnswersForTests(null);
  setAnalyticsForTests(null);
  vi.restoreAllMocks();
});

describe('recordings home', () => {
  it('lists the recordings with picture, title, duration and status; a row opens the recording', async () => {
    const s = service((r) => (r.path === '/api/v1/recordings' ? ok(RECORDINGS, { total: 2 }) : undefined));
    const host = await render('/app', <RecordingsHome requester={s.requester} storage={localStorage} />, '/app');
    const rows = [...host.querySelectorAll<HTMLAnchorElement>('[data-testid="recording-row"]')];
    expect(rows.map((r) => r.querySelector('.rec-row-title')?.textContent)).toEqual(['Weekly sync', 'Untitled Recording']);
    expect(rows.map((r) => r.querySelector('.rec-status')?.textContent)).toEqual(['Ready', 'Processing']);
    expect(rows[0].textContent).toContain('31:00');
    expect(rows[1].textContent).toContain('0:42');
    // Stored picture for the first, the id's own for the second.
    const background = (r: Element) => (r.querySelector('.rec-gradient') as HTMLElement).style.background;
    const expectedBackground = (g: Parameters<typeof gradientBackground>[0]) => {
      const probe = document.createElement('span');
      probe.style.background = gradientBackground(g);
      return probe.style.background;
    };
    expect(background(rows[0])).toBe(expectedBackground(gradientForId('stored-picture')));
    expect(background(rows[1])).toBe(expectedBackground(gradientForId('rec-2')));
    expect(rows[0].getAttribute('href')).toBe('/app/recordings/rec%2F1');

    const list = s.sent.filter((r) => r.path === '/api/v1/recordings');
    expect(list.length).toBe(1); // the mount's own reload shares the first request
    expect(list[0].query.get('limit')).toBe('20');
    expect(list[0].query.get('offset')).toBe('0');
    expect(list[0].auth).toBe('Bearer user-token');
    expect(host.querySelector('[role="tablist"]')).toBeNull(); // no team view without flag or organisation

    await click(rows[0]);
    expect(where).toBe('/app/recordings/rec%2F1');
  });

  it('shows the empty state, and the friendly failure text with a working retry', async () => {
    let fail = true;
    const s = service((r) => (r.path !== '/api/v1/recordings' ? undefined : fail ? [503, { error: 'down' }] : ok([], { total: 0 })));
    const host = await render('/app', <RecordingsHome requester={s.requester} storage={localStorage} />, '/app');
    expect(host.querySelector('[role="alert"]')?.textContent).toContain('The server encountered an error. Please try again later.');
    fail = false;
    await click(button(host, 'Try again'));
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(host.querySelector('[data-testid="recordings-empty"]')?.textContent).toContain('No recordings yet');
  });

  it('reloads when an upload completes', async () => {
    let answer: unknown[] = [];
    const s = service((r) => (r.path === '/api/v1/recordings' ? ok(answer, { total: answer.length }) : undefined));
    const host = await render('/app', <RecordingsHome requester={s.requester} storage={localStorage} />, '/app');
    expect(host.querySelectorAll('[data-testid="recording-row"]').length).toBe(0);
    answer = RECORDINGS;
    await act(async () => window.dispatchEvent(new Event('upload-complete')));
    await settle();
    expect(host.querySelectorAll('[data-testid="recording-row"]').length).toBe(2);
  });

  it.each([
    ['the flag', { 'desktop-team-management': true }, null],
    ['membership of an organisation', {}, { id: 'org1', name: 'Team' }],
  ])('offers the team view through %s; team rows of teammates open their share', async (_why, on, org) => {
    flags(on);
    const s = service((r) => {
      if (r.path === '/api/v1/recordings') return ok(RECORDINGS, { total: 2 });
      if (r.path === '/api/v1/organization/current') return org ? ok(org) : [404, { error: 'No organization' }];
      if (r.path === '/api/v1/organization/recordings')
        return ok([{ id: 'mate-1', title: 'Mate talk', duration: 5, share_code: 'c o/de', owner_email: 'mate@example.com', is_mine: false }], { total: 1 });
    });
    const host = await render('/app', <RecordingsHome requester={s.requester} storage={localStorage} />, '/app');
    await click([...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === 'Team'));
    expect(where).toBe('/app?view=team');
    const row = host.querySelector<HTMLAnchorElement>('[data-testid="recording-row"]')!;
    expect(row.textContent).toContain('Mate talk');
    expect(row.textContent).toContain('mate@example.com');
    expect(row.getAttribute('href')).toBe('/app/share/c%20o%2Fde');
  });

  it('without flag or organisation the team view is not offered, even when asked for in the address', async () => {
    localStorage.setItem(ORG_CACHE_KEY, JSON.stringify({ fetchedAt: Date.now(), data: null }));
    const s = service((r) => (r.path === '/api/v1/recordings' ? ok(RECORDINGS, { total: 2 }) : undefined));
    const host = await render('/app?view=team', <RecordingsHome requester={s.requester} storage={localStorage} />, '/app');
    expect(host.querySelector('[role="tablist"]')).toBeNull();
    expect(host.querySelectorAll('[data-testid="recording-row"]').length).toBe(2);
    expect(s.sent.some((r) => r.path === '/api/v1/organization/recordings')).toBe(false);
  });
});

describe('recording detail', () => {
  const detailService = (extra: (r: Sent) => Answer | undefined = () => undefined) =>
    service((r) => extra(r) ?? (r.method === 'GET' && r.path === '/api/v1/recordings/rec%2F1' ? ok(DETAIL) : undefined));
  const renderDetail = (s: ReturnType<typeof service>, search = '', local: LocalAudio | null = null) =>
    render(`/app/recordings/rec%2F1${search}`, <RecordingDetailPage requester={s.requester} localAudio={local} />, '/app/recordings/:recordingId');

  it('asks for the id encoded in the path and switches tabs through the query key', async () => {
    const s = detailService();
    const host = await renderDetail(s, '?tab=nonsense');
    expect(host.querySelector('h1')?.textContent).toBe('Weekly sync');
    expect(host.querySelector('[data-testid="tab-summary"]')?.textContent).toContain('Ship on Friday');
    expect(s.sent[0].url).toBe('http://svc.test/api/v1/recordings/rec%2F1');

    const tab = (label: string) => [...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === label);
    await click(tab('Transcript'));
    expect(where).toBe('/app/recordings/rec%2F1?tab=transcription');
    const lines = [...host.querySelectorAll('[data-testid="tab-transcription"] li')].map((li) => li.textContent);
    expect(lines).toEqual(['0:00AnnLet us ship.', '1:05Agreed.']);
    await click(tab('Action items'));
    expect(where).toBe('/app/recordings/rec%2F1?tab=action');
    expect(host.querySelector('[data-testid="tab-action"]')?.textContent).toContain('Write release notes (Ann)');
    await click(tab('Mind map'));
    expect([...host.querySelectorAll('.rec-mind-node')].map((n) => n.textContent)).toEqual(['Release', 'Scope', 'Editor']);
  });

  it('asks again when the service reports this recording (or none) done, not for another', async () => {
    let summary = 'Processing…';
    const s = service((r) => (r.method === 'GET' ? ok({ ...DETAIL, summary }) : undefined));
    const host = await renderDetail(s);
    summary = 'Final summary';
    const gets = () => s.sent.filter((r) => r.method === 'GET').length;
    const before = gets();
    await act(async () => window.dispatchEvent(new CustomEvent('upload-complete', { detail: { recordingId: 'rec-other' } })));
    await settle();
    expect(gets()).toBe(before);
    await act(async () => window.dispatchEvent(new CustomEvent('upload-complete', { detail: { recordingId: 'rec/1' } })));
    await settle();
    expect(host.querySelector('[data-testid="tab-summary"]')?.textContent).toBe('Final summary');
    await act(async () => window.dispatchEvent(new Event('upload-complete')));
    await settle();
    expect(gets()).toBe(before + 2);
  });

  it('shows the friendly text when the recording cannot be read', async () => {
    const s = service(() => [404, { error: 'Recording not found' }]);
    const host = await renderDetail(s);
    expect(host.querySelector('[role="alert"]')?.textContent).toContain('The requested resource was not found.');
  });

  it('offers player and editor only behind their flags; the editor saves title and segment texts', async () => {
    let saved: unknown = null;
    let current: object = DETAIL;
    const s = service((r) => {
      if (r.method === 'GET' && r.path === '/api/v1/recordings/rec%2F1') return ok(current);
      if (r.method !== 'PUT') return undefined;
      saved = r.body;
      current = { ...DETAIL, ...(r.body as object) };
      return ok(current);
    });
    let host = await renderDetail(s);
    expect(button(host, 'Edit')).toBeUndefined();
    expect(host.querySelector('[data-testid="compact-player"]')).toBeNull();
    act(() => root?.unmount());

    flags({ desktop_recording_editor: true, desktop_compact_player: true });
    setServiceAnswersForTests(new ServiceAnswers());
    host = await renderDetail(s);
    expect(host.querySelector('[data-testid="compact-player"]')).not.toBeNull();
    await click(button(host, 'Edit'));
    const input = (el: HTMLInputElement | HTMLTextAreaElement, value: string) =>
      act(() => {
        const proto = el instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      });
    input(host.querySelector('form input')!, '  Release planning ');
    input(host.querySelectorAll('form textarea')[1] as HTMLTextAreaElement, 'Agreed, Friday.');
    await click(button(host, 'Save'));
    const put = s.sent.find((r) => r.method === 'PUT')!;
    expect(put.url).toBe('http://svc.test/api/v1/recordings/rec%2F1');
    expect(saved).toEqual({
      title: 'Release planning',
      transcript: {
        language: 'en',
        segments: [
          { text: 'Let us ship.', start: 0, end: 2, speaker: 'Ann' },
          { text: 'Agreed, Friday.', start: 65, end: 66 },
        ],
      },
    });
    expect(host.querySelector('form')).toBeNull();
    expect(host.querySelector('h1')?.textContent).toBe('Release planning');
  });

  it('plays from a presigned address once Play is pressed, or says there is no audio yet', async () => {
    flags({ desktop_compact_player: true });
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(async () => {});
    const signed = 'http://storage.test/u1/recordings/rec%2F1.ogg?sig=abc';
    let uploaded = true;
    const s = detailService((r) =>
      r.path === '/api/v1/storage/rec%2F1' ? (uploaded ? [200, { success: true, signedUrl: signed }] : [404, { error: 'No file uploaded for this recording' }]) : undefined,
    );
    let host = await renderDetail(s);
    expect(s.sent.some((r) => r.path.startsWith('/api/v1/storage/'))).toBe(false); // nothing asked before Play
    await click(host.querySelector('[aria-label="Play"]'));
    expect(host.querySelector('audio')?.getAttribute('src')).toBe(signed);
    expect(play).toHaveBeenCalledTimes(1);
    expect(s.sent.find((r) => r.path === '/api/v1/storage/rec%2F1')?.body).toEqual({ operation: 'download', fileName: 'u1/recordings/rec/1.ogg' });

    act(() => root?.unmount());
    uploaded = false;
    host = await renderDetail(s);
    await click(host.querySelector('[aria-label="Play"]'));
    expect(host.querySelector('[data-testid="compact-player"] [role="alert"]')?.textContent).toBe(NO_AUDIO_TEXT);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['too short', { duration: 4 }],
    ['transcription not completed', { transcription_status: 'processing' }],
  ])('does not offer the editor for a recording %s', async (_why, fields) => {
    flags({ desktop_recording_editor: true });
    const s = service((r) => (r.method === 'GET' ? ok({ ...DETAIL, ...fields }) : undefined));
    const host = await renderDetail(s);
    expect(host.querySelector('h1')?.textContent).toBe('Weekly sync');
    expect(button(host, 'Edit')).toBeUndefined();
  });

  it('makes a share link, shows the address the service gave, and withdraws it', async () => {
    const s = detailService((r) => (r.path === '/api/v1/recordings/rec%2F1/share' && r.method !== 'GET' ? ok({ code: 'abc', token: 't', url: 'https://app.test/s/abc' }) : undefined));
    const host = await renderDetail(s);
    await click(button(host, 'Share'));
    expect(host.querySelector<HTMLInputElement>('[data-testid="share-link"]')?.value).toBe('https://app.test/s/abc');
    await click(button(host, 'Stop sharing'));
    expect(s.sent.filter((r) => r.path.endsWith('/share')).map((r) => r.method)).toEqual(['POST', 'DELETE']);
    expect(host.querySelector('[data-testid="share-link"]')).toBeNull();
    expect(button(host, 'Share')).toBeDefined();
  });

  it('moves the recording to the trash after a second press, then returns home; a refusal keeps it', async () => {
    let refuse = true;
    const s = detailService((r) => (r.method === 'DELETE' && r.path === '/api/v1/recordings/rec%2F1' ? (refuse ? [403, { error: 'no' }] : ok(null)) : undefined));
    const host = await renderDetail(s);
    await click(button(host, 'Move to trash'));
    expect(s.sent.some((r) => r.method === 'DELETE')).toBe(false); // asked first
    await click(button(host, 'Keep it'));
    await click(button(host, 'Move to trash'));
    await click(button(host, 'Move to trash'));
    expect(where).toBe('/app/recordings/rec%2F1');
    refuse = false;
    await click(button(host, 'Move to trash'));
    expect(s.sent.filter((r) => r.method === 'DELETE').length).toBe(2);
    expect(where).toBe('/app');
  });
});

describe('shared recording views', () => {
  const SHARED = { id: 'rec-9', title: 'Shared talk', duration: 90, summary: 'All agreed.', transcript: { segments: [{ text: 'Hi all', start: 3, end: 4 }] } };

  it.each([
    ['code', '/app/share/a%2Fb?tab=transcription', '/app/share/:code', '/api/v1/share/a%2Fb', ''],
    ['token', '/shared/recording?token=t%26k&tab=transcription', '/shared/recording', '/api/v1/shared/recording', 't&k'],
  ] as const)('by %s: read-only tabs, no bearer token, crawlers kept away', async (by, path, routePath, servicePathname, token) => {
    const s = service((r) => (r.path === servicePathname ? ok(SHARED) : undefined));
    const host = await render(path, <SharedRecordingPage by={by} requester={s.requester} />, routePath);
    expect(host.querySelector('h1')?.textContent).toBe('Shared talk');
    expect(host.querySelector('[data-testid="tab-transcription"]')?.textContent).toContain('Hi all');
    expect(s.sent.map((r) => [r.path, r.auth])).toEqual([[servicePathname, undefined]]);
    if (by === 'token') expect(s.sent[0].query.get('token')).toBe(token);
    expect(button(host, 'Edit')).toBeUndefined();
    expect(button(host, 'Share')).toBeUndefined();
    expect(document.head.querySelector('meta[name="robots"]')?.getAttribute('content')).toBe('noindex, nofollow');

    // Switching tabs keeps the token.
    await click([...host.querySelectorAll('[role="tab"]')].find((t) => t.textContent === 'Summary'));
    expect(where).toBe(by === 'token' ? '/shared/recording?token=t%26k&tab=summary' : '/app/share/a%2Fb?tab=summary');
    act(() => root?.unmount());
    root = null;
    expect(document.head.querySelector('meta[name="robots"]')).toBeNull();
  });

  it.each([
    ['an unknown code', '/app/share/nope', '/app/share/:code', 'code', 'This shared recording was not found.'],
    ['an unknown token', '/shared/recording?token=nope', '/shared/recording', 'token', 'This shared recording was not found.'],
    ['no token', '/shared/recording', '/shared/recording', 'token', 'This share link is incomplete.'],
  ] as const)('%s gives a clear text', async (_what, path, routePath, by, text) => {
    const s = service(() => [404, { error: 'No shared recording has this code' }]);
    const host = await render(path, <SharedRecordingPage by={by} requester={s.requester} />, routePath);
    expect(host.querySelector('[role="alert"]')?.textContent).toContain(text);
  });
});

describe('player audio', () => {
  const rec = { id: 'rec-1', cloudUrl: 'u1/recordings/rec-1.ogg' };
  const localWith = (files: Record<string, Uint8Array>): LocalAudio => ({
    folder: async () => '/data/local_recordings',
    exists: async (p) => p in files,
    read: async (p) => files[p],
  });

  it('plays the local file when the desktop has it, without asking the service', async () => {
    const s = service(() => undefined);
    const blobs: Blob[] = [];
    const src = await resolveAudioSource(rec, {
      local: localWith({ '/data/local_recordings/rec-1.wav': new Uint8Array([1, 2, 3]) }),
      requester: s.requester,
      objectUrl: (b) => (blobs.push(b), 'blob:local-1'),
    });
    expect(src).toMatchObject({ url: 'blob:local-1', local: true });
    expect(blobs[0].type).toBe('audio/wav');
    expect(blobs[0].size).toBe(3);
    expect(s.sent).toEqual([]);
  });

  it('otherwise asks for a presigned download address of the uploaded object', async () => {
    const signed = 'http://svc.test/storage/u1%2Frecordings%2Frec-1.ogg?method=GET&sig=abc';
    const s = service((r) => (r.path === '/api/v1/storage/rec-1' ? [200, { success: true, signedUrl: signed }] : undefined));
    for (const local of [null, localWith({})]) {
      const src = await resolveAudioSource(rec, { local, requester: s.requester });
      expect(src).toMatchObject({ url: signed, local: false });
    }
    expect(s.sent.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/api/v1/storage/rec-1', { operation: 'download', fileName: 'u1/recordings/rec-1.ogg' }],
      ['POST', '/api/v1/storage/rec-1', { operation: 'download', fileName: 'u1/recordings/rec-1.ogg' }],
    ]);
    // The presigned address itself is never requested through the service client (which would
    // add the user's token on the service's own origin); the audio element loads it.
    expect(s.sent.some((r) => r.url === signed)).toBe(false);
  });
});
