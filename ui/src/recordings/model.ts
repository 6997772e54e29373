// Recordings as the service answers them, read defensively into one shape, and the small
// decisions of the recordings pages: which detail tab a query value means, when the editor and
// the team view are offered, how durations, dates and statuses read.
import { gradientForId, type GradientData } from '../recording/gradient';

export interface TranscriptSegment {
  text: string;
  /** seconds from the recording's start */
  start: number;
  end: number;
  speaker?: string;
}

export interface ActionItem {
  id: string;
  text: string;
  completed: boolean;
  assignee?: string;
}

export interface MindMapNode {
  text: string;
  children: MindMapNode[];
}

export interface Recording {
  id: string;
  title: string;
  /** whole seconds */
  duration: number;
  /** ISO-8601 text of when it was recorded (else created), or null */
  recordedAt: string | null;
  status: string;
  transcriptionStatus: string;
  gradientData: GradientData | null;
  summary: string;
  actionItems: ActionItem[];
  mindMap: MindMapNode | null;
  segments: TranscriptSegment[];
  /** storage key of the audio, when uploaded */
  cloudUrl: string | null;
  /** team list only */
  shareCode: string | null;
  ownerEmail: string | null;
  isMine: boolean;
  /** the answer as it came, for saving back fields this page does not know */
  raw: Record<string, unknown>;
}

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number | null => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
};

/** The payload of a service answer: `{success, data}` envelopes are opened. */
export function unwrap(body: unknown): unknown {
  return isObj(body) && 'data' in body ? body.data : body;
}

/** A stored gradient (object or its JSON text) when it has 9 points and 9 colours; else null. */
export function readGradient(value: unknown): GradientData | null {
  let v = value;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      return null;
    }
  }
  if (!isObj(v) || !Array.isArray(v.vertices) || !Array.isArray(v.colors)) return null;
  if (v.vertices.length !== 9 || v.colors.length !== 9) return null;
  const pointsOk = v.vertices.every((p) => isObj(p) && num(p.x) !== null && num(p.y) !== null);
  const colorsOk = v.colors.every((c) => typeof c === 'number' && Number.isInteger(c) && c >= 0 && c <= 0xffffffff);
  return pointsOk && colorsOk ? (v as unknown as GradientData) : null;
}

/** The recording's picture: its stored gradient, else the one its id always gets. */
export function gradientOf(rec: Pick<Recording, 'id' | 'gradientData'>): GradientData {
  return rec.gradientData ?? gradientForId(rec.id);
}

function readSegments(v: unknown): TranscriptSegment[] {
  const list = Array.isArray(v) ? v : isObj(v) && Array.isArray(v.segments) ? v.segments : [];
  return list.filter(isObj).map((s) => {
    const start = num(s.start) ?? 0;
    const seg: TranscriptSegment = { text: text(s.text), start, end: Math.max(start, num(s.end) ?? start) };
    const speaker = text(s.speaker);
    if (speaker) seg.speaker = speaker;
    return seg;
  });
}

function readActionItems(v: unknown): ActionItem[] {
  if (!Array.isArray(v)) return [];
  return v
    .map((item, i): ActionItem | null => {
      if (typeof item === 'string') return item.trim() ? { id: String(i), text: item, completed: false } : null;
      if (!isObj(item)) return null;
      const t = text(item.text) || text(item.title);
      if (!t.trim()) return null;
      const out: ActionItem = { id: text(item.id) || String(i), text: t, completed: item.completed === true || item.status === 'COMPLETED' };
      const who = text(item.assignee);
      if (who) out.assignee = who;
      return out;
    })
    .filter((x): x is ActionItem => x !== null);
}

const MAX_MIND_MAP_DEPTH = 12;

function readMindNode(v: unknown, depth: number): MindMapNode | null {
  if (typeof v === 'string') return v.trim() ? { text: v, children: [] } : null;
  if (!isObj(v)) return null;
  const t = text(v.text) || text(v.title) || text(v.label);
  const kids = depth < MAX_MIND_MAP_DEPTH && Array.isArray(v.children) ? v.children : [];
  const children = kids.map((k) => readMindNode(k, depth + 1)).filter((k): k is MindMapNode => k !== null);
  return t.trim() || children.length ? { text: t, children } : null;
}

/** Summary text: a plain text, or an object carrying markdown or content. */
function readSummary(v: unknown): string {
  if (typeof v === 'string') return v;
  if (isObj(v)) return text(v.markdown) || text(v.content) || text(v.text);
  return '';
}

/** Transcription status from the record, its transcription object, or its metadata. */
export function transcriptionStatusOf(raw: Obj): string {
  const t = raw.transcription;
  const meta = raw.metadata;
  return (
    text(raw.transcription_status) ||
    (isObj(t) ? text(t.status) || text(t.processing_status) : '') ||
    (isObj(meta) ? text(meta.transcription_status) : '')
  ).toLowerCase();
}

/** One recording of a service answer; null when it has no id. */
export function readRecording(value: unknown): Recording | null {
  const raw = unwrap(value);
  if (!isObj(raw)) return null;
  const id = text(raw.id) || text(raw.recording_id);
  if (!id) return null;
  const recordedAt = text(raw.recording_at) || text(raw.created_at) || text(raw.createdAt) || null;
  return {
    id,
    title: text(raw.title),
    duration: Math.max(0, num(raw.duration) ?? 0),
    recordedAt,
    status: text(raw.status).toLowerCase(),
    transcriptionStatus: transcriptionStatusOf(raw),
    gradientData: readGradient(raw.gradient_data ?? raw.gradientData),
    summary: readSummary(raw.summary),
    actionItems: readActionItems(raw.action_items),
    mindMap: readMindNode(raw.mind_map, 0),
    segments: readSegments(raw.transcript),
    cloudUrl: text(raw.cloud_url) || null,
    shareCode: text(raw.share_code) || null,
    ownerEmail: text(raw.owner_email) || null,
    isMine: raw.is_mine !== false,
    raw,
  };
}

export interface RecordingPage {
  recordings: Recording[];
  total: number;
}

/** A list answer: `{data: [...], total}` (or a bare list). */
export function readRecordingPage(body: unknown): RecordingPage {
  const list = unwrap(body);
  const recordings = (Array.isArray(list) ? list : []).map(readRecording).filter((r): r is Recording => r !== null);
  const total = isObj(body) ? num(body.total) : null;
  return { recordings, total: total ?? recordings.length };
}

export const DETAIL_TABS = ['summary', 'action', 'mindmap', 'transcription'] as const;
export type DetailTab = (typeof DETAIL_TABS)[number];

export const TAB_LABELS: Record<DetailTab, string> = {
  summary: 'Summary',
  action: 'Action items',
  mindmap: 'Mind map',
  transcription: 'Transcript',
};

/** The tab a `tab` query value selects; anything unknown (or none) is the summary. */
export function detailTab(value: string | null | undefined): DetailTab {
  return (DETAIL_TABS as readonly string[]).includes(value ?? '') ? (value as DetailTab) : 'summary';
}

export const EDITOR_MIN_SECONDS = 5;

/** The recording editor is offered behind its flag, for recordings of at least 5 s whose
 *  transcription is completed. */
export function editorOffered(flagOn: boolean, rec: Pick<Recording, 'duration' | 'transcriptionStatus'>): boolean {
  return flagOn && rec.duration >= EDITOR_MIN_SECONDS && rec.transcriptionStatus === 'completed';
}

/** The team view of the list: behind its flag, and always for members of an organisation. */
export function teamViewOffered(flagOn: boolean, organization: unknown): boolean {
  return flagOn || (organization !== null && organization !== undefined && organization !== false);
}

/** 31 -> "0:31", 1860 -> "31:00", 3725 -> "1:02:05". */
export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

export function formatDate(iso: string | null): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleString('en-US', { month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit', hour12: false });
}

/** What a row says about the service's work on a recording. */
export function statusLabel(rec: Pick<Recording, 'status' | 'transcriptionStatus'>): string {
  const failed = ['failed', 'error', 'timeout', 'file_corrupted'];
  if (failed.includes(rec.status) || failed.includes(rec.transcriptionStatus)) return 'Failed';
  if (rec.status === 'completed' || rec.status === 'ready' || rec.transcriptionStatus === 'completed') return 'Ready';
  if (rec.status === 'pending' || rec.status === 'processing' || rec.transcriptionStatus === 'pending' || rec.transcriptionStatus === 'processing') return 'Processing';
  return rec.status ? rec.status[0].toUpperCase() + rec.status.slice(1) : 'Uploaded';
}

export const UNTITLED = 'Untitled Recording';
