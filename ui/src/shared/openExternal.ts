// Opens an address in the system browser (the framework's opener facility); in a plain browser,
// a new tab.
import { invoke, isDesktop } from '../bridge';

export async function openExternal(url: string): Promise<void> {
  if (isDesktop()) {
    await invoke('plugin:opener|open_url', { url });
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
