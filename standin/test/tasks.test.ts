import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startHarness, type Harness } from './support.ts';

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(() => h.close());

const B = '/api/v1/global-action-items';
type Auth = Record<string, string>;

async function create(auth: Auth, body: Record<string, unknown>): Promise<string> {
  const r = await h.call('POST', B, body, auth);
  assert.equal(r.status, 201, JSON.stringify(r.data));
  return r.data.data.id;
}
async function recording(auth: Auth, title: string) {
  return (await h.call('POST', '/api/v1/recordings', { title }, auth)).data.data.id as string;
}
const tree = async (auth: Auth, query = '') => (await h.call('GET', `${B}/hierarchy?${query}`, undefined, auth)).data;
/** Each node as "title" or "title[child, …]". */
const shape = (nodes: any[]): string[] => nodes.map((n) => (n.subtasks.length ? `${n.title}[${shape(n.subtasks).join(', ')}]` : n.title));

describe('task tree', () => {
  it('groups root items by recording with their subtasks, and pages by root items', async () => {
    const { auth } = h.user('tree@example.com');
    const r1 = await recording(auth, 'Kick-off');
    const r2 = await recording(auth, 'Standup');
    const a = await create(auth, { title: 'A', recordingId: r1 });
    const a1 = await create(auth, { title: 'A1', parentId: a });
    await create(auth, { title: 'A1x', parentId: a1 });
    await create(auth, { title: 'A2', parentId: a });
    await create(auth, { title: 'B', recordingId: r2, dueDate: '2026-03-04T15:05:00Z' });
    await create(auth, { title: 'C' });

    const first = await tree(auth, 'limit=2&offset=0');
    assert.deepEqual(shape(first.data), ['Other tasks[C]', 'Standup[B]']);
    assert.deepEqual(first.data.map((g: any) => g.id), ['unassigned', `recording:${r2}`]);
    assert.deepEqual(first.pagination, { total: 3, returned: 2, limit: 2, offset: 0, hasMore: true });
    const second = await tree(auth, `limit=2&offset=${first.pagination.returned}`);
    assert.deepEqual(shape(second.data), ['Kick-off[A[A1[A1x], A2]]']);
    assert.deepEqual([second.pagination.returned, second.pagination.hasMore], [1, false]);
    const a1Node = second.data[0].subtasks[0].subtasks[0];
    assert.equal(a1Node.parentId, a);
    assert.equal(a1Node.recordingId, r1, 'a subtask takes its parent recording');
    assert.equal(a1Node.isCompleted, false);

    assert.equal((await create(auth, { title: 'Other', recordingId: r1, parentId: a })) !== '', true);
    assert.equal((await h.call('POST', B, { title: 'Wrong', recordingId: r2, parentId: a }, auth)).status, 400);
  });

  it('marks done and reopens, and the status filter keeps the path to a matching subtask', async () => {
    const { auth } = h.user('status@example.com');
    const p = await create(auth, { title: 'Parent' });
    const c1 = await create(auth, { title: 'Child 1', parentId: p });
    await create(auth, { title: 'Child 2', parentId: p });
    await create(auth, { title: 'Lone' });

    const done = (await h.call('PATCH', `${B}/${c1}/complete`, {}, auth)).data.data;
    assert.equal(done.isCompleted, true);
    assert.equal(done.status, 'COMPLETED');
    assert.ok(Date.parse(done.completedAt) > 0);
    assert.deepEqual(shape((await tree(auth, 'status=COMPLETED')).data), ['Other tasks[Parent[Child 1]]']);
    assert.deepEqual(shape((await tree(auth, 'status=TODO')).data), ['Other tasks[Lone, Parent[Child 2]]']);

    const reopened = (await h.call('PATCH', `${B}/${c1}`, { status: 'TODO' }, auth)).data.data;
    assert.deepEqual([reopened.isCompleted, reopened.completedAt], [false, null]);
    assert.deepEqual(shape((await tree(auth, 'status=COMPLETED')).data), []);
    assert.equal((await tree(auth, 'status=COMPLETED')).pagination.total, 0);
  });

  it('bulk complete and bulk delete are all or nothing, and delete takes the subtasks along', async () => {
    const ann = h.user('ann.bulk@example.com');
    const bob = h.user('bob.bulk@example.com');
    const x = await create(ann.auth, { title: 'X' });
    await create(ann.auth, { title: 'X1', parentId: x });
    const y = await create(ann.auth, { title: 'Y' });
    const bobs = await create(bob.auth, { title: 'Bob only' });

    const refusals: [string, unknown, number][] = [
      ['bulk-complete', { itemIds: [x, bobs] }, 404],
      ['bulk-complete', { itemIds: [] }, 400],
      ['bulk-complete', { itemIds: 'x' }, 400],
      ['bulk-delete', { itemIds: [y, 'unknown'] }, 404],
      ['bulk-delete', {}, 400],
    ];
    for (const [op, body, status] of refusals) assert.equal((await h.call('POST', `${B}/${op}`, body, ann.auth)).status, status, `${op} ${JSON.stringify(body)}`);
    assert.equal((await tree(ann.auth, 'status=COMPLETED')).pagination.total, 0, 'a refused bulk call changes nothing');
    assert.equal((await tree(ann.auth)).pagination.total, 2);

    assert.equal((await h.call('POST', `${B}/bulk-complete`, { itemIds: [x, y] }, ann.auth)).status, 200);
    assert.equal((await tree(ann.auth, 'status=COMPLETED')).pagination.total, 2);
    assert.equal((await h.call('POST', `${B}/bulk-delete`, { itemIds: [x] }, ann.auth)).status, 200);
    assert.deepEqual(shape((await tree(ann.auth)).data), ['Other tasks[Y]']);
    assert.equal((await h.call('GET', `${B}/search?query=X1`, undefined, ann.auth)).data.data.length, 0, 'the subtask went with its parent');
    assert.equal((await tree(bob.auth)).pagination.total, 1);
  });

  it('refuses bad input and other users, item by item', async () => {
    const ann = h.user('ann.valid@example.com');
    const bob = h.user('bob.valid@example.com');
    const id = await create(ann.auth, { title: 'Mine' });
    const bobsRecording = await recording(bob.auth, 'Bob meeting');
    const cases: [string, string, unknown, Auth, number, RegExp][] = [
      ['POST', B, { description: 'no title' }, ann.auth, 400, /title is required/],
      ['POST', B, { title: '  ' }, ann.auth, 400, /title is required/],
      ['POST', B, { title: 'T', labels: [] }, ann.auth, 400, /labels/],
      ['POST', B, { title: 'T', dueDate: 'tomorrow' }, ann.auth, 400, /dueDate/],
      ['POST', B, { title: 'T', priority: 'asap' }, ann.auth, 400, /priority/],
      ['POST', B, { title: 'T', parentId: 'unknown' }, ann.auth, 404, /Parent/],
      ['POST', B, { title: 'T', recordingId: bobsRecording }, ann.auth, 404, /Recording not found/],
      ['GET', `${B}/hierarchy?limit=0`, undefined, ann.auth, 400, /limit/],
      ['GET', `${B}/hierarchy?limit=101`, undefined, ann.auth, 400, /limit/],
      ['GET', `${B}/hierarchy?start_date=soon`, undefined, ann.auth, 400, /start_date/],
      ['GET', `${B}/search?query=%20`, undefined, ann.auth, 400, /query/],
      ['PATCH', `${B}/${id}`, { title: '' }, ann.auth, 400, /title/],
      ['PATCH', `${B}/${id}`, { status: 'MAYBE' }, ann.auth, 400, /status/],
      ['PATCH', `${B}/${id}`, { label_id: 'unknown' }, ann.auth, 404, /Label not found/],
      ['PATCH', `${B}/${id}/complete`, {}, bob.auth, 404, /not found/],
      ['PATCH', `${B}/${id}`, { title: 'Stolen' }, bob.auth, 404, /not found/],
      ['DELETE', `${B}/${id}`, undefined, bob.auth, 404, /not found/],
      ['POST', `${B}/${id}/labels`, { label: 'x' }, bob.auth, 404, /not found/],
    ];
    for (const [method, path, body, auth, status, error] of cases) {
      const r = await h.call(method, path, body, auth);
      assert.equal(r.status, status, `${method} ${path} ${JSON.stringify(body)}`);
      assert.match(r.data.error, error);
    }
    const updated = (await h.call('PATCH', `${B}/${id}`, { title: 'Renamed', dueDate: '2026-05-01', assignee: 'Ann' }, ann.auth)).data.data;
    assert.deepEqual([updated.title, updated.dueDate, updated.assignee], ['Renamed', '2026-05-01', 'Ann']);
  });

  it('search and the date filter read due dates, else creation', async () => {
    const { auth } = h.user('search@example.com');
    await create(auth, { title: 'Send invoice', dueDate: '2026-02-01T10:00:00Z' });
    await create(auth, { title: 'Call the bank', description: 'about the invoice', dueDate: '2026-04-01T10:00:00Z' });
    await create(auth, { title: 'Unrelated' });
    const found = (await h.call('GET', `${B}/search?query=INVOICE&limit=1`, undefined, auth)).data;
    assert.equal(found.data.length, 1);
    assert.deepEqual([found.pagination.total, found.pagination.hasMore], [2, true]);
    const inFeb = await h.call('GET', `${B}/search?query=invoice&startDate=2026-01-15T00:00:00Z&endDate=2026-02-28T00:00:00Z`, undefined, auth);
    assert.deepEqual(inFeb.data.data.map((i: any) => i.title), ['Send invoice']);
    assert.deepEqual(shape((await tree(auth, 'start_date=2026-03-01T00:00:00Z&end_date=2026-04-30T00:00:00Z')).data), ['Other tasks[Call the bank]']);
  });
});

describe('task labels', () => {
  it('labels live in the user\'s catalogue; renames and deletions reach every item', async () => {
    const ann = h.user('ann.labels@example.com');
    const bob = h.user('bob.labels@example.com');
    const i1 = await create(ann.auth, { title: 'One', labels: ['Follow up'] });
    const i2 = await create(ann.auth, { title: 'Two' });

    const created = await h.call('POST', `${B}/labels/create`, { label: 'Urgent', color: '#EF4444' }, ann.auth);
    assert.equal(created.status, 201);
    assert.equal((await h.call('POST', `${B}/labels/create`, { label: 'urgent' }, ann.auth)).status, 409);
    assert.equal((await h.call('POST', `${B}/labels/create`, { label: 'Blue', color: 'blue' }, ann.auth)).status, 400);
    assert.equal((await h.call('POST', `${B}/labels/create`, { label: '' }, ann.auth)).status, 400);

    const added = await h.call('POST', `${B}/${i2}/labels`, { label: 'follow up' }, ann.auth);
    assert.equal(added.data.data.label, 'Follow up', 'an existing label is reused whatever its case');
    await h.call('PATCH', `${B}/${i2}`, { labels: ['Follow up', 'Urgent'] }, ann.auth);

    const list = (await h.call('GET', `${B}/labels?limit=10`, undefined, ann.auth)).data.data;
    assert.deepEqual(list.map((l: any) => [l.label, l.usageCount]), [['Follow up', 2], ['Urgent', 1]]);
    assert.deepEqual((await h.call('GET', `${B}/labels?query=urg`, undefined, ann.auth)).data.data.map((l: any) => l.label), ['Urgent']);
    assert.deepEqual((await h.call('GET', `${B}/labels`, undefined, bob.auth)).data.data, []);
    assert.deepEqual(shape((await tree(ann.auth, 'labels=urgent')).data), ['Other tasks[Two]']);

    const followUp = list[0].id;
    assert.equal((await h.call('PATCH', `${B}/labels/${followUp}`, { label: 'Urgent' }, ann.auth)).status, 409);
    assert.equal((await h.call('PATCH', `${B}/labels/${followUp}`, { label: 'Next step' }, bob.auth)).status, 404);
    assert.equal((await h.call('PATCH', `${B}/labels/${followUp}`, { label: 'Next step' }, ann.auth)).data.data.label, 'Next step');
    const items = (await tree(ann.auth)).data[0].subtasks;
    assert.deepEqual(items.map((i: any) => [i.title, i.labels]), [['Two', ['Next step', 'Urgent']], ['One', ['Next step']]]);

    assert.equal((await h.call('DELETE', `${B}/${i1}/labels/${encodeURIComponent('Urgent')}`, undefined, ann.auth)).status, 404, 'not on this item');
    assert.equal((await h.call('DELETE', `${B}/${i2}/labels/${encodeURIComponent('next step')}`, undefined, ann.auth)).status, 200);
    assert.equal((await h.call('DELETE', `${B}/labels/${created.data.data.id}`, undefined, bob.auth)).status, 404);
    assert.equal((await h.call('DELETE', `${B}/labels/${created.data.data.id}`, undefined, ann.auth)).status, 200);
    const after = (await tree(ann.auth)).data[0].subtasks;
    assert.deepEqual(after.map((i: any) => [i.title, i.labels]), [['Two', []], ['One', ['Next step']]]);
    const label = (await h.call('GET', `${B}/labels`, undefined, ann.auth)).data.data;
    assert.equal((await h.call('PATCH', `${B}/${i2}`, { label_id: label[0].id }, ann.auth)).data.data.labels[0], 'Next step');
  });
});

describe('export to task services and default providers', () => {
  it('exports own items to a connected service, with the account\'s default destination', async () => {
    const ann = h.user('ann.export@example.com');
    const bob = h.user('bob.export@example.com');
    const id = await create(ann.auth, { title: 'Ship it' });
    const bobs = await create(bob.auth, { title: 'Bob task' });
    const exp = (body: unknown, provider = 'todoist') => h.call('POST', `/api/v2/integrations/${provider}/export`, body, ann.auth);

    assert.equal((await exp({ action_item_ids: [id] })).status, 400, 'not connected');
    assert.deepEqual((await h.call('GET', '/api/v1/app-defaults', undefined, ann.auth)).data.data, {});
    h.store.connections.set(ann.uid, new Set(['todoist', 'clickup']));
    const status = (await h.call('GET', '/api/v2/integrations/clickup/status', undefined, ann.auth)).data.data;
    assert.equal(status.connected, true);
    assert.equal(status.accounts[0].is_primary, true);
    assert.equal(status.accounts[0].default_list_id, 'standin-clickup-default');
    assert.deepEqual((await h.call('GET', '/api/v1/app-defaults', undefined, ann.auth)).data.data, { reminder: 'todoist' });

    assert.equal((await exp({ action_item_ids: [id, bobs] })).status, 404);
    assert.equal((await exp({ action_item_ids: [] })).status, 400);
    assert.equal((await exp({ action_item_ids: [id], project_id: '' })).status, 400);
    assert.equal((await exp({ action_item_ids: [id], project_id: 'standin-todoist-default' })).status, 200);
    assert.equal((await exp({ action_item_ids: [id] }, 'clickup')).status, 200);
    const item = (await h.call('GET', `${B}/search?query=ship`, undefined, ann.auth)).data.data[0];
    assert.deepEqual(item.exports.map((e: any) => [e.provider, e.destination]), [['todoist', 'standin-todoist-default'], ['clickup', null]]);
  });
});
