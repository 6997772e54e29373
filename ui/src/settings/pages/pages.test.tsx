// @vitest-environment jsdom
// The settings pages against a scripted service: lists load, entries are added, renamed and
// removed (ids encoded in the path), changes are confirmed where they cannot be undone, and a
// failure shows its text while the entries on screen stay.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toasts } from '../../toasts/toastStore';
import { ApiKeysPage } from './ApiKeysPage';
import { LanguagePage } from './LanguagePage';
import { SpeakersPage } from './SpeakersPage';
import { SummaryPage } from './SummaryPage';
import { TrashPage } from './TrashPage';
import { WebhooksPage } from './WebhooksPage';
import { WordDictionaryPage } from './WordDictionaryPage';
import { alerts, button, click, fakeService, freshAnswers, idOf, render, rowOf, rows, submit, type, unmount } from './testService';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  freshAnswers();
  localStorage.clear();
});
afterEach(() => {
  unmount();
  for (const t of toasts.list()) toasts.dismiss(t.id);
  vi.restoreAllMocks();
});

const quiet = () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
};

/** A list resource kept in memory: GET lists, POST adds (409 on a duplicate name), PATCH renames, DELETE removes. */
function listService(path: string, field: string, initial: Record<string, unknown>[]) {
  const entries = initial.map((e) => ({ ...e }));
  let next = 1;
  const svc = fakeService({
    [`GET ${path}`]: () => [200, { success: true, data: entries }],
    [`POST ${path}`]: (body) => {
      const value = String((body as Record<string, unknown>)[field]);
      if (entries.some((e) => String(e[field]).toLowerCase() === value.toLowerCase())) return [409, { error: `"${value}" is already there` }];
      const entry = { id: `new ${next++}`, [field]: value };
      entries.push(entry);
      return [201, { success: true, data: entry }];
    },
    [`PATCH ${path}/:id`]: (body, p) => {
      const e = entries.find((x) => x.id === idOf(p));
      if (!e) return [404, { error: 'not found' }];
      e[field] = (body as Record<string, unknown>)[field];
      return [200, { success: true, data: e }];
    },
    [`DELETE ${path}/:id`]: (_b, p) => {
      const i = entries.findIndex((x) => x.id === idOf(p));
      if (i < 0) return [404, { error: 'not found' }];
      entries.splice(i, 1);
      return [200, { success: true, data: null }];
    },
  });
  return { ...svc, entries };
}

const addForm = (host: HTMLElement) => host.querySelector('form.settings-add') as HTMLFormElement;
const addInput = (host: HTMLElement) => addForm(host).querySelector('input') as HTMLInputElement;

describe('word dictionary', () => {
  it('loads, adds, and removes an entry whose id needs encoding', async () => {
    const svc = listService('/api/v1/word-dictionary', 'word', [{ id: 'w/1 a', word: 'Kubernetes' }, { id: 'w2', word: 'Velkin' }]);
    const host = await render(<WordDictionaryPage requester={svc.requester} />);
    expect(rows(host, 'Words').map((r) => r.replace('Remove', ''))).toEqual(['Kubernetes', 'Velkin']);

    await type(addInput(host), '  gRPC ');
    await submit(addForm(host));
    expect(svc.writes()).toEqual([{ method: 'POST', path: '/api/v1/word-dictionary', body: { word: 'gRPC' } }]);
    expect(rows(host, 'Words')).toHaveLength(3);
    expect(addInput(host).value).toBe('');

    await click(button(host, 'Remove', rowOf(host, 'Words', 'Kubernetes')));
    expect(svc.writes()[1]).toMatchObject({ method: 'DELETE', path: '/api/v1/word-dictionary/w%2F1%20a' });
    expect(rows(host, 'Words').map((r) => r.replace('Remove', ''))).toEqual(['Velkin', 'gRPC']);
  });

  it('checks the entry before sending it and shows the service reason for a refusal', async () => {
    quiet();
    const svc = listService('/api/v1/word-dictionary', 'word', [{ id: 'w1', word: 'Velkin' }]);
    const host = await render(<WordDictionaryPage requester={svc.requester} />);
    await submit(addForm(host));
    await type(addInput(host), 'x'.repeat(101));
    await submit(addForm(host));
    expect(host.textContent).toContain('Keep it under 101 characters');
    expect(svc.writes()).toEqual([]);

    await type(addInput(host), 'velkin');
    await submit(addForm(host));
    expect(alerts(host)).toEqual(['"velkin" is already there']);
    expect(addInput(host).value).toBe('velkin');
  });

  it('a failed load shows the friendly text and "Try again" loads again; a failed change keeps the entries', async () => {
    quiet();
    const svc = listService('/api/v1/word-dictionary', 'word', [{ id: 'w1', word: 'Velkin' }]);
    svc.failing.set('GET /api/v1/word-dictionary', [500, { error: 'boom' }]);
    const host = await render(<WordDictionaryPage requester={svc.requester} />);
    expect(alerts(host)).toEqual(['The server encountered an error. Please try again later.']);
    expect(host.querySelector('ul')).toBeNull();

    svc.failing.clear();
    await click(button(host, 'Try again'));
    expect(alerts(host)).toEqual([]);
    expect(rows(host, 'Words')).toHaveLength(1);

    svc.failing.set('DELETE /api/v1/word-dictionary/:id', [503, null]);
    await click(button(host, 'Remove', rowOf(host, 'Words', 'Velkin')));
    expect(alerts(host)).toEqual(['The server encountered an error. Please try again later.']);
    expect(rows(host, 'Words')).toHaveLength(1);
  });
});

describe('speakers', () => {
  it('renames in place and removes only after confirming', async () => {
    const svc = listService('/api/v1/speakers', 'name', [{ id: 'spk 1', name: 'Speaker 1' }, { id: 'spk2', name: 'Bo' }]);
    const host = await render(<SpeakersPage requester={svc.requester} />);
    await click(button(host, 'Rename', rowOf(host, 'Speakers', 'Speaker 1')));
    const input = host.querySelector('li form input') as HTMLInputElement;
    expect(input.value).toBe('Speaker 1');
    await type(input, 'Ann Lee');
    await submit(host.querySelector('li form') as HTMLFormElement);
    expect(svc.writes()).toEqual([{ method: 'PATCH', path: '/api/v1/speakers/spk%201', body: { name: 'Ann Lee' } }]);
    expect(rows(host, 'Speakers')[0]).toContain('Ann Lee');

    await click(button(host, 'Remove', rowOf(host, 'Speakers', 'Bo')));
    expect(rowOf(host, 'Speakers', 'Remove Bo?').textContent).toContain('lose this name');
    await click(button(host, 'Cancel', rowOf(host, 'Speakers', 'Remove Bo?')));
    expect(svc.writes()).toHaveLength(1);
    await click(button(host, 'Remove', rowOf(host, 'Speakers', 'Bo')));
    await click(button(host, 'Yes, remove', rowOf(host, 'Speakers', 'Remove Bo?')));
    expect(svc.writes()[1]).toMatchObject({ method: 'DELETE', path: '/api/v1/speakers/spk2' });
    expect(rows(host, 'Speakers')).toHaveLength(1);
  });
});

describe('trash', () => {
  it('restores one recording, and empties the trash only once confirmed', async () => {
    const trash = [
      { id: 'rec/1', title: 'Standup', deletedAt: '2026-12-01T10:00:00Z', size: 2048 },
      { id: 'rec2', title: null, deletedAt: null, size: null },
    ];
    const svc = fakeService({
      'GET /api/v1/trash': () => [200, { success: true, data: trash }],
      'POST /api/v1/trash/:id/restore': (_b, p) => {
        trash.splice(trash.findIndex((r) => r.id === decodeURIComponent(p.split('/')[4])), 1);
        return [200, { success: true }];
      },
      'DELETE /api/v1/trash': () => [200, { success: true, data: { deleted: trash.splice(0).length } }],
    });
    const host = await render(<TrashPage requester={svc.requester} />);
    expect(rows(host, 'Deleted recordings')[1]).toContain('Untitled recording');
    expect(rowOf(host, 'Deleted recordings', 'Standup').textContent).toContain('2.0 KB');

    await click(button(host, 'Restore', rowOf(host, 'Deleted recordings', 'Standup')));
    expect(svc.writes()).toEqual([{ method: 'POST', path: '/api/v1/trash/rec%2F1/restore', body: undefined }]);
    expect(rows(host, 'Deleted recordings')).toHaveLength(1);

    await click(button(host, 'Empty trash'));
    expect(host.textContent).toContain('Delete 1 recording for good? This cannot be undone.');
    expect(svc.writes()).toHaveLength(1);
    await click(button(host, 'Delete for good'));
    expect(svc.writes()[1]).toMatchObject({ method: 'DELETE', path: '/api/v1/trash' });
    expect(host.textContent).toContain('The trash is empty.');
    expect(button(host, 'Empty trash').disabled).toBe(true);
    expect(toasts.list().map((t) => t.message)).toContain('1 recording deleted for good');
  });
});

describe('API keys', () => {
  it('shows a new key once, never stores or logs it, and revokes after confirming', async () => {
    const SECRET = 'vk_secret_value_123';
    const keys: Record<string, unknown>[] = [];
    const svc = fakeService({
      'GET /api/v1/api-keys': () => [200, { success: true, data: keys }],
      'POST /api/v1/api-keys': (body) => {
        const key = { id: 'key 1', name: (body as { name: string }).name, prefix: SECRET.slice(0, 6), createdAt: '2026-12-17T00:00:00Z', lastUsedAt: null };
        keys.push(key);
        return [201, { success: true, data: { ...key, secret: SECRET } }];
      },
      'DELETE /api/v1/api-keys/:id': () => [200, { success: true, data: keys.splice(0) && null }],
    });
    const logged: unknown[] = [];
    for (const m of ['log', 'info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, m).mockImplementation((...a) => void logged.push(...a));

    const host = await render(<ApiKeysPage requester={svc.requester} />);
    expect(host.textContent).toContain('You have no API keys.');
    await type(addInput(host), 'Zapier');
    await submit(addForm(host));
    const shown = host.querySelector('input[aria-label="New API key secret"]') as HTMLInputElement;
    expect(shown.value).toBe(SECRET);
    expect(rows(host, 'API keys')[0]).toContain('vk_sec…');
    expect(rows(host, 'API keys')[0]).not.toContain(SECRET);
    expect(JSON.stringify({ ...localStorage })).not.toContain(SECRET);
    expect(JSON.stringify(logged)).not.toContain(SECRET);

    await click(button(host, 'Done'));
    expect(host.innerHTML).not.toContain(SECRET);

    await click(button(host, 'Revoke', rowOf(host, 'API keys', 'Zapier')));
    await click(button(host, 'Yes, revoke'));
    expect(svc.writes()[1]).toMatchObject({ method: 'DELETE', path: '/api/v1/api-keys/key%201' });
    expect(host.textContent).toContain('You have no API keys.');
  });

  it('a failed creation shows no key and keeps the list', async () => {
    quiet();
    const svc = fakeService({
      'GET /api/v1/api-keys': () => [200, { data: [{ id: 'k1', name: 'CI', prefix: 'vk_abc' }] }],
      'POST /api/v1/api-keys': () => [500, { error: 'down' }],
    });
    const host = await render(<ApiKeysPage requester={svc.requester} />);
    await type(addInput(host), 'Second');
    await submit(addForm(host));
    expect(alerts(host)).toEqual(['The server encountered an error. Please try again later.']);
    expect(host.querySelector('input[aria-label="New API key secret"]')).toBeNull();
    expect(rows(host, 'API keys')).toHaveLength(1);
  });
});

describe('webhooks', () => {
  it('sends only acceptable addresses and deletes after confirming', async () => {
    const svc = listService('/api/v1/webhooks', 'url', [{ id: 'wh 1', url: 'https://old.example.com/h', events: ['summary.completed'] }]);
    const host = await render(<WebhooksPage requester={svc.requester} />);
    expect(rows(host, 'Webhooks')[0]).toContain('summary.completed');

    await type(addInput(host), 'http://hooks.example.com/velkin');
    await submit(addForm(host));
    expect(host.textContent).toContain('Use an https address (http only works for localhost)');
    expect(svc.writes()).toEqual([]);

    await type(addInput(host), 'http://localhost:4000/velkin');
    await submit(addForm(host));
    expect(svc.writes()).toEqual([{ method: 'POST', path: '/api/v1/webhooks', body: { url: 'http://localhost:4000/velkin' } }]);
    expect(rows(host, 'Webhooks')).toHaveLength(2);

    await click(button(host, 'Delete', rowOf(host, 'Webhooks', 'old.example.com')));
    await click(button(host, 'Yes, delete'));
    expect(svc.writes()[1]).toMatchObject({ method: 'DELETE', path: '/api/v1/webhooks/wh%201' });
    expect(rows(host, 'Webhooks').join()).not.toContain('old.example.com');
  });
});

describe('summary and language', () => {
  function preferencesService() {
    const prefs = { summaryTemplateId: 'general', summaryModelId: 'standard', transcriptionLanguage: 'auto', summaryLanguage: 'auto' };
    const svc = fakeService({
      'GET /api/v1/summary/templates': () => [200, { data: [{ id: 'general', name: 'General', description: 'Overview' }, { id: 'meeting', name: 'Meeting notes' }] }],
      'GET /api/v1/summary/models': () => [200, { data: [{ id: 'standard', name: 'Standard' }, { id: 'pro', name: 'Pro' }] }],
      'GET /api/v1/languages': () => [200, { data: [{ code: 'en', name: 'English' }, { code: 'de', name: 'German' }] }],
      'GET /api/v1/users/current/preferences': () => [200, { data: prefs }],
      'PATCH /api/v1/users/current/preferences': (body) => [200, { data: Object.assign(prefs, body) }],
    });
    return { ...svc, prefs };
  }
  const radio = (host: HTMLElement, name: string, value: string) => host.querySelector(`input[name="${name}"][value="${value}"]`) as HTMLInputElement;

  it('the summary page saves the chosen template and model; a refused choice keeps the saved one', async () => {
    quiet();
    const svc = preferencesService();
    const host = await render(<SummaryPage requester={svc.requester} />);
    expect(radio(host, 'summary-template', 'general').checked).toBe(true);
    await click(radio(host, 'summary-template', 'meeting'));
    expect(svc.writes()).toEqual([{ method: 'PATCH', path: '/api/v1/users/current/preferences', body: { summaryTemplateId: 'meeting' } }]);
    expect(radio(host, 'summary-template', 'meeting').checked).toBe(true);

    svc.failing.set('PATCH /api/v1/users/current/preferences', [400, { error: 'Unknown summary model' }]);
    await click(radio(host, 'summary-model', 'pro'));
    expect(alerts(host)).toEqual(['Unknown summary model']);
    expect(radio(host, 'summary-model', 'standard').checked).toBe(true);
    expect(svc.prefs.summaryModelId).toBe('standard');
  });

  it('the language page offers detection and saves each language; it shares the loaded preferences', async () => {
    const svc = preferencesService();
    const host = await render(
      <>
        <SummaryPage requester={svc.requester} />
        <LanguagePage requester={svc.requester} />
      </>,
    );
    expect(svc.sent.filter((c) => c.path === '/api/v1/users/current/preferences')).toHaveLength(1);
    const [transcription, summary] = [...host.querySelectorAll('select')];
    expect([...transcription.options].map((o) => o.textContent)).toEqual(['Detect automatically', 'English', 'German']);
    expect(summary.options[0].textContent).toBe('Same as the conversation');
    await type(transcription, 'de');
    await type(summary, 'en');
    expect(svc.writes().map((c) => c.body)).toEqual([{ transcriptionLanguage: 'de' }, { summaryLanguage: 'en' }]);
    expect(transcription.value).toBe('de');
  });
});
