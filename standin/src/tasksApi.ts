// Tasks (action items) as the interface uses them: the tree of a user's items grouped by
// recording, search, create/update/complete/reopen/delete one or many, labels, the export to a
// connected task service, and the user's default providers per action category. Items and
// labels are per user; another user's item or label is answered like an unknown one (404).
//
// The tree: every top-level entry is a group, one per recording (id "recording:<id>") and one for
// items without a recording (id "unassigned"); a group carries the user's root items (those
// without a parent) as its subtasks, and each item its own subtasks. Pagination counts root
// items: `total` matching roots, `returned` roots in this page, so the next offset is the sum
// of `returned` so far.
import { randomUUID } from 'node:crypto';
import { json, type Handler, type Reply, type Request, type Router } from './http.ts';
import type { Store, User } from './store.ts';
import { idList, iso, isoMs, isObject, nonEmptyText, pageParams, intParam } from './validate.ts';

type AuthedHandler = (req: Request, user: User) => Reply | Promise<Reply>;
type Authed = (h: AuthedHandler) => Handler;

export interface ActionItem {
  id: string;
  ownerUid: string;
  seq: number;
  title: string;
  description: string | null;
  status: 'TODO' | 'COMPLETED';
  completedAt: number | null;
  startDate: string | null;
  dueDate: string | null;
  createdAt: number;
  updatedAt: number;
  recordingId: string | null;
  parentId: string | null;
  assignee: string | null;
  priority: string | null;
  /** label names, as the user's labels spell them */
  labels: string[];
  actionType: string | null;
  category: string | null;
  requiresMeeting: boolean;
  recurrencePattern: string | null;
  metadata: Record<string, unknown> | null;
  exports: { provider: string; destination: string | null; exportedAt: string }[];
}

export interface ActionLabel {
  id: string;
  ownerUid: string;
  label: string;
  color: string;
  createdAt: number;
}

export const TREE_PAGE_DEFAULT = 100;
export const SEARCH_PAGE_DEFAULT = 100;
export const PAGE_MAX = 100;
export const LABELS_DEFAULT = 10;
export const BULK_MAX = 500;
const PRIORITIES = ['low', 'medium', 'high', 'urgent'];
const LABEL_COLOURS = ['#4F46E5', '#0EA5E9', '#10B981', '#F59E0B', '#EF4444', '#8B5CF6', '#EC4899', '#64748B'];
const COLOUR = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

/** Task services: the key of the export's destination and of the account's default destination. */
export const TASK_SERVICES: Record<string, { destinationKey: string; defaultKey: string }> = {
  todoist: { destinationKey: 'project_id', defaultKey: 'default_project_id' },
  ticktick: { destinationKey: 'project_id', defaultKey: 'default_project_id' },
  clickup: { destinationKey: 'list_id', defaultKey: 'default_list_id' },
  linear: { destinationKey: 'team_id', defaultKey: 'default_project_id' },
  asana: { destinationKey: 'project_id', defaultKey: 'default_project_id' },
  'google-tasks': { destinationKey: 'task_list_id', defaultKey: 'default_task_list_id' },
};

/** Fields a connected task service's account adds to its status: primary, with a default destination. */
export function taskServiceAccountFields(provider: string): Record<string, unknown> {
  const svc = TASK_SERVICES[provider];
  return svc ? { is_primary: true, [svc.defaultKey]: `standin-${provider}-default` } : {};
}

const lower = (s: string) => s.trim().toLowerCase();

export function tasksRoutes(router: Router, store: Store, authed: Authed): void {
  let seq = 0;
  const B = '/api/v1/global-action-items';

  const ownItem = (id: string, u: User) => {
    const it = store.actionItems.get(id);
    return it && it.ownerUid === u.uid ? it : null;
  };
  const ownLabel = (id: string, u: User) => {
    const l = store.actionLabels.get(id);
    return l && l.ownerUid === u.uid ? l : null;
  };
  const itemsOf = (uid: string) => [...store.actionItems.values()].filter((it) => it.ownerUid === uid);
  const childrenOf = (id: string) => [...store.actionItems.values()].filter((it) => it.parentId === id).sort((a, b) => a.createdAt - b.createdAt || a.seq - b.seq);
  const newestFirst = (a: ActionItem, b: ActionItem) => b.createdAt - a.createdAt || b.seq - a.seq;
  const labelsOf = (uid: string) => [...store.actionLabels.values()].filter((l) => l.ownerUid === uid);
  const labelByName = (uid: string, name: string) => labelsOf(uid).find((l) => lower(l.label) === lower(name)) ?? null;
  const usage = (l: ActionLabel) => itemsOf(l.ownerUid).filter((it) => it.labels.some((n) => lower(n) === lower(l.label))).length;
  const labelView = (l: ActionLabel) => ({ id: l.id, label: l.label, color: l.color, usageCount: usage(l), createdAt: iso(l.createdAt) });

  const recordingOf = (it: ActionItem) => (it.recordingId ? store.recordings.get(it.recordingId) : undefined);
  const recordedAt = (it: ActionItem) => {
    const rec = recordingOf(it);
    if (!rec) return null;
    for (const k of ['recording_at', 'recordingAt', 'created_at', 'createdAt']) {
      const ms = isoMs(rec[k]);
      if (ms !== null) return iso(ms);
    }
    return null;
  };
  const itemView = (it: ActionItem, subtasks: unknown[] = []) => ({
    id: it.id,
    title: it.title,
    description: it.description,
    status: it.status,
    isCompleted: it.status === 'COMPLETED',
    completedAt: it.completedAt === null ? null : iso(it.completedAt),
    startDate: it.startDate,
    dueDate: it.dueDate,
    createdAt: iso(it.createdAt),
    updatedAt: iso(it.updatedAt),
    recordedAt: recordedAt(it),
    recordingId: it.recordingId,
    parentId: it.parentId,
    assignee: it.assignee,
    priority: it.priority,
    labels: it.labels,
    actionType: it.actionType,
    category: it.category,
    requiresMeeting: it.requiresMeeting,
    recurrencePattern: it.recurrencePattern,
    metadata: it.metadata,
    exports: it.exports,
    subtasks,
  });
  /** An item with all its subtasks. */
  const treeView = (it: ActionItem): ReturnType<typeof itemView> => itemView(it, childrenOf(it.id).map(treeView));

  // --- filters of the list calls ---
  type Filter = (it: ActionItem) => boolean;
  const filtersOf = (q: URLSearchParams, startName: string, endName: string): Filter[] | string => {
    const out: Filter[] = [];
    const status = q.get('status');
    if (status) {
      const s = status.toUpperCase();
      if (s === 'COMPLETED' || s === 'DONE') out.push((it) => it.status === 'COMPLETED');
      else if (s === 'TODO' || s === 'PENDING') out.push((it) => it.status === 'TODO');
      else if (s !== 'ALL') return 'status must be TODO, COMPLETED or ALL';
    }
    const labels = q.get('labels');
    if (labels) {
      const wanted = labels.split(',').map(lower).filter(Boolean);
      out.push((it) => it.labels.some((n) => wanted.includes(lower(n))));
    }
    for (const [name, before] of [[startName, false], [endName, true]] as const) {
      const raw = q.get(name);
      if (!raw) continue;
      const ms = isoMs(raw);
      if (ms === null) return `${name} must be an ISO 8601 time`;
      // an item's date: its due date, else its creation
      out.push((it) => {
        const t = (it.dueDate ? isoMs(it.dueDate) : null) ?? it.createdAt;
        return before ? t <= ms : t >= ms;
      });
    }
    const priority = q.get('priority');
    if (priority) {
      if (!PRIORITIES.includes(lower(priority))) return `priority must be one of ${PRIORITIES.join(', ')}`;
      out.push((it) => it.priority === lower(priority));
    }
    const category = q.get('category');
    if (category) out.push((it) => it.category !== null && lower(it.category) === lower(category));
    const recordingId = q.get('recordingId');
    if (recordingId) out.push((it) => it.recordingId === recordingId);
    return out;
  };
  /** The item's tree cut to the nodes that match or lead to a match; null when none does. */
  const pruned = (it: ActionItem, keep: Filter[]): ReturnType<typeof itemView> | null => {
    const kids = childrenOf(it.id).map((c) => pruned(c, keep)).filter((c) => c !== null);
    return keep.every((f) => f(it)) || kids.length ? itemView(it, kids) : null;
  };

  router.on('GET', `${B}/hierarchy`, authed((req, u) => {
    const page = pageParams(req.query, TREE_PAGE_DEFAULT, PAGE_MAX);
    if (typeof page === 'string') return json(400, { error: page });
    const keep = filtersOf(req.query, 'start_date', 'end_date');
    if (typeof keep === 'string') return json(400, { error: keep });
    const roots = itemsOf(u.uid)
      .filter((it) => it.parentId === null)
      .sort(newestFirst)
      .map((it) => ({ it, view: pruned(it, keep) }))
      .filter((r) => r.view !== null);
    const pageRoots = roots.slice(page.offset, page.offset + page.limit);
    const groups = new Map<string, { id: string; title: string; isGroup: true; recordingId: string | null; recordedAt: string | null; subtasks: unknown[] }>();
    for (const { it, view } of pageRoots) {
      const key = it.recordingId ? `recording:${it.recordingId}` : 'unassigned';
      let g = groups.get(key);
      if (!g) {
        const rec = recordingOf(it);
        const title = it.recordingId ? (typeof rec?.title === 'string' && rec.title ? rec.title : 'Untitled meeting') : 'Other tasks';
        g = { id: key, title, isGroup: true, recordingId: it.recordingId, recordedAt: recordedAt(it), subtasks: [] };
        groups.set(key, g);
      }
      g.subtasks.push(view);
    }
    return json(200, {
      success: true,
      data: [...groups.values()],
      pagination: { total: roots.length, returned: pageRoots.length, limit: page.limit, offset: page.offset, hasMore: page.offset + pageRoots.length < roots.length },
    });
  }));

  router.on('GET', `${B}/search`, authed((req, u) => {
    const query = (req.query.get('query') ?? '').trim();
    if (!query) return json(400, { error: 'query is required' });
    const page = pageParams(req.query, SEARCH_PAGE_DEFAULT, PAGE_MAX);
    if (typeof page === 'string') return json(400, { error: page });
    const keep = filtersOf(req.query, 'startDate', 'endDate');
    if (typeof keep === 'string') return json(400, { error: keep });
    const needle = lower(query);
    const hits = itemsOf(u.uid)
      .filter((it) => [it.title, it.description ?? '', it.assignee ?? ''].some((t) => t.toLowerCase().includes(needle)))
      .filter((it) => keep.every((f) => f(it)))
      .sort(newestFirst);
    const data = hits.slice(page.offset, page.offset + page.limit).map((it) => itemView(it));
    return json(200, { success: true, data, pagination: { total: hits.length, returned: data.length, limit: page.limit, offset: page.offset, hasMore: page.offset + data.length < hits.length } });
  }));

  // a flat list, newest first (no tree)
  router.on('GET', B, authed((req, u) => {
    const page = pageParams(req.query, TREE_PAGE_DEFAULT, PAGE_MAX);
    if (typeof page === 'string') return json(400, { error: page });
    const all = itemsOf(u.uid).sort(newestFirst);
    const data = all.slice(page.offset, page.offset + page.limit).map((it) => itemView(it));
    return json(200, { success: true, data, total: all.length, pagination: { total: all.length, returned: data.length, limit: page.limit, offset: page.offset, hasMore: page.offset + data.length < all.length } });
  }));

  // --- labels ---
  const colourOf = (v: unknown): string | null | undefined => {
    if (v === undefined || v === null || v === '') return undefined;
    return typeof v === 'string' && COLOUR.test(v) ? v : null;
  };
  const defaultColour = (name: string) => LABEL_COLOURS[[...lower(name)].reduce((h, c) => (h * 31 + c.charCodeAt(0)) >>> 0, 7) % LABEL_COLOURS.length];
  const labelNameOf = (v: unknown): string | null => (nonEmptyText(v) && v.trim().length <= 50 ? v.trim() : null);
  const ensureLabel = (uid: string, name: string, colour?: string): ActionLabel => {
    const found = labelByName(uid, name);
    if (found) return found;
    const l: ActionLabel = { id: randomUUID(), ownerUid: uid, label: name, color: colour ?? defaultColour(name), createdAt: store.now() };
    store.actionLabels.set(l.id, l);
    return l;
  };
  /** Label names from a body field: a list of up to 20 names of 1..50 characters. */
  const labelList = (v: unknown): string[] | null => {
    if (!Array.isArray(v) || v.length > 20) return null;
    const names = v.map(labelNameOf);
    if (names.some((n) => n === null)) return null;
    const seen = new Set<string>();
    return (names as string[]).filter((n) => !seen.has(lower(n)) && seen.add(lower(n)));
  };

  router.on('GET', `${B}/labels`, authed((req, u) => {
    const limit = intParam(req.query, 'limit', LABELS_DEFAULT, 1, PAGE_MAX);
    if (typeof limit === 'string') return json(400, { error: limit });
    const q = lower(req.query.get('query') ?? '');
    const data = labelsOf(u.uid)
      .filter((l) => !q || lower(l.label).includes(q))
      .map(labelView)
      .sort((a, b) => b.usageCount - a.usageCount || a.label.localeCompare(b.label))
      .slice(0, limit);
    return json(200, { success: true, data });
  }));

  router.on('POST', `${B}/labels/create`, authed((req, u) => {
    const name = labelNameOf(req.body.label);
    if (!name) return json(400, { error: 'label must be a text of 1 to 50 characters' });
    const colour = colourOf(req.body.color);
    if (colour === null) return json(400, { error: 'color must be a hex colour such as #4F46E5' });
    if (labelByName(u.uid, name)) return json(409, { error: `A label named "${name}" already exists` });
    return json(201, { success: true, data: labelView(ensureLabel(u.uid, name, colour)) });
  }));

  router.on('PATCH', `${B}/labels/:id`, authed((req, u) => {
    const l = ownLabel(req.params.id, u);
    if (!l) return json(404, { error: 'Label not found' });
    const colour = colourOf(req.body.color);
    if (colour === null) return json(400, { error: 'color must be a hex colour such as #4F46E5' });
    let name: string | null = null;
    if (req.body.label !== undefined) {
      name = labelNameOf(req.body.label);
      if (!name) return json(400, { error: 'label must be a text of 1 to 50 characters' });
      const other = labelByName(u.uid, name);
      if (other && other.id !== l.id) return json(409, { error: `A label named "${name}" already exists` });
    }
    if (name !== null) {
      for (const it of itemsOf(u.uid)) it.labels = it.labels.map((n) => (lower(n) === lower(l.label) ? name! : n));
      l.label = name;
    }
    if (colour) l.color = colour;
    return json(200, { success: true, data: labelView(l) });
  }));

  router.on('DELETE', `${B}/labels/:id`, authed((req, u) => {
    const l = ownLabel(req.params.id, u);
    if (!l) return json(404, { error: 'Label not found' });
    for (const it of itemsOf(u.uid)) it.labels = it.labels.filter((n) => lower(n) !== lower(l.label));
    store.actionLabels.delete(l.id);
    return json(200, { success: true });
  }));

  // --- bulk operations ---
  const ownItems = (v: unknown, u: User): ActionItem[] | Reply => {
    const ids = idList(v, 'itemIds', BULK_MAX);
    if (typeof ids === 'string') return json(400, { error: ids });
    const missing = ids.filter((id) => !ownItem(id, u));
    if (missing.length) return json(404, { error: `Action items not found: ${missing.join(', ')}` });
    return ids.map((id) => ownItem(id, u)!);
  };
  const complete = (it: ActionItem) => {
    if (it.status !== 'COMPLETED') it.completedAt = store.now();
    it.status = 'COMPLETED';
    it.updatedAt = store.now();
  };
  const reopen = (it: ActionItem) => {
    it.status = 'TODO';
    it.completedAt = null;
    it.updatedAt = store.now();
  };
  const remove = (it: ActionItem) => {
    for (const c of childrenOf(it.id)) remove(c);
    store.actionItems.delete(it.id);
  };

  router.on('POST', `${B}/bulk-complete`, authed((req, u) => {
    const items = ownItems(req.body.itemIds, u);
    if (!Array.isArray(items)) return items;
    items.forEach(complete);
    return json(200, { success: true, data: { completed: items.length } });
  }));
  router.on('POST', `${B}/bulk-delete`, authed((req, u) => {
    const items = ownItems(req.body.itemIds, u);
    if (!Array.isArray(items)) return items;
    items.forEach(remove);
    return json(200, { success: true, data: { deleted: items.length } });
  }));

  // --- one item ---
  /** Checks and converts the optional fields of a create or update body. */
  const fieldsOf = (b: Record<string, unknown>, u: User): Partial<ActionItem> | string => {
    const out: Partial<ActionItem> = {};
    const optText = (k: 'description' | 'assignee' | 'category' | 'recurrencePattern' | 'actionType', max: number) => {
      if (b[k] === undefined) return null;
      if (b[k] !== null && (typeof b[k] !== 'string' || (b[k] as string).length > max)) return `${k} must be a text of at most ${max} characters`;
      out[k] = b[k] === null || (b[k] as string).trim() === '' ? null : (b[k] as string).trim();
      return null;
    };
    for (const [k, max] of [['description', 5000], ['assignee', 200], ['category', 100], ['recurrencePattern', 200], ['actionType', 50]] as const) {
      const e = optText(k, max);
      if (e) return e;
    }
    for (const k of ['dueDate', 'startDate'] as const) {
      if (b[k] === undefined) continue;
      if (b[k] !== null && b[k] !== '' && isoMs(b[k]) === null) return `${k} must be an ISO 8601 time`;
      out[k] = b[k] === null || b[k] === '' ? null : String(b[k]).trim();
    }
    if (b.priority !== undefined) {
      if (b.priority !== null && (typeof b.priority !== 'string' || !PRIORITIES.includes(lower(b.priority)))) return `priority must be one of ${PRIORITIES.join(', ')}`;
      out.priority = b.priority === null ? null : lower(b.priority as string);
    }
    if (b.requiresMeeting !== undefined) {
      if (typeof b.requiresMeeting !== 'boolean') return 'requiresMeeting must be true or false';
      out.requiresMeeting = b.requiresMeeting;
    }
    if (b.metadata !== undefined) {
      if (b.metadata !== null && !isObject(b.metadata)) return 'metadata must be an object';
      out.metadata = b.metadata as Record<string, unknown> | null;
    }
    if (b.labels !== undefined) {
      const names = labelList(b.labels);
      if (!names) return 'labels must be a list of up to 20 names of 1 to 50 characters';
      out.labels = names.map((n) => ensureLabel(u.uid, n).label);
    }
    return out;
  };

  router.on('POST', B, authed((req, u) => {
    const b = req.body;
    if (!nonEmptyText(b.title)) return json(400, { error: 'title is required' });
    if (b.title.trim().length > 500) return json(400, { error: 'title must be at most 500 characters' });
    if (Array.isArray(b.labels) && b.labels.length === 0) return json(400, { error: 'labels must not be empty when given' });
    let parent: ActionItem | null = null;
    if (b.parentId !== undefined && b.parentId !== null) {
      if (!nonEmptyText(b.parentId)) return json(400, { error: 'parentId must be an id' });
      parent = ownItem(b.parentId, u);
      if (!parent) return json(404, { error: 'Parent action item not found' });
    }
    let recordingId: string | null = parent?.recordingId ?? null;
    if (b.recordingId !== undefined && b.recordingId !== null) {
      if (!nonEmptyText(b.recordingId)) return json(400, { error: 'recordingId must be an id' });
      const rec = store.recordings.get(b.recordingId);
      if (!rec || rec.ownerUid !== u.uid || rec.deletedAt) return json(404, { error: 'Recording not found' });
      if (parent && parent.recordingId !== b.recordingId) return json(400, { error: "A subtask belongs to its parent's recording" });
      recordingId = b.recordingId;
    }
    const fields = fieldsOf(b, u);
    if (typeof fields === 'string') return json(400, { error: fields });
    const now = store.now();
    const it: ActionItem = {
      id: randomUUID(),
      ownerUid: u.uid,
      seq: ++seq,
      title: b.title.trim(),
      description: null,
      status: 'TODO',
      completedAt: null,
      startDate: null,
      dueDate: null,
      createdAt: now,
      updatedAt: now,
      recordingId,
      parentId: parent?.id ?? null,
      assignee: null,
      priority: null,
      labels: [],
      actionType: null,
      category: null,
      requiresMeeting: false,
      recurrencePattern: null,
      metadata: null,
      exports: [],
      ...fields,
    };
    store.actionItems.set(it.id, it);
    return json(201, { success: true, data: itemView(it) });
  }));

  router.on('PATCH', `${B}/:id/complete`, authed((req, u) => {
    const it = ownItem(req.params.id, u);
    if (!it) return json(404, { error: 'Action item not found' });
    complete(it);
    return json(200, { success: true, data: itemView(it) });
  }));

  router.on('PATCH', `${B}/:id`, authed((req, u) => {
    const it = ownItem(req.params.id, u);
    if (!it) return json(404, { error: 'Action item not found' });
    const b = req.body;
    let status: ActionItem['status'] | null = null;
    if (b.status !== undefined) {
      const s = typeof b.status === 'string' ? b.status.toUpperCase() : '';
      if (s !== 'TODO' && s !== 'COMPLETED') return json(400, { error: 'status must be TODO or COMPLETED' });
      status = s;
    }
    if (b.title !== undefined && (!nonEmptyText(b.title) || b.title.trim().length > 500)) return json(400, { error: 'title must be a text of 1 to 500 characters' });
    let labelFromId: string[] | null = null;
    if (b.label_id !== undefined) {
      if (b.label_id === null || b.label_id === '') labelFromId = [];
      else {
        const l = typeof b.label_id === 'string' ? ownLabel(b.label_id, u) : null;
        if (!l) return json(404, { error: 'Label not found' });
        labelFromId = [l.label];
      }
    }
    const fields = fieldsOf(b, u);
    if (typeof fields === 'string') return json(400, { error: fields });
    Object.assign(it, fields);
    if (nonEmptyText(b.title)) it.title = b.title.trim();
    if (labelFromId) it.labels = labelFromId;
    if (status === 'COMPLETED') complete(it);
    else if (status === 'TODO') reopen(it);
    it.updatedAt = store.now();
    return json(200, { success: true, data: itemView(it) });
  }));

  router.on('DELETE', `${B}/:id`, authed((req, u) => {
    const it = ownItem(req.params.id, u);
    if (!it) return json(404, { error: 'Action item not found' });
    remove(it);
    return json(200, { success: true });
  }));

  router.on('POST', `${B}/:id/labels`, authed((req, u) => {
    const it = ownItem(req.params.id, u);
    if (!it) return json(404, { error: 'Action item not found' });
    const name = labelNameOf(req.body.label);
    if (!name) return json(400, { error: 'label must be a text of 1 to 50 characters' });
    const colour = colourOf(req.body.color);
    if (colour === null) return json(400, { error: 'color must be a hex colour such as #4F46E5' });
    const l = ensureLabel(u.uid, name, colour);
    if (!it.labels.some((n) => lower(n) === lower(l.label))) {
      if (it.labels.length >= 20) return json(400, { error: 'An action item has at most 20 labels' });
      it.labels = [...it.labels, l.label];
      it.updatedAt = store.now();
    }
    return json(200, { success: true, data: labelView(l) });
  }));

  router.on('DELETE', `${B}/:id/labels/:label`, authed((req, u) => {
    const it = ownItem(req.params.id, u);
    if (!it) return json(404, { error: 'Action item not found' });
    const name = lower(req.params.label);
    if (!it.labels.some((n) => lower(n) === name)) return json(404, { error: 'Label not on this action item' });
    it.labels = it.labels.filter((n) => lower(n) !== name);
    it.updatedAt = store.now();
    return json(200, { success: true });
  }));

  // --- export to a connected task service ---
  router.on('POST', '/api/v2/integrations/:provider/export', authed((req, u) => {
    const provider = req.params.provider;
    if (!store.connections.get(u.uid)?.has(provider)) return json(400, { error: 'Integration not connected' });
    const ids = idList(req.body.action_item_ids, 'action_item_ids', PAGE_MAX);
    if (typeof ids === 'string') return json(400, { error: ids });
    const missing = ids.filter((id) => !ownItem(id, u));
    if (missing.length) return json(404, { error: `Action items not found: ${missing.join(', ')}` });
    const key = TASK_SERVICES[provider]?.destinationKey;
    let destination: string | null = null;
    if (key && req.body[key] !== undefined) {
      if (!nonEmptyText(req.body[key])) return json(400, { error: `${key} must be an id` });
      destination = req.body[key] as string;
    }
    const exportedAt = iso(store.now());
    for (const id of ids) ownItem(id, u)!.exports.push({ provider, destination, exportedAt });
    return json(200, { success: true, data: { provider, destination, exported: ids.length } });
  }));

  // --- the default provider per action category ---
  router.on('GET', '/api/v1/app-defaults', authed((_r, u) => {
    const connected = store.connections.get(u.uid) ?? new Set<string>();
    const reminder = Object.keys(TASK_SERVICES).find((p) => connected.has(p));
    return json(200, { success: true, data: reminder ? { reminder } : {} });
  }));
}
