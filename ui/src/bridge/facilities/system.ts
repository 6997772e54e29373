// The application's identity and folders, opening links and files, restart and deep links.
import { invoke } from '../index';

export type BaseDirectory =
  | 'appData'
  | 'appLocalData'
  | 'appConfig'
  | 'appCache'
  | 'temp'
  | 'download'
  | 'desktop'
  | 'document'
  | 'home';

export const getVersion = () => invoke<string>('plugin:app|version');
export const getName = () => invoke<string>('plugin:app|name');
export const getIdentifier = () => invoke<string>('plugin:app|identifier');

export const resolveDirectory = (directory: BaseDirectory, path?: string) =>
  invoke<string>('plugin:path|resolve_directory', { directory, path: path ?? null });
export const appDataDir = () => resolveDirectory('appData');
export const join = (...paths: string[]) => invoke<string>('plugin:path|join', { paths });
export const basename = (path: string) => invoke<string>('plugin:path|basename', { path });
export const dirname = (path: string) => invoke<string>('plugin:path|dirname', { path });
export const extname = (path: string) => invoke<string>('plugin:path|extname', { path });

export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });
export const openPath = (path: string) => invoke<null>('plugin:opener|open_path', { path });
export const revealItemInDir = (path: string) =>
  invoke<null>('plugin:opener|reveal_item_in_dir', { path });

export const relaunch = () => invoke<null>('plugin:process|restart');
export const getCurrentDeepLinks = () => invoke<string[] | null>('plugin:deep-link|get_current');
