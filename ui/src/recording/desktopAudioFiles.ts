// The audio store's file operations on the desktop: the core's file-system and path facilities.
import { isDesktop } from '../bridge';
import * as fs from '../bridge/facilities/fs';
import { appDataDir } from '../bridge/facilities/system';
import { AudioStore, type AudioFiles } from './audioStore';

export const desktopAudioFiles: AudioFiles = {
  appDataDir: () => appDataDir(),
  mkdirAll: async (path) => {
    await fs.mkdir(path, { recursive: true });
  },
  writeFile: async (path, bytes) => {
    await fs.writeFile(path, bytes);
  },
  readFile: (path) => fs.readFile(path),
  exists: (path) => fs.exists(path),
  remove: async (path) => {
    await fs.remove(path);
  },
};

let shared: AudioStore | null = null;

/** The page's audio store (refuses to work outside the desktop program). */
export function audioStore(): AudioStore {
  if (!shared) shared = new AudioStore(isDesktop() ? desktopAudioFiles : null);
  return shared;
}
