// Settings "Storage Management": recordings in the trash, each restorable, and emptying the trash
// for good once the user confirms.
import { servicePath, type NetworkRequester } from '../../network/NetworkRequester';
import { toast } from '../../toasts/toastStore';
import { ConfirmButton, SettingsList } from './SettingsList';
import { formatDate, num, text, unwrapData, useAction, useRequester, useServiceList, type Reader } from './serviceData';

interface TrashedRecording {
  id: string;
  title: string | null;
  deletedAt: string | null;
  size: number | null;
}

const readTrashed: Reader<TrashedRecording> = (r) => {
  const id = text(r.id);
  return id ? { id, title: text(r.title), deletedAt: text(r.deletedAt), size: num(r.size) } : null;
};

export function formatSize(bytes: number | null): string {
  if (bytes === null || bytes < 0) return '';
  const units = ['B', 'KB', 'MB', 'GB'];
  let v = bytes;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return `${i === 0 ? v : v.toFixed(1)} ${units[i]}`;
}

export function TrashPage({ requester }: { requester?: NetworkRequester }) {
  const req = useRequester(requester);
  const trash = useServiceList(req, '/api/v1/trash', readTrashed);
  const action = useAction();
  const count = trash.data?.length ?? 0;

  const empty = async () => {
    let deleted: unknown = null;
    const done = await action.run(
      'empty',
      async () => {
        const res = await req.delete('/api/v1/trash');
        deleted = (unwrapData(res.data) as { deleted?: unknown } | null)?.deleted ?? null;
      },
      'Failed to empty the trash',
    );
    if (done) {
      await trash.reload();
      const n = typeof deleted === 'number' ? deleted : count;
      toast.success(n === 1 ? '1 recording deleted for good' : `${n} recordings deleted for good`);
    }
  };

  return (
    <div className="stack" data-testid="trash-settings">
      <h1>Storage Management</h1>
      <p className="muted">Deleted recordings wait in the trash until you restore them or empty it.</p>
      <div className="row settings-toolbar">
        <span className="grow muted">{trash.data ? `${count} ${count === 1 ? 'recording' : 'recordings'} in the trash` : ''}</span>
        <ConfirmButton
          label={action.busy === 'empty' ? 'Emptying…' : 'Empty trash'}
          disabled={count === 0 || action.busy !== null}
          question={`Delete ${count} ${count === 1 ? 'recording' : 'recordings'} for good? This cannot be undone.`}
          confirmLabel="Delete for good"
          onConfirm={() => void empty()}
        />
      </div>
      <SettingsList
        name="Deleted recordings"
        answer={trash}
        action={action}
        loadFailure="Failed to load the trash"
        empty="The trash is empty."
        keyOf={(r) => r.id}
        describe={(r) => (
          <>
            <strong>{r.title || 'Untitled recording'}</strong>
            <span className="muted settings-block">
              {[r.deletedAt && `Deleted ${formatDate(r.deletedAt)}`, formatSize(r.size)].filter(Boolean).join(' · ')}
            </span>
          </>
        )}
        actions={[
          {
            label: 'Restore',
            run: (r) => req.post(servicePath`/api/v1/trash/${r.id}/restore`),
            failure: 'Failed to restore the recording',
            success: 'Recording restored',
          },
        ]}
      />
    </div>
  );
}
