// Audio files of finished recordings under <application data>/local_recordings, named
// <recordingId>.<extension>. The file operations are the desktop framework's file-system facility,
// reached through the small `AudioFiles` interface; outside the desktop application the store
// refuses to work.
import { extensionForMediaType } from './mediaTypes';

export const NOT_DESKTOP_TEXT = 'Audio storage is only available in desktop mode';

export interface AudioFiles {
  appDataDir(): Promise<string>;
  mkdirAll(path: string): Promise<void>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  readFile(path: string): Promise<Uint8Array>;
  exists(path: string): Promise<boolean>;
  remove(path: string): Promise<void>;
}


export class AudioStore {
  constructor(private readonly files: AudioFiles | null) {}

  private need(): AudioFiles {
    if (!this.files) throw new Error(NOT_DESKTOP_TEXT);
    return this.files;
  }

  async folder(): Promise<string> {
    const base = (await this.need().appDataDir()).replace(/\/+$/, '');
    return `${base}/local_recordings`;
  }

  async save(recordingId: string, bytes: Uint8Array, mediaType: string): Promise<{ path: string; size: number }> {
    const files = this.need();
    // The id becomes a file name: nothing that could leave the folder.
    if (!recordingId || recordingId === '.' || recordingId === '..' || /[/\\\0]/.test(recordingId)) {
      throw new Error(`Invalid recording id: ${recordingId}`);
    }
    const folder = await this.folder();
    await files.mkdirAll(folder);
    const path = `${folder}/${recordingId}.${extensionForMediaType(mediaType)}`;
    await files.writeFile(path, bytes);
    console.log(`Saved recording ${recordingId} to ${path} (${bytes.byteLength} bytes)`);
    return { path, size: bytes.byteLength };
  }

  async read(path: string): Promise<Uint8Array> {
    return this.need().readFile(path);
  }

  async exists(path: string): Promise<boolean> {
    if (!this.files) return false;
    try {
      return await this.files.exists(path);
    } catch {
      return false;
    }
  }

  async delete(path: string): Promise<void> {
    const files = this.need();
    if (!(await files.exists(path))) {
      console.log(`File already deleted or not found: ${path}`);
      return;
    }
    try {
      await files.remove(path);
      console.log(`Deleted file: ${path}`);
    } catch (err) {
      console.error(`Failed to delete file ${path}:`, err);
      throw err;
    }
  }
}

/** A new id: a random version-4 UUID from the platform's cryptographic generator. */
export function newId(): string {
  return crypto.randomUUID();
}
