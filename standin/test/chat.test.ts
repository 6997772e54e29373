import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { MAX_SESSION_MESSAGES } from '../src/chatApi.ts';
import { readStream, startHarness, type Harness, type StreamEvent } from './support.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.close());

const G = '/api/v1/global-chat';
const types = (events: StreamEvent[]) => events.map((e) => e.type);
const textOf = (events: StreamEvent[]) => events.filter((e) => e.type === 'chunk').map((e) => e.content).join('');

async function send(auth: Record<string, string>, message: string, extra: Record<string, unknown> = {}) {
  return readStream(h.base, `${G}/message/stream`, { message, language: 'English (US)', modelTier: 'thinking', structuredXmlCards: true, ...extra }, auth);
}

async function newRecording(auth: Record<string, string>, title: string, extra: Record<string, unknown> = {}) {
  const r = await h.call('POST', '/api/v1/recordings', { title, ...extra }, auth);
  assert.equal(r.status, 201);
  return r.data.data.id as string;
}

describe('chat page conversations', () => {
  it('streams a scripted answer whose events, ids and sources match what is stored', async () => {
    const { auth } = h.user('stream@example.com');
    await newRecording(auth, 'Budget review with finance', { recording_at: '2026-01-10T09:00:00.000Z', summary: 'Cut travel.' });
    await newRecording(auth, 'Design critique', { recording_at: '2026-01-11T09:00:00.000Z' });

    const first = await send(auth, '  What did we decide about the budget?  ');
    assert.equal(first.status, 200);
    assert.match(first.contentType, /^text\/event-stream/);
    const t = types(first.events);
    assert.deepEqual([t[0], t[1], t[2], t[3]], ['connected', 'session', 'title_generated', 'sources']);
    assert.equal(t.at(-1), 'completed');
    assert.ok(t.filter((x) => x === 'chunk').length >= 2, 'the answer arrives in several chunks');
    const done = first.events.at(-1)!;
    assert.equal(textOf(first.events), done.fullText);
    assert.match(done.fullText, /What did we decide about the budget\?/);
    const sessionId = first.events[1].sessionId;
    assert.equal(first.events[2].sessionId, sessionId);
    assert.equal(first.events[2].title, 'What did we decide about the');
    assert.deepEqual(first.events[3].sources.map((s: any) => s.title), ['Budget review with finance']);
    assert.equal(first.events[3].sources[0].summary, 'Cut travel.');

    const second = await send(auth, 'And the design?', { sessionId });
    assert.deepEqual(types(second.events).slice(0, 3), ['connected', 'session', 'sources'], 'a named session gets no new title');

    const msgs = await h.call('GET', `${G}/session/${sessionId}/messages?limit=200`, undefined, auth);
    assert.equal(msgs.status, 200);
    const list = msgs.data.data.messages;
    assert.deepEqual(list.map((m: any) => [m.role, m.content]), [
      ['user', 'What did we decide about the budget?'],
      ['assistant', done.fullText],
      ['user', 'And the design?'],
      ['assistant', second.events.at(-1)!.fullText],
    ]);
    assert.equal(list[1].id, done.messageId);
    assert.equal(list[3].id, second.events.at(-1)!.messageId);
    assert.equal(list[1].sourceRecordings[0].title, 'Budget review with finance');

    const [s] = (await h.call('GET', `${G}/sessions?limit=50&offset=0`, undefined, auth)).data.data.sessions;
    assert.equal(s.id, sessionId);
    assert.equal(s.messageCount, 4);
    assert.equal(s.lastMessageRole, 'assistant');
    assert.equal(s.lastMessagePreview, second.events.at(-1)!.fullText.slice(0, 200));
  });

  it('refuses bad prompts before streaming', async () => {
    const { auth } = h.user('badprompt@example.com');
    const cases: [Record<string, unknown>, number, RegExp][] = [
      [{ message: '   ' }, 400, /message is required/],
      [{ message: 'hi', modelTier: 'ultra' }, 400, /modelTier/],
      [{ message: 'hi', sessionId: 'no-such-session' }, 404, /Chat session not found/],
      [{ message: 'hi', filters: { dateFrom: 'yesterday' } }, 400, /filters.dateFrom/],
      [{ message: 'hi', attachmentIds: ['nope'] }, 404, /Attachment not found/],
      [{ message: 'hi', researchMode: 'shallow' }, 400, /researchMode/],
    ];
    for (const [body, status, error] of cases) {
      const r = await readStream(h.base, `${G}/message/stream`, body, auth);
      assert.equal(r.status, status, JSON.stringify(body));
      assert.match(r.errorBody.error, error);
    }
    assert.equal((await readStream(h.base, `${G}/message/stream`, { message: 'hi' })).status, 401);
    assert.equal((await h.call('GET', `${G}/sessions`, undefined, auth)).data.data.pagination.total, 0, 'nothing was stored');
  });

  it('pages the session list newest first and keeps each user to their own sessions', async () => {
    const ann = h.user('ann.chat@example.com');
    const bob = h.user('bob.chat@example.com');
    const ids: string[] = [];
    for (const p of ['one', 'two', 'three']) ids.push((await send(ann.auth, `Prompt ${p}`)).events[1].sessionId);
    await send(bob.auth, 'Bob asks');

    const page1 = (await h.call('GET', `${G}/sessions?limit=2`, undefined, ann.auth)).data.data;
    assert.deepEqual(page1.sessions.map((s: any) => s.id), [ids[2], ids[1]]);
    assert.equal(page1.pagination.total, 3);
    assert.equal(page1.pagination.hasMore, true);
    const page2 = (await h.call('GET', `${G}/sessions?limit=2&offset=2`, undefined, ann.auth)).data.data;
    assert.deepEqual(page2.sessions.map((s: any) => s.id), [ids[0]]);
    assert.equal(page2.pagination.hasMore, false);
    assert.equal((await h.call('GET', `${G}/sessions`, undefined, bob.auth)).data.data.pagination.total, 1);

    for (const q of ['limit=0', 'limit=101', 'limit=x', 'offset=-1']) assert.equal((await h.call('GET', `${G}/sessions?${q}`, undefined, ann.auth)).status, 400, q);

    // Bob cannot touch Ann's session by any road
    const foreign: [string, string, unknown][] = [
      ['GET', `${G}/session/${ids[0]}/messages`, undefined],
      ['POST', `${G}/session/${ids[0]}/rename`, { title: 'Mine now' }],
      ['DELETE', `${G}/session/${ids[0]}`, undefined],
    ];
    for (const [method, path, body] of foreign) assert.equal((await h.call(method, path, body, bob.auth)).status, 404, `${method} ${path}`);
    assert.equal((await send(bob.auth, 'into her chat', { sessionId: ids[0] })).status, 404);

    assert.equal((await h.call('POST', `${G}/session/${ids[0]}/rename`, { title: ' ' }, ann.auth)).status, 400);
    const renamed = await h.call('POST', `${G}/session/${ids[0]}/rename`, { title: '  Planning  ' }, ann.auth);
    assert.equal(renamed.data.data.title, 'Planning');
    assert.equal((await h.call('DELETE', `${G}/session/${ids[0]}`, undefined, ann.auth)).status, 200);
    assert.equal((await h.call('GET', `${G}/session/${ids[0]}/messages`, undefined, ann.auth)).status, 404);
    assert.equal((await h.call('GET', `${G}/sessions`, undefined, ann.auth)).data.data.pagination.total, 2);
  });

  it('rates and edits answers only, and only the owner', async () => {
    const ann = h.user('ann.rate@example.com');
    const bob = h.user('bob.rate@example.com');
    const r = await send(ann.auth, 'Rate me');
    const sessionId = r.events[1].sessionId;
    const answerId = r.events.at(-1)!.messageId;
    const promptId = (await h.call('GET', `${G}/session/${sessionId}/messages`, undefined, ann.auth)).data.data.messages[0].id;

    const cases: [string, string, unknown, Record<string, string>, number][] = [
      ['POST', `${G}/message/unknown/feedback`, { feedbackType: 'positive' }, ann.auth, 404],
      ['POST', `${G}/message/${answerId}/feedback`, { feedbackType: 'positive' }, bob.auth, 404],
      ['POST', `${G}/message/${promptId}/feedback`, { feedbackType: 'positive' }, ann.auth, 400],
      ['POST', `${G}/message/${answerId}/feedback`, { comment: 'no type' }, ann.auth, 400],
      ['POST', `${G}/message/${answerId}/feedback`, { feedbackType: 'negative', reviewConsent: 'yes' }, ann.auth, 400],
      ['PATCH', `${G}/message/unknown/content`, { content: 'x' }, ann.auth, 404],
      ['PATCH', `${G}/message/${answerId}/content`, { content: 'x' }, bob.auth, 404],
      ['PATCH', `${G}/message/${promptId}/content`, { content: 'x' }, ann.auth, 400],
      ['PATCH', `${G}/message/${answerId}/content`, { content: '' }, ann.auth, 400],
    ];
    for (const [method, path, body, auth, status] of cases) assert.equal((await h.call(method, path, body, auth)).status, status, `${method} ${path} ${JSON.stringify(body)}`);

    assert.equal((await h.call('POST', `${G}/message/${answerId}/feedback`, { feedbackType: 'negative', comment: 'Too short', reviewConsent: true, platform: 'desktop' }, ann.auth)).status, 200);
    assert.equal((await h.call('PATCH', `${G}/message/${answerId}/content`, { content: '<velkin:email to="a@b.c">Hi</velkin:email>' }, ann.auth)).status, 200);
    const answer = (await h.call('GET', `${G}/session/${sessionId}/messages`, undefined, ann.auth)).data.data.messages[1];
    assert.equal(answer.feedback, 'negative');
    assert.equal(answer.content, '<velkin:email to="a@b.c">Hi</velkin:email>');
  });

  it('an edited prompt drops what followed it and streams a new answer named in the session event', async () => {
    const { auth } = h.user('edit@example.com');
    const first = await send(auth, 'First question');
    const sessionId = first.events[1].sessionId;
    await send(auth, 'Second question', { sessionId });
    const promptId = (await h.call('GET', `${G}/session/${sessionId}/messages`, undefined, auth)).data.data.messages[0].id;

    const edit = await readStream(h.base, `${G}/message/${promptId}/edit-stream`, { content: ' Better question ', modelTier: 'pro' }, auth);
    assert.deepEqual(types(edit.events).slice(0, 2), ['connected', 'session']);
    const answerId = edit.events[1].assistantMessageId;
    assert.equal(edit.events.at(-1)!.messageId, answerId);
    assert.equal(textOf(edit.events), edit.events.at(-1)!.fullText);
    const msgs = (await h.call('GET', `${G}/session/${sessionId}/messages`, undefined, auth)).data.data.messages;
    assert.deepEqual(msgs.map((m: any) => [m.id === promptId || m.id === answerId, m.role, m.content.slice(0, 15)]), [
      [true, 'user', 'Better question'],
      [true, 'assistant', 'You asked: "Bet'],
    ]);
    const answerOfFirst = first.events.at(-1)!.messageId;
    assert.equal((await readStream(h.base, `${G}/message/${answerOfFirst}/edit-stream`, { content: 'x' }, auth)).status, 404, 'the old answer is gone');
  });

  it('deep research: a plan, then one confirmation that streams the report', async () => {
    const { auth } = h.user('research@example.com');
    const plan = await send(auth, 'Market for recorders', { researchMode: 'deep_research' });
    assert.deepEqual(types(plan.events).slice(0, 4), ['connected', 'session', 'title_generated', 'deep_research_progress']);
    assert.equal(plan.events[3].status, 'planning');
    const planId = plan.events.at(-1)!.messageId;
    const sessionId = plan.events[1].sessionId;
    const stored = (await h.call('GET', `${G}/session/${sessionId}/messages`, undefined, auth)).data.data.messages[1];
    assert.equal(stored.deepResearch.status, 'awaiting_confirmation');
    assert.equal(stored.deepResearch.canConfirm, true);
    assert.equal(stored.deepResearch.planText, plan.events.at(-1)!.fullText);

    const run = await readStream(h.base, `${G}/message/${planId}/deep-research/confirm-stream`, {}, auth);
    const t = types(run.events);
    assert.deepEqual(t.slice(0, 3), ['connected', 'deep_research_confirmed', 'deep_research_progress']);
    assert.equal(run.events[2].status, 'researching');
    assert.equal(t.at(-1), 'completed');
    const confirmed = run.events[1];
    assert.equal(confirmed.sessionId, sessionId);
    assert.equal(run.events.at(-1)!.messageId, confirmed.assistantMessageId);
    assert.match(run.events.at(-1)!.fullText, /^# Research report: Market for recorders/);

    const msgs = (await h.call('GET', `${G}/session/${sessionId}/messages`, undefined, auth)).data.data.messages;
    assert.deepEqual(msgs.map((m: any) => m.role), ['user', 'assistant', 'user', 'assistant']);
    assert.equal(msgs[2].content, 'Start research');
    assert.equal(msgs[3].deepResearch.status, 'completed');
    assert.equal(msgs[1].deepResearch.canConfirm, false);
    assert.equal((await readStream(h.base, `${G}/message/${planId}/deep-research/confirm-stream`, {}, auth)).status, 409);
    assert.equal((await h.call('GET', `${G}/deep-research/availability`, undefined, auth)).data.data.used, 1);
  });

  it('a conversation at its limit answers an error event and stores nothing', async () => {
    const { auth } = h.user('limit@example.com');
    const sessionId = (await send(auth, 'Start')).events[1].sessionId;
    const filler = [...h.store.chatMessages.values()].find((m) => m.sessionId === sessionId)!;
    for (let i = 2; i < MAX_SESSION_MESSAGES; i++) {
      const id = `filler-${i}`;
      h.store.chatMessages.set(id, { ...filler, id, seq: ++h.store.chatSeq });
    }
    const r = await send(auth, 'One more', { sessionId });
    const last = r.events.at(-1)!;
    assert.equal(last.type, 'error');
    assert.equal(last.errorCode, 'TOKEN_LIMIT_EXCEEDED');
    assert.equal(last.limit, MAX_SESSION_MESSAGES);
    assert.equal((await h.call('GET', `${G}/session/${sessionId}/messages`, undefined, auth)).data.data.total, MAX_SESSION_MESSAGES);
  });

  it('attachments: upload address, presigned upload, completion, then use in a prompt by their owner only', async () => {
    const ann = h.user('ann.files@example.com');
    const bob = h.user('bob.files@example.com');
    assert.equal((await h.call('POST', `${G}/attachments/upload-url`, { fileName: 'x.exe', mimeType: 'application/x-msdownload', sizeBytes: 3 }, ann.auth)).status, 400);
    assert.equal((await h.call('POST', `${G}/attachments/upload-url`, { fileName: 'a.txt', mimeType: 'text/plain', sizeBytes: 0 }, ann.auth)).status, 400);
    const up = (await h.call('POST', `${G}/attachments/upload-url`, { fileName: 'notes.txt', mimeType: 'text/plain', sizeBytes: 5 }, ann.auth)).data.data;
    assert.equal(up.attachment.kind, 'text');
    assert.equal(up.expiresIn, 900);
    const id = up.attachment.id;
    assert.equal((await send(ann.auth, 'Read this', { attachmentIds: [id] })).status, 400, 'not uploaded yet');
    assert.equal((await h.call('POST', `${G}/attachments/${id}/complete`, undefined, ann.auth)).status, 400);
    assert.equal((await fetch(up.signedUrl, { method: 'PUT', headers: { 'Content-Type': 'text/plain' }, body: 'hello' })).status, 200);
    assert.equal((await h.call('POST', `${G}/attachments/${id}/complete`, undefined, bob.auth)).status, 404);
    assert.equal((await h.call('POST', `${G}/attachments/${id}/complete`, undefined, ann.auth)).data.data.attachment.status, 'uploaded');
    assert.equal((await send(bob.auth, 'Read hers', { attachmentIds: [id] })).status, 404);
    const r = await send(ann.auth, 'Please analyze the attached file.', { attachmentIds: [id] });
    const prompt = (await h.call('GET', `${G}/session/${r.events[1].sessionId}/messages`, undefined, ann.auth)).data.data.messages[0];
    assert.deepEqual(prompt.attachments.map((a: any) => [a.id, a.fileName]), [[id, 'notes.txt']]);
    assert.equal((await h.call('DELETE', `${G}/attachments/${id}`, undefined, bob.auth)).status, 404);
    assert.equal((await h.call('DELETE', `${G}/attachments/${id}`, undefined, ann.auth)).status, 200);
  });
});

describe('chat about one recording', () => {
  it('keeps one session per recording; its stream names the answer in message_id before completed', async () => {
    const ann = h.user('ann.rec@example.com');
    const bob = h.user('bob.rec@example.com');
    const rec = await newRecording(ann.auth, 'Hiring sync');
    assert.equal((await h.call('GET', `/api/v1/chat/session/${rec}`, undefined, ann.auth)).data.data.session, null);
    const created = await h.call('POST', `/api/v1/chat/session/${rec}`, undefined, ann.auth);
    assert.equal(created.status, 201);
    assert.equal((await h.call('POST', `/api/v1/chat/session/${rec}`, undefined, ann.auth)).data.data.session.id, created.data.data.session.id);
    assert.equal((await h.call('POST', `/api/v1/chat/session/${rec}`, undefined, bob.auth)).status, 404);
    assert.equal((await h.call('GET', `/api/v1/chat/suggestions/${rec}`, undefined, ann.auth)).data.data.suggestions.length, 3);

    const r = await readStream(h.base, '/api/v1/chat/message/stream', { recordingId: rec, message: 'Who was hired?', sessionId: created.data.data.session.id }, ann.auth);
    const t = types(r.events);
    assert.deepEqual(t.slice(0, 3), ['connected', 'session', 'message_id']);
    assert.equal(r.events[2].messageId, r.events.at(-1)!.messageId);
    assert.match(textOf(r.events), /^About "Hiring sync": you asked "Who was hired\?"/);
    const msgs = (await h.call('GET', `/api/v1/chat/session/${created.data.data.session.id}/messages`, undefined, ann.auth)).data.data.messages;
    assert.equal(msgs[1].id, r.events[2].messageId);
    assert.equal((await h.call('GET', `/api/v1/chat/session/${created.data.data.session.id}/messages`, undefined, bob.auth)).status, 404);
    assert.equal((await readStream(h.base, '/api/v1/chat/message/stream', { recordingId: rec, message: 'mine?' }, bob.auth)).status, 404);

    const signal = (auth: Record<string, string>, body: Record<string, unknown>) => h.call('POST', '/api/v1/chat/feedback/signal', body, auth);
    assert.equal((await signal(bob.auth, { messageId: msgs[1].id, feedbackType: 'positive' })).status, 404);
    assert.equal((await signal(ann.auth, { messageId: msgs[1].id, feedbackType: 'positive', recordingId: 'other' })).status, 404);
    assert.equal((await signal(ann.auth, { messageId: msgs[1].id, feedbackType: 'positive', recordingId: rec })).status, 200);

    const eph = await readStream(h.base, '/api/v1/chat/ephemeral/message/stream', { recordingId: rec, message: 'Quick one' }, ann.auth);
    assert.deepEqual(types(eph.events).filter((x) => x !== 'chunk'), ['connected', 'completed']);
    assert.equal((await h.call('GET', `/api/v1/chat/session/${created.data.data.session.id}/messages`, undefined, ann.auth)).data.data.messages.length, 2, 'ephemeral answers are not kept');
  });

  it('the shared view chats with the share token only, and a wrong token is refused', async () => {
    const ann = h.user('ann.share@example.com');
    const rec = await newRecording(ann.auth, 'Launch retro');
    const other = await newRecording(ann.auth, 'Other meeting');
    const shareOf = async (id: string) => (await h.call('POST', `/api/v1/recordings/${id}/share`, {}, ann.auth)).data.data.token as string;
    const good = await shareOf(rec);
    const otherToken = await shareOf(other);
    const shared = (body: Record<string, unknown>) => readStream(h.base, '/api/v1/chat/message/stream/shared', { message: 'What went well?', recordingId: rec, modelTier: 'thinking', ...body });

    const refusals: [Record<string, unknown>, number][] = [
      [{ shareToken: 'share-bad' }, 403],
      [{ shareToken: otherToken }, 403],
      [{}, 400],
      [{ shareToken: good, recordingId: 'no-such' }, 403],
    ];
    for (const [body, status] of refusals) assert.equal((await shared(body)).status, status, JSON.stringify(body));

    const r = await shared({ shareToken: good });
    assert.equal(r.status, 200);
    const sessionId = r.events[1].sessionId;
    assert.equal(r.events.at(-1)!.type, 'completed');
    const read = (token: string) => h.call('GET', `/api/v1/chat/session/${sessionId}/messages/shared?token=${token}`);
    assert.equal((await read('share-bad')).status, 403);
    assert.equal((await read(otherToken)).status, 403);
    assert.equal((await read(good)).data.data.messages.length, 2);
    assert.equal((await h.call('GET', `/api/v1/chat/session/${rec}/shared?token=${good}`)).data.data.session.id, sessionId);
    assert.equal((await h.call('GET', `/api/v1/chat/session/${rec}/shared?token=${otherToken}`)).status, 403);
    assert.equal((await h.call('GET', `/api/v1/global-chat/sessions`, undefined, ann.auth)).data.data.pagination.total, 0, "the share's chat is not the owner's");

    const eph = (token: string, history: unknown) =>
      readStream(h.base, '/api/v1/chat/ephemeral/message/stream/shared', { recordingId: rec, message: 'Summary?', shareToken: token, history, language: 'English (US)', structuredXmlCards: true, modelTier: 'thinking' });
    assert.equal((await eph('share-bad', [])).status, 403);
    assert.equal((await eph(good, 'nope')).status, 400);
    const e = await eph(good, [{ role: 'user', content: 'Hi' }, { role: 'assistant', content: 'Hello' }]);
    assert.match(e.events.at(-1)!.fullText, /2 earlier messages/);

    assert.equal((await h.call('DELETE', `/api/v1/recordings/${rec}/share`, undefined, ann.auth)).status, 200);
    assert.equal((await read(good)).status, 403, 'a withdrawn share stops working');
  });
});
