// Where the compact player takes a recording's audio from: the file the desktop program kept
// under local_recordings when it is there, else a presigned storage address from the service.
// The presigned address is handed to the audio element as it is: it carries its own
// authorisation, and the user's bearer token never goes with it.
import type { NetworkRequester } from '../network/NetworkRequester';
import type { Recording } from './model';
import { audioDownloadAddress } from './service';

/** The local audio store as the player needs it. */
export interface LocalAudio {
  folder(): Promise<string>;
  exists(path: string): Promise<boolean>;
  read(path: string): Promise<Uint8Array>;
}

const PLAYABLE: Record<string, string> = {
  ogg: 'audio/ogg',
  wav: 'audio/wav',
  webm: 'audio/webm',
  m4a: 'audio/mp4',
  mp3: 'audio/mpeg',
  aac: 'audio/aac',
  flac: 'audio/flac',
};

/** The extension of a storage key or file name ("" when none). */
function extensionOf(name: string | null): string {
  const m = /\.([a-z0-9]+)$/i.exec(name ?? '');
  return m ? m[1].toLowerCase() : '';
}

/**
 * Files under the local audio folder that may hold the recording: <id>.<extension of the
 * uploaded object> first, then the other playable extensions. None for an id that is not a
 * plain file name.
 */
export function localAudioCandidates(folder: string, id: string, cloudUrl: string | null): string[] {
  if (!id || id === '.' || id === '..' || /[/\\\0]/.test(id)) return [];
  const first = extensionOf(cloudUrl);
  const exts = [first, 'ogg', 'wav', 'webm', 'm4a', 'mp3'].filter((e, i, all) => e in PLAYABLE && all.indexOf(e) === i);
  const base = folder.replace(/\/+$/, '');
  return exts.map((e) => `${base}/${id}.${e}`);
}

export interface AudioSource {
  url: string;
  local: boolean;
  /** Frees an object address made for a local file. */
  release(): void;
}

export interface AudioSourceDeps {
  local: LocalAudio | null;
  requester: NetworkRequester;
  objectUrl?: (blob: Blob) => string;
  revokeObjectUrl?: (url: string) => void;
}

export async function resolveAudioSource(rec: Pick<Recording, 'id' | 'cloudUrl'>, deps: AudioSourceDeps): Promise<AudioSource> {
  if (deps.local) {
    let folder: string | null = null;
    try {
      folder = await deps.local.folder();
    } catch {
      folder = null; // no local store here: use the service
    }
    for (const path of folder ? localAudioCandidates(folder, rec.id, rec.cloudUrl) : []) {
      if (!(await deps.local.exists(path))) continue;
      try {
        const bytes = await deps.local.read(path);
        const make = deps.objectUrl ?? ((b: Blob) => URL.createObjectURL(b));
        const revoke = deps.revokeObjectUrl ?? ((u: string) => URL.revokeObjectURL(u));
        const copy = new Uint8Array(bytes.byteLength);
        copy.set(bytes);
        const url = make(new Blob([copy.buffer], { type: PLAYABLE[extensionOf(path)] }));
        return { url, local: true, release: () => revoke(url) };
      } catch (err) {
        console.warn('[CompactPlayer] Failed to read the local audio file, using the service:', err instanceof Error ? err.message : err);
        break;
      }
    }
  }
  const url = await audioDownloadAddress(deps.requester, rec);
  return { url, local: false, release: () => {} };
}
