// File and message dialogs and the clipboard (windowed program only). A file chosen in a
// dialog may then be read and written through the file-system facility.
import { invoke } from '../index';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export const open = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>('plugin:dialog|open', { options });
export const save = (options: Omit<OpenDialogOptions, 'multiple' | 'directory'> = {}) =>
  invoke<string | null>('plugin:dialog|save', { options });

type MessageKind = 'info' | 'warning' | 'error';
export const message = (text: string, title?: string, kind: MessageKind = 'info') =>
  invoke<null>('plugin:dialog|message', { message: text, title, kind });
export const ask = (text: string, title?: string) =>
  invoke<boolean>('plugin:dialog|ask', { message: text, title });
export const confirm = (text: string, title?: string) =>
  invoke<boolean>('plugin:dialog|confirm', { message: text, title });

export const readClipboardText = () => invoke<string>('plugin:clipboard-manager|read_text');
export const writeClipboardText = (text: string) =>
  invoke<null>('plugin:clipboard-manager|write_text', { text });

export const enableAutostart = () => invoke<null>('plugin:autostart|enable');
export const disableAutostart = () => invoke<null>('plugin:autostart|disable');
export const isAutostartEnabled = () => invoke<boolean>('plugin:autostart|is_enabled');
