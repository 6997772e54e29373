// The update facility: look for a newer release, then download, verify and install it with
// progress. The core sends progress on the channel passed as `onEvent` when it can reach it,
// otherwise as the event "updater-download-progress" (with the update's `rid`); both feed the
// same callback, and only one of them carries a given download.
import { Channel, invoke, listen } from '../index';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const UPDATER_PROGRESS_EVENT = 'updater-download-progress';

interface CheckAnswer {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rid: number;
}

export class Update {
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rid: number;

  constructor(answer: CheckAnswer) {
    this.version = answer.version;
    this.currentVersion = answer.currentVersion;
    this.date = answer.date ?? null;
    this.body = answer.body ?? null;
    this.rid = answer.rid;
  }

  /** Downloads and verifies the package without installing it. */
  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress('plugin:updater|download', onEvent);
  }

  /** Stages the downloaded package; it is applied when the program starts next. */
  async install(): Promise<void> {
    await invoke<null>('plugin:updater|install', { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress('plugin:updater|download_and_install', onEvent);
  }

  private async withProgress(cmd: string, onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const deliver = (event: DownloadEvent) => {
      try {
        onEvent?.(event);
      } catch (err) {
        console.error('[updater] progress handler failed:', err);
      }
    };
    const channel = new Channel<ArrayBuffer>();
    channel.onmessage = (bytes) => {
      try {
        deliver(JSON.parse(new TextDecoder().decode(bytes)) as DownloadEvent);
      } catch (err) {
        console.error('[updater] unreadable progress message:', err);
      }
    };
    const stop = listen<DownloadEvent & { rid: number }>(UPDATER_PROGRESS_EVENT, ({ payload }) => {
      if (payload?.rid !== this.rid) return;
      const { rid: _rid, ...event } = payload;
      deliver(event as DownloadEvent);
    });
    try {
      await invoke<null>(cmd, { rid: this.rid, onEvent: channel });
    } finally {
      stop();
      channel.close();
    }
  }
}

/** The newer release, or null when the running version is the latest. */
export async function check(): Promise<Update | null> {
  const answer = await invoke<CheckAnswer | null>('plugin:updater|check');
  return answer ? new Update(answer) : null;
}
