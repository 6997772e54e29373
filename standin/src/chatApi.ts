// The assistant chat: the user's conversations (/api/v1/global-chat) and the smaller chat about
// one recording (/api/v1/chat), including the chat of a shared recording, which carries the
// share link's token instead of a bearer token. Every prompt is answered as server-sent events
// with a scripted answer built from the prompt and the user's recordings, so that a test can
// predict every event: "connected", "session", the answer in a few "chunk" events and a final
// "completed" with the stored message's id. Sessions, messages and attachments are per user; a
// session, message or attachment of another user is answered like an unknown one (404), and a
// recording in the trash like a missing one.
import { randomUUID } from 'node:crypto';
import { json, type Handler, type Reply, type Request, type Router } from './http.ts';
import type { Store, User } from './store.ts';
import { idList, iso, isoMs, isObject, nonEmptyText, pageParams, intParam } from './validate.ts';

type AuthedHandler = (req: Request, user: User) => Reply | Promise<Reply>;
type Authed = (h: AuthedHandler) => Handler;

/** Whether `shareToken` is the live share link of the recording `recordingId`. */
export type ShareCheck = (recordingId: string, shareToken: string) => boolean;

export interface DeepResearch {
  status: 'planning' | 'awaiting_confirmation' | 'researching' | 'completed' | 'failed';
  interactionId: string;
  planText: string | null;
  thoughtSummaries: string[];
  sources: { url: string; host: string; title: string; snippet: string; sourceTool: string }[];
  progressItems: Record<string, unknown>[];
  canConfirm: boolean;
  updatedAt: string;
}

export interface ChatSession {
  id: string;
  /** `global`: a conversation of the chat page; `recording`: a user's chat about a recording;
   * `shared`: the chat kept for a recording's share link (no owner). */
  kind: 'global' | 'recording' | 'shared';
  ownerUid: string | null;
  recordingId: string | null;
  shareToken: string | null;
  title: string;
  createdAt: number;
  updatedAt: number;
  lastMessageAt: number | null;
  lastMessagePreview: string | null;
  lastMessageRole: 'user' | 'assistant' | null;
  seq: number;
}

export interface ChatMessage {
  id: string;
  sessionId: string;
  seq: number;
  role: 'user' | 'assistant';
  content: string;
  createdAt: number;
  updatedAt: number;
  feedback: string | null;
  feedbackDetails: Record<string, unknown> | null;
  error: string | null;
  sourceRecordings: Record<string, unknown>[];
  sourceTags: Record<string, unknown>[];
  sourceSpeakers: Record<string, unknown>[];
  toolResults: Record<string, unknown>[];
  attachments: Record<string, unknown>[];
  deepResearch: DeepResearch | null;
}

export interface ChatAttachment {
  id: string;
  ownerUid: string;
  fileName: string;
  mimeType: string;
  sizeBytes: number;
  kind: 'image' | 'pdf' | 'audio' | 'video' | 'text';
  status: 'pending' | 'uploaded';
  key: string;
  createdAt: number;
}

export const SESSION_PAGE_DEFAULT = 50;
export const SESSION_PAGE_MAX = 100;
export const MESSAGE_PAGE_DEFAULT = 200;
export const MESSAGE_PAGE_MAX = 200;
/** A conversation holding this many messages takes no more prompts (TOKEN_LIMIT_EXCEEDED). */
export const MAX_SESSION_MESSAGES = 100;
export const MAX_PROMPT_CHARS = 20_000;
export const MAX_ATTACHMENTS = 10;
export const MAX_ATTACHMENT_BYTES = 100 * 1024 * 1024;
/** Deep research runs a user may confirm per UTC day. */
export const DEEP_RESEARCH_PER_DAY = 5;
const PREVIEW_CHARS = 200;

export const ATTACHMENT_TYPES = [
  'application/pdf', 'text/plain', 'text/markdown', 'text/csv',
  'image/png', 'image/jpeg', 'image/webp', 'image/heic', 'image/heif',
  'audio/aac', 'audio/flac', 'audio/mp3', 'audio/m4a', 'audio/mpeg', 'audio/mpga', 'audio/mp4', 'audio/opus', 'audio/pcm', 'audio/wav', 'audio/webm',
  'video/3gpp', 'video/avi', 'video/flv', 'video/mov', 'video/mp4', 'video/mpeg', 'video/mpegps', 'video/mpg', 'video/webm', 'video/wmv',
];

const MODEL_TIERS = ['thinking', 'pro'];

type StreamEvent = Record<string, unknown> & { type: string };

/** An SSE answer: a comment line, then one `data:` line per event, each ended by a blank line. */
export function sseReply(events: StreamEvent[]): Reply {
  const body = [': velkin stand-in stream\n\n', ...events.map((e) => `data: ${JSON.stringify(e)}\n\n`)].join('');
  return { status: 200, headers: { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-cache' }, text: body };
}

/** The answer split at word boundaries into (at most) `parts` chunk events. */
export function chunkEvents(text: string, parts = 3): StreamEvent[] {
  const words = text.match(/\S+\s*/g) ?? [];
  const per = Math.max(1, Math.ceil(words.length / parts));
  const out: StreamEvent[] = [];
  for (let i = 0; i < words.length; i += per) out.push({ type: 'chunk', content: words.slice(i, i + per).join('') });
  // any leading blanks the word split left out
  const lead = text.length - text.trimStart().length;
  if (lead && out.length) out[0].content = text.slice(0, lead) + out[0].content;
  return out;
}

/** A title for a new conversation: the prompt's first six words, at most 60 characters. */
export function titleFrom(prompt: string): string {
  const words = prompt.replace(/\s+/g, ' ').trim().split(' ').slice(0, 6).join(' ');
  return words.length > 60 ? `${words.slice(0, 59).trimEnd()}…` : words || 'New Chat';
}

function attachmentKind(mime: string): ChatAttachment['kind'] {
  if (mime.startsWith('image/')) return 'image';
  if (mime === 'application/pdf') return 'pdf';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('video/')) return 'video';
  return 'text';
}

const attachmentView = (a: ChatAttachment) => ({
  id: a.id,
  fileName: a.fileName,
  mimeType: a.mimeType,
  sizeBytes: a.sizeBytes,
  kind: a.kind,
  status: a.status,
  createdAt: iso(a.createdAt),
});

function recordingTime(rec: Record<string, unknown>): number | null {
  for (const k of ['recording_at', 'recordingAt', 'created_at', 'createdAt']) {
    const ms = isoMs(rec[k]);
    if (ms !== null) return ms;
  }
  return null;
}

function recordingSource(rec: Record<string, unknown> & { id: string }, score: number): Record<string, unknown> {
  const summary = typeof rec.summary === 'string' ? rec.summary : '';
  const t = recordingTime(rec);
  return {
    recordingId: rec.id,
    title: typeof rec.title === 'string' && rec.title ? rec.title : 'Untitled recording',
    relevanceScore: score,
    summary,
    snippet: summary.slice(0, 160),
    date: t === null ? null : iso(t),
    speakers: Array.isArray(rec.speakers) ? rec.speakers : [],
    gradientData: rec.gradient_data ?? null,
  };
}

const wordsOf = (text: string) => new Set((text.toLowerCase().match(/[\p{L}\p{N}]{4,}/gu) ?? []));

export function chatRoutes(router: Router, store: Store, authed: Authed, shareCheck: ShareCheck): void {
  const nextSeq = () => ++store.chatSeq;
  const deepResearchRuns = new Map<string, number[]>();

  // --- lookups that enforce ownership ---
  const ownSession = (id: string, u: User, kind: ChatSession['kind']): ChatSession | null => {
    const s = store.chatSessions.get(id);
    return s && s.kind === kind && s.ownerUid === u.uid ? s : null;
  };
  const ownMessage = (id: string, u: User, kind: ChatSession['kind']): { m: ChatMessage; s: ChatSession } | null => {
    const m = store.chatMessages.get(id);
    const s = m ? ownSession(m.sessionId, u, kind) : null;
    return m && s ? { m, s } : null;
  };
  const ownRecording = (id: unknown, u: User) => {
    const rec = typeof id === 'string' ? store.recordings.get(id) : undefined;
    return rec && rec.ownerUid === u.uid && !rec.deletedAt ? rec : null;
  };
  const messagesOf = (sessionId: string) => [...store.chatMessages.values()].filter((m) => m.sessionId === sessionId).sort((a, b) => a.seq - b.seq);

  const sessionView = (s: ChatSession) => ({
    id: s.id,
    title: s.title || 'New Chat',
    createdAt: iso(s.createdAt),
    updatedAt: iso(s.updatedAt),
    lastMessageAt: s.lastMessageAt === null ? null : iso(s.lastMessageAt),
    lastMessagePreview: s.lastMessagePreview,
    lastMessageRole: s.lastMessageRole,
    messageCount: messagesOf(s.id).length,
    ...(s.recordingId ? { recordingId: s.recordingId } : {}),
  });
  const messageView = (m: ChatMessage) => ({
    id: m.id,
    sessionId: m.sessionId,
    role: m.role,
    content: m.content,
    createdAt: iso(m.createdAt),
    updatedAt: iso(m.updatedAt),
    feedback: m.feedback,
    error: m.error,
    sourceRecordings: m.sourceRecordings,
    sourceTags: m.sourceTags,
    sourceSpeakers: m.sourceSpeakers,
    toolResults: m.toolResults,
    attachments: m.attachments,
    deepResearch: m.deepResearch,
  });

  const newSession = (kind: ChatSession['kind'], ownerUid: string | null, fields: Partial<ChatSession> = {}): ChatSession => {
    const now = store.now();
    const s: ChatSession = {
      id: randomUUID(),
      kind,
      ownerUid,
      recordingId: null,
      shareToken: null,
      title: '',
      createdAt: now,
      updatedAt: now,
      lastMessageAt: null,
      lastMessagePreview: null,
      lastMessageRole: null,
      seq: nextSeq(),
      ...fields,
    };
    store.chatSessions.set(s.id, s);
    return s;
  };
  const addMessage = (s: ChatSession, role: ChatMessage['role'], content: string, fields: Partial<ChatMessage> = {}): ChatMessage => {
    const now = store.now();
    const m: ChatMessage = {
      id: randomUUID(),
      sessionId: s.id,
      seq: nextSeq(),
      role,
      content,
      createdAt: now,
      updatedAt: now,
      feedback: null,
      feedbackDetails: null,
      error: null,
      sourceRecordings: [],
      sourceTags: [],
      sourceSpeakers: [],
      toolResults: [],
      attachments: [],
      deepResearch: null,
      ...fields,
    };
    store.chatMessages.set(m.id, m);
    s.updatedAt = now;
    s.lastMessageAt = now;
    s.lastMessagePreview = content.slice(0, PREVIEW_CHARS);
    s.lastMessageRole = role;
    return m;
  };

  /** The user's recordings whose titles share a word with the prompt, best first, at most 3. */
  const sourcesFor = (uid: string, prompt: string, from: number | null, to: number | null) => {
    const asked = wordsOf(prompt);
    const hits: { rec: Record<string, unknown> & { id: string }; score: number; t: number }[] = [];
    for (const rec of store.recordings.values()) {
      if (rec.ownerUid !== uid || typeof rec.title !== 'string' || rec.deletedAt) continue;
      const t = recordingTime(rec);
      if ((from !== null || to !== null) && (t === null || (from !== null && t < from) || (to !== null && t > to))) continue;
      const own = wordsOf(rec.title);
      const common = [...own].filter((w) => asked.has(w)).length;
      if (common) hits.push({ rec, score: Math.round((common / own.size) * 100) / 100, t: t ?? 0 });
    }
    hits.sort((a, b) => b.score - a.score || b.t - a.t);
    return hits.slice(0, 3).map((h) => recordingSource(h.rec, h.score));
  };

  const answerText = (prompt: string, sources: Record<string, unknown>[]) => {
    const found = sources.length
      ? ` I found ${sources.length} related conversation${sources.length === 1 ? '' : 's'}: ${sources.map((s) => `"${s.title}"`).join(', ')}.`
      : ' I found no related conversations.';
    return `You asked: "${prompt}".${found}`;
  };

  // --- shared checks of a prompt's body ---
  const modelTierError = (v: unknown) => (v === undefined || v === null || MODEL_TIERS.includes(v as string) ? null : 'modelTier must be thinking or pro');
  /** The trimmed prompt of a send or edit, after its model tier is checked too. */
  const promptOf = (v: unknown, modelTier?: unknown): string | Reply => {
    if (!nonEmptyText(v)) return json(400, { error: 'message is required' });
    const text = v.trim();
    if (text.length > MAX_PROMPT_CHARS) return json(400, { error: `message must be at most ${MAX_PROMPT_CHARS} characters` });
    const tierError = modelTierError(modelTier);
    if (tierError) return json(400, { error: tierError });
    return text;
  };

  // ======================= the chat page's conversations =======================
  const G = '/api/v1/global-chat';

  router.on('GET', `${G}/sessions`, authed((req, u) => {
    const page = pageParams(req.query, SESSION_PAGE_DEFAULT, SESSION_PAGE_MAX);
    if (typeof page === 'string') return json(400, { error: page });
    const when = (s: ChatSession) => s.lastMessageAt ?? s.updatedAt ?? s.createdAt;
    const all = [...store.chatSessions.values()].filter((s) => s.kind === 'global' && s.ownerUid === u.uid).sort((a, b) => when(b) - when(a) || b.seq - a.seq);
    const sessions = all.slice(page.offset, page.offset + page.limit).map(sessionView);
    return json(200, {
      success: true,
      data: { sessions, pagination: { total: all.length, limit: page.limit, offset: page.offset, hasMore: page.offset + sessions.length < all.length } },
    });
  }));

  router.on('DELETE', `${G}/session/:id`, authed((req, u) => {
    const s = ownSession(req.params.id, u, 'global');
    if (!s) return json(404, { error: 'Chat session not found' });
    for (const m of messagesOf(s.id)) store.chatMessages.delete(m.id);
    store.chatSessions.delete(s.id);
    return json(200, { success: true });
  }));

  router.on('POST', `${G}/session/:id/rename`, authed((req, u) => {
    const s = ownSession(req.params.id, u, 'global');
    if (!s) return json(404, { error: 'Chat session not found' });
    if (!nonEmptyText(req.body.title)) return json(400, { error: 'title is required' });
    const title = req.body.title.trim();
    if (title.length > 200) return json(400, { error: 'title must be at most 200 characters' });
    s.title = title;
    s.updatedAt = store.now();
    return json(200, { success: true, data: sessionView(s) });
  }));

  router.on('GET', `${G}/session/:id/messages`, authed((req, u) => {
    const s = ownSession(req.params.id, u, 'global');
    if (!s) return json(404, { error: 'Chat session not found' });
    const limit = intParam(req.query, 'limit', MESSAGE_PAGE_DEFAULT, 1, MESSAGE_PAGE_MAX);
    if (typeof limit === 'string') return json(400, { error: limit });
    const all = messagesOf(s.id);
    const messages = all.slice(Math.max(0, all.length - limit)).map(messageView);
    return json(200, { success: true, data: { session: sessionView(s), messages, total: all.length, hasMore: messages.length < all.length } });
  }));

  const feedbackOf = (body: Record<string, unknown>): Record<string, unknown> | string => {
    if (!nonEmptyText(body.feedbackType) || body.feedbackType.length > 40) return 'feedbackType is required';
    if (body.comment !== undefined && (typeof body.comment !== 'string' || body.comment.length > 2000)) return 'comment must be a text of at most 2000 characters';
    if (body.feedbackReason !== undefined && typeof body.feedbackReason !== 'string') return 'feedbackReason must be a text';
    if (body.reviewConsent !== undefined && typeof body.reviewConsent !== 'boolean') return 'reviewConsent must be true or false';
    return { comment: body.comment ?? null, feedbackReason: body.feedbackReason ?? null, reviewConsent: body.reviewConsent ?? null, platform: body.platform ?? null };
  };
  const rate = (m: ChatMessage, body: Record<string, unknown>): Reply => {
    if (m.role !== 'assistant') return json(400, { error: 'Only an answer can be rated' });
    const details = feedbackOf(body);
    if (typeof details === 'string') return json(400, { error: details });
    m.feedback = String(body.feedbackType);
    m.feedbackDetails = { ...details, at: iso(store.now()) };
    return json(200, { success: true });
  };

  router.on('POST', `${G}/message/:id/feedback`, authed((req, u) => {
    const hit = ownMessage(req.params.id, u, 'global');
    return hit ? rate(hit.m, req.body) : json(404, { error: 'Message not found' });
  }));

  router.on('PATCH', `${G}/message/:id/content`, authed((req, u) => {
    const hit = ownMessage(req.params.id, u, 'global');
    if (!hit) return json(404, { error: 'Message not found' });
    if (hit.m.role !== 'assistant') return json(400, { error: "Only an answer's text can be changed" });
    if (!nonEmptyText(req.body.content)) return json(400, { error: 'content is required' });
    hit.m.content = req.body.content;
    hit.m.updatedAt = store.now();
    return json(200, { success: true, data: messageView(hit.m) });
  }));

  const researchRunsToday = (uid: string) => {
    const dayStart = Math.floor(store.now() / 86_400_000) * 86_400_000;
    return (deepResearchRuns.get(uid) ?? []).filter((t) => t >= dayStart).length;
  };
  router.on('GET', `${G}/deep-research/availability`, authed((_r, u) => {
    const used = researchRunsToday(u.uid);
    return json(200, {
      success: true,
      data: { available: used < DEEP_RESEARCH_PER_DAY, limit: DEEP_RESEARCH_PER_DAY, used, remaining: Math.max(0, DEEP_RESEARCH_PER_DAY - used), resetsAt: iso(Math.floor(store.now() / 86_400_000 + 1) * 86_400_000) },
    });
  }));

  // attachments: an upload address, the presigned PUT, then "complete"
  router.on('POST', `${G}/attachments/upload-url`, authed((req, u) => {
    const { fileName, mimeType, sizeBytes } = req.body;
    if (!nonEmptyText(fileName) || fileName.length > 255) return json(400, { error: 'fileName is required' });
    if (typeof mimeType !== 'string' || !ATTACHMENT_TYPES.includes(mimeType)) return json(400, { error: `${String(mimeType)} is not a supported attachment type` });
    if (typeof sizeBytes !== 'number' || !Number.isSafeInteger(sizeBytes) || sizeBytes < 1 || sizeBytes > MAX_ATTACHMENT_BYTES)
      return json(400, { error: `sizeBytes must be a whole number from 1 to ${MAX_ATTACHMENT_BYTES}` });
    const id = randomUUID();
    const a: ChatAttachment = { id, ownerUid: u.uid, fileName, mimeType, sizeBytes, kind: attachmentKind(mimeType), status: 'pending', key: `chat-attachments/${u.uid}/${id}`, createdAt: store.now() };
    store.chatAttachments.set(id, a);
    return json(200, { success: true, data: { attachment: attachmentView(a), signedUrl: store.presign(req.origin, 'PUT', a.key), expiresIn: 900 } });
  }));
  const ownAttachment = (id: string, u: User) => {
    const a = store.chatAttachments.get(id);
    return a && a.ownerUid === u.uid ? a : null;
  };
  router.on('POST', `${G}/attachments/:id/complete`, authed((req, u) => {
    const a = ownAttachment(req.params.id, u);
    if (!a) return json(404, { error: 'Attachment not found' });
    const obj = store.objects.get(a.key);
    if (!obj) return json(400, { error: 'File was not uploaded' });
    if (obj.bytes.length !== a.sizeBytes) return json(400, { error: `Uploaded ${obj.bytes.length} bytes, expected ${a.sizeBytes}` });
    a.status = 'uploaded';
    return json(200, { success: true, data: { attachment: attachmentView(a) } });
  }));
  router.on('DELETE', `${G}/attachments/:id`, authed((req, u) => {
    const a = ownAttachment(req.params.id, u);
    if (!a) return json(404, { error: 'Attachment not found' });
    store.chatAttachments.delete(a.id);
    store.objects.delete(a.key);
    return json(200, { success: true });
  }));

  // --- streams of the chat page ---
  router.on('POST', `${G}/message/stream`, authed((req, u) => {
    const b = req.body;
    const prompt = promptOf(b.message, b.modelTier);
    if (typeof prompt !== 'string') return prompt;
    if (b.researchMode !== undefined && b.researchMode !== null && b.researchMode !== 'deep_research') return json(400, { error: 'researchMode must be deep_research' });
    let session: ChatSession | null = null;
    if (b.sessionId !== undefined && b.sessionId !== null) {
      session = typeof b.sessionId === 'string' ? ownSession(b.sessionId, u, 'global') : null;
      if (!session) return json(404, { error: 'Chat session not found' });
    }
    let from: number | null = null;
    let to: number | null = null;
    if (b.filters !== undefined && b.filters !== null) {
      if (!isObject(b.filters)) return json(400, { error: 'filters must be an object' });
      for (const k of ['dateFrom', 'dateTo'] as const) {
        if (b.filters[k] === undefined || b.filters[k] === null) continue;
        const ms = isoMs(b.filters[k]);
        if (ms === null) return json(400, { error: `filters.${k} must be an ISO 8601 time` });
        if (k === 'dateFrom') from = ms;
        else to = ms;
      }
    }
    let attachments: ChatAttachment[] = [];
    if (b.attachmentIds !== undefined && b.attachmentIds !== null && !(Array.isArray(b.attachmentIds) && b.attachmentIds.length === 0)) {
      const ids = idList(b.attachmentIds, 'attachmentIds', MAX_ATTACHMENTS);
      if (typeof ids === 'string') return json(400, { error: ids });
      for (const id of ids) {
        const a = ownAttachment(id, u);
        if (!a) return json(404, { error: `Attachment not found: ${id}` });
        if (a.status !== 'uploaded') return json(400, { error: `Attachment ${id} is not uploaded yet` });
        attachments.push(a);
      }
    }
    const deep = b.researchMode === 'deep_research';

    const events: StreamEvent[] = [{ type: 'connected' }];
    if (session) {
      const count = messagesOf(session.id).length;
      if (count >= MAX_SESSION_MESSAGES) {
        events.push({ type: 'session', sessionId: session.id });
        events.push({ type: 'error', error: 'This conversation has reached its limit. Start a new chat to continue.', errorCode: 'TOKEN_LIMIT_EXCEEDED', limit: MAX_SESSION_MESSAGES, currentUsage: count });
        return sseReply(events);
      }
    }
    if (deep && researchRunsToday(u.uid) >= DEEP_RESEARCH_PER_DAY) {
      events.push({ type: 'error', error: 'You have used all Deep Research runs for today.', errorCode: 'DEEP_RESEARCH_LIMIT_EXCEEDED', limit: DEEP_RESEARCH_PER_DAY, currentUsage: researchRunsToday(u.uid) });
      return sseReply(events);
    }
    const isNew = !session;
    if (!session) session = newSession('global', u.uid, { title: titleFrom(prompt) });
    events.push({ type: 'session', sessionId: session.id });
    if (isNew) events.push({ type: 'title_generated', sessionId: session.id, title: session.title });

    const userMessage = addMessage(session, 'user', prompt, { attachments: attachments.map(attachmentView) });
    const now = iso(store.now());
    if (deep) {
      const interactionId = randomUUID();
      const plan = `Research plan for "${prompt}":\n1. Search your conversations.\n2. Search the web.\n3. Write a report with citations.`;
      const thought = { id: randomUUID(), content: 'Drafting a research plan', createdAt: now };
      const answer = addMessage(session, 'assistant', plan, {
        deepResearch: { status: 'awaiting_confirmation', interactionId, planText: plan, thoughtSummaries: [thought.content], sources: [], progressItems: [thought], canConfirm: true, updatedAt: now },
      });
      events.push({ type: 'deep_research_progress', status: 'planning', interactionId, content: thought.content, sources: [], progressItems: [thought], canConfirm: false });
      events.push(...chunkEvents(plan));
      events.push({ type: 'completed', messageId: answer.id, userMessageId: userMessage.id, sessionId: session.id, fullText: plan });
      return sseReply(events);
    }

    const sources = sourcesFor(u.uid, prompt, from, to);
    const toolResults: Record<string, unknown>[] = [];
    if (b.webSearchRequired === true) {
      const started = { toolId: randomUUID(), toolName: 'web_search', arguments: { query: prompt }, status: 'running', startTime: now };
      const finished = { ...started, status: 'completed', result: { results: [] }, endTime: now, durationMs: 0 };
      events.push({ type: 'tool_started', invocation: started }, { type: 'tool_finished', invocation: finished });
      toolResults.push(finished);
    }
    const text = answerText(prompt, sources) + (attachments.length ? ` You attached ${attachments.map((a) => a.fileName).join(', ')}.` : '');
    const answer = addMessage(session, 'assistant', text, { sourceRecordings: sources, toolResults });
    events.push({ type: 'sources', sources, sourceTags: [], sourceSpeakers: [] });
    events.push(...chunkEvents(text));
    events.push({ type: 'completed', messageId: answer.id, userMessageId: userMessage.id, sessionId: session.id, fullText: text });
    return sseReply(events);
  }));

  router.on('POST', `${G}/message/:id/edit-stream`, authed((req, u) => {
    const hit = ownMessage(req.params.id, u, 'global');
    if (!hit) return json(404, { error: 'Message not found' });
    if (hit.m.role !== 'user') return json(400, { error: 'Only a prompt can be edited' });
    const prompt = promptOf(req.body.content);
    if (typeof prompt !== 'string') return json(400, { error: 'content is required' });
    const tierError = modelTierError(req.body.modelTier);
    if (tierError) return json(400, { error: tierError });
    const { m, s } = hit;
    for (const later of messagesOf(s.id)) if (later.seq > m.seq) store.chatMessages.delete(later.id);
    m.content = prompt;
    m.updatedAt = store.now();
    const sources = sourcesFor(u.uid, prompt, null, null);
    const text = answerText(prompt, sources);
    const answer = addMessage(s, 'assistant', text, { sourceRecordings: sources });
    return sseReply([
      { type: 'connected' },
      { type: 'session', sessionId: s.id, assistantMessageId: answer.id, messageId: answer.id },
      { type: 'sources', sources, sourceTags: [], sourceSpeakers: [] },
      ...chunkEvents(text),
      { type: 'completed', messageId: answer.id, fullText: text },
    ]);
  }));

  router.on('POST', `${G}/message/:id/deep-research/confirm-stream`, authed((req, u) => {
    const hit = ownMessage(req.params.id, u, 'global');
    if (!hit) return json(404, { error: 'Message not found' });
    const plan = hit.m.deepResearch;
    if (hit.m.role !== 'assistant' || !plan || plan.status !== 'awaiting_confirmation' || !plan.canConfirm) return json(409, { error: 'Deep Research is not awaiting confirmation' });
    if (researchRunsToday(u.uid) >= DEEP_RESEARCH_PER_DAY) return json(429, { error: 'You have used all Deep Research runs for today.', errorCode: 'DEEP_RESEARCH_LIMIT_EXCEEDED' });
    deepResearchRuns.set(u.uid, [...(deepResearchRuns.get(u.uid) ?? []), store.now()]);
    plan.canConfirm = false;
    plan.updatedAt = iso(store.now());
    const s = hit.s;
    const topic = messagesOf(s.id).filter((x) => x.role === 'user' && x.seq < hit.m.seq).at(-1)?.content ?? 'your question';
    const userMessage = addMessage(s, 'user', 'Start research');
    const now = iso(store.now());
    const webSources = [1, 2].map((n) => ({ url: `https://example.org/research/${n}`, host: 'example.org', title: `Background ${n} on ${topic}`, snippet: `Reference ${n}.`, sourceTool: 'web_search' }));
    const thought = { id: randomUUID(), content: 'Searching your conversations and the web', createdAt: now };
    const sourceList = { id: randomUUID(), sources: webSources, totalSources: webSources.length, createdAt: now };
    const report = `# Research report: ${topic}\n\nYour conversations and two web sources were read [cite: 1, 2].\n\n1. ${webSources[0].url}\n2. ${webSources[1].url}`;
    const research: DeepResearch = { status: 'completed', interactionId: plan.interactionId, planText: plan.planText, thoughtSummaries: [thought.content], sources: webSources, progressItems: [thought, sourceList], canConfirm: false, updatedAt: now };
    const answer = addMessage(s, 'assistant', report, { deepResearch: research });
    return sseReply([
      { type: 'connected' },
      { type: 'deep_research_confirmed', sessionId: s.id, userMessageId: userMessage.id, assistantMessageId: answer.id, assistantContent: '' },
      { type: 'deep_research_progress', status: 'researching', interactionId: plan.interactionId, content: thought.content, sources: webSources, progressItems: [thought, sourceList], canConfirm: false },
      ...chunkEvents(report),
      { type: 'deep_research_progress', status: 'completed', interactionId: plan.interactionId, sources: webSources, progressItems: [thought, sourceList], canConfirm: false },
      { type: 'completed', messageId: answer.id, fullText: report },
    ]);
  }));

  // ======================= the chat about one recording =======================
  const C = '/api/v1/chat';
  const recordingSession = (recordingId: string, u: User) =>
    [...store.chatSessions.values()].find((s) => s.kind === 'recording' && s.recordingId === recordingId && s.ownerUid === u.uid) ?? null;
  const sharedSession = (recordingId: string, token: string) =>
    [...store.chatSessions.values()].find((s) => s.kind === 'shared' && s.recordingId === recordingId && s.shareToken === token) ?? null;
  const recordingTitle = (rec: Record<string, unknown>) => (typeof rec.title === 'string' && rec.title ? rec.title : 'this recording');
  const recordingAnswer = (rec: Record<string, unknown>, prompt: string, earlier = 0) =>
    `About "${recordingTitle(rec)}": you asked "${prompt}".${earlier ? ` (${earlier} earlier message${earlier === 1 ? '' : 's'} considered.)` : ''}`;
  /** The share's recording, or the refusal: 400 without a token, 403 for a token that is not the recording's live share. */
  const sharedRecording = (recordingId: unknown, token: unknown): { rec: Record<string, unknown> & { id: string } } | { refusal: Reply } => {
    if (!nonEmptyText(recordingId)) return { refusal: json(400, { error: 'recordingId is required' }) };
    if (!nonEmptyText(token)) return { refusal: json(400, { error: 'A share token is required' }) };
    const rec = store.recordings.get(recordingId);
    if (!rec || rec.deletedAt || !shareCheck(recordingId, token)) return { refusal: json(403, { error: 'Invalid or expired share link' }) };
    return { rec };
  };

  router.on('GET', `${C}/session/:recordingId`, authed((req, u) => {
    if (!ownRecording(req.params.recordingId, u)) return json(404, { error: 'Recording not found' });
    const s = recordingSession(req.params.recordingId, u);
    return json(200, { success: true, data: { session: s ? sessionView(s) : null } });
  }));
  router.on('POST', `${C}/session/:recordingId`, authed((req, u) => {
    const rec = ownRecording(req.params.recordingId, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    const existing = recordingSession(rec.id, u);
    if (existing) return json(200, { success: true, data: { session: sessionView(existing) } });
    const s = newSession('recording', u.uid, { recordingId: rec.id, title: recordingTitle(rec) });
    return json(201, { success: true, data: { session: sessionView(s) } });
  }));
  router.on('GET', `${C}/session/:recordingId/shared`, (req) => {
    const shared = sharedRecording(req.params.recordingId, req.query.get('token'));
    if ('refusal' in shared) return shared.refusal;
    const s = sharedSession(req.params.recordingId, String(req.query.get('token')));
    return json(200, { success: true, data: { session: s ? sessionView(s) : null } });
  });
  router.on('GET', `${C}/session/:id/messages`, authed((req, u) => {
    const s = ownSession(req.params.id, u, 'recording');
    if (!s) return json(404, { error: 'Chat session not found' });
    return json(200, { success: true, data: { session: sessionView(s), messages: messagesOf(s.id).map(messageView) } });
  }));
  router.on('GET', `${C}/session/:id/messages/shared`, (req) => {
    const s = store.chatSessions.get(req.params.id);
    const token = req.query.get('token');
    if (!nonEmptyText(token)) return json(400, { error: 'A share token is required' });
    if (!s || s.kind !== 'shared') return json(404, { error: 'Chat session not found' });
    if (s.shareToken !== token || !shareCheck(String(s.recordingId), token)) return json(403, { error: 'Invalid or expired share link' });
    return json(200, { success: true, data: { session: sessionView(s), messages: messagesOf(s.id).map(messageView) } });
  });
  router.on('GET', `${C}/suggestions/:recordingId`, authed((req, u) => {
    const rec = ownRecording(req.params.recordingId, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    const title = recordingTitle(rec);
    return json(200, { success: true, data: { suggestions: [`What was decided in "${title}"?`, `Summarize "${title}" in three points`, `Who spoke most in "${title}"?`] } });
  }));

  /** One kept prompt and answer in a recording's session, as events. */
  const keptExchange = (s: ChatSession, rec: Record<string, unknown> & { id: string }, prompt: string): StreamEvent[] => {
    addMessage(s, 'user', prompt);
    const text = recordingAnswer(rec, prompt);
    const sources = [recordingSource(rec, 1)];
    const answer = addMessage(s, 'assistant', text, { sourceRecordings: sources });
    return [
      { type: 'connected' },
      { type: 'session', sessionId: s.id },
      { type: 'message_id', messageId: answer.id },
      { type: 'sources', sources, sourceTags: [], sourceSpeakers: [] },
      ...chunkEvents(text),
      { type: 'completed', messageId: answer.id, sessionId: s.id, fullText: text },
    ];
  };
  const ephemeralExchange = (rec: Record<string, unknown>, prompt: string, earlier = 0): StreamEvent[] => {
    const text = recordingAnswer(rec, prompt, earlier);
    return [{ type: 'connected' }, ...chunkEvents(text), { type: 'completed', messageId: null, fullText: text }];
  };

  router.on('POST', `${C}/message/stream`, authed((req, u) => {
    const b = req.body;
    const rec = ownRecording(b.recordingId, u);
    if (!nonEmptyText(b.recordingId)) return json(400, { error: 'recordingId is required' });
    if (!rec) return json(404, { error: 'Recording not found' });
    const prompt = promptOf(b.message, b.modelTier);
    if (typeof prompt !== 'string') return prompt;
    let s = recordingSession(rec.id, u);
    if (b.sessionId !== undefined && b.sessionId !== null && (!s || s.id !== b.sessionId)) return json(404, { error: 'Chat session not found' });
    s ??= newSession('recording', u.uid, { recordingId: rec.id, title: recordingTitle(rec) });
    return sseReply(keptExchange(s, rec, prompt));
  }));
  router.on('POST', `${C}/ephemeral/message/stream`, authed((req, u) => {
    const b = req.body;
    if (!nonEmptyText(b.recordingId)) return json(400, { error: 'recordingId is required' });
    const rec = ownRecording(b.recordingId, u);
    if (!rec) return json(404, { error: 'Recording not found' });
    const prompt = promptOf(b.message, b.modelTier);
    if (typeof prompt !== 'string') return prompt;
    return sseReply(ephemeralExchange(rec, prompt));
  }));
  router.on('POST', `${C}/message/stream/shared`, (req) => {
    const b = req.body;
    const shared = sharedRecording(b.recordingId, b.shareToken);
    if ('refusal' in shared) return shared.refusal;
    const rec = shared.rec;
    const prompt = promptOf(b.message, b.modelTier);
    if (typeof prompt !== 'string') return prompt;
    const token = String(b.shareToken);
    let s = sharedSession(rec.id, token);
    if (b.sessionId !== undefined && b.sessionId !== null && (!s || s.id !== b.sessionId)) return json(404, { error: 'Chat session not found' });
    s ??= newSession('shared', null, { recordingId: rec.id, shareToken: token, title: recordingTitle(rec) });
    return sseReply(keptExchange(s, rec, prompt));
  });
  router.on('POST', `${C}/ephemeral/message/stream/shared`, (req) => {
    const b = req.body;
    const shared = sharedRecording(b.recordingId, b.shareToken);
    if ('refusal' in shared) return shared.refusal;
    const rec = shared.rec;
    const prompt = promptOf(b.message, b.modelTier);
    if (typeof prompt !== 'string') return prompt;
    const history = b.history ?? [];
    if (!Array.isArray(history) || history.length > MAX_SESSION_MESSAGES || !history.every((h) => isObject(h) && (h.role === 'user' || h.role === 'assistant') && typeof h.content === 'string'))
      return json(400, { error: `history must be a list of at most ${MAX_SESSION_MESSAGES} {role, content} entries` });
    return sseReply(ephemeralExchange(rec, prompt, history.length));
  });
  router.on('POST', `${C}/feedback/signal`, authed((req, u) => {
    if (!nonEmptyText(req.body.messageId)) return json(400, { error: 'messageId is required' });
    const hit = ownMessage(req.body.messageId, u, 'recording');
    if (!hit || (req.body.recordingId !== undefined && req.body.recordingId !== hit.s.recordingId)) return json(404, { error: 'Message not found' });
    return rate(hit.m, req.body);
  }));
}
