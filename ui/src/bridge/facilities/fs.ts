// Files through the core's file-system facility (within its scope: the application data
// directory, the temporary folder, recorder drives, Downloads, and files the user picked).
import { invoke } from '../index';
import { base64ToBytes, bytesToBase64 } from './base64';

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number;
}

export const readTextFile = (path: string) => invoke<string>('plugin:fs|read_text_file', { path });
export const readFile = async (path: string) =>
  base64ToBytes(await invoke<string>('plugin:fs|read_file', { path }));
export const writeTextFile = (path: string, data: string, options: { append?: boolean } = {}) =>
  invoke<null>('plugin:fs|write_text_file', { path, data, options });
export const writeFile = (path: string, data: Uint8Array, options: { append?: boolean } = {}) =>
  invoke<null>('plugin:fs|write_file', { path, data: bytesToBase64(data), options });
export const exists = (path: string) => invoke<boolean>('plugin:fs|exists', { path });
export const mkdir = (path: string, options: { recursive?: boolean } = {}) =>
  invoke<null>('plugin:fs|mkdir', { path, options });
export const remove = (path: string, options: { recursive?: boolean } = {}) =>
  invoke<null>('plugin:fs|remove', { path, options });
export const readDir = (path: string) => invoke<DirEntry[]>('plugin:fs|read_dir', { path });
export const stat = (path: string) => invoke<FileInfo>('plugin:fs|stat', { path });
export const rename = (oldPath: string, newPath: string) =>
  invoke<null>('plugin:fs|rename', { oldPath, newPath });
export const copyFile = (fromPath: string, toPath: string) =>
  invoke<null>('plugin:fs|copy_file', { fromPath, toPath });
