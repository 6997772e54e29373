// Puts text on the clipboard: through the program's clipboard facility on the desktop, else the
// web view's own clipboard. Rejects when neither is available.
import { isDesktop } from '../../bridge';
import { writeClipboardText } from '../../bridge/facilities/dialog';

export async function copyText(text: string): Promise<void> {
  if (isDesktop()) {
    try {
      await writeClipboardText(text);
      return;
    } catch {
      // The headless program has no clipboard facility: try the web view's.
    }
  }
  if (typeof navigator === 'undefined' || !navigator.clipboard) throw new Error('No clipboard available');
  await navigator.clipboard.writeText(text);
}
