// Inside the desktop program: Ctrl/Cmd + A selects the text of the focused field, and copy, cut
// and paste in a field keep their default behaviour without reaching the page's own key handlers.

function isEditable(target: EventTarget | null): target is HTMLElement {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

export function installEditingKeys(win: Window = window): () => void {
  const handler = (e: KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey) || !isEditable(e.target)) return;
    const key = e.key.toLowerCase();
    if (key === 'a') {
      const el = e.target as HTMLElement;
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) el.select();
      else {
        const range = document.createRange();
        range.selectNodeContents(el);
        const sel = win.getSelection();
        sel?.removeAllRanges();
        sel?.addRange(range);
      }
      e.preventDefault();
      e.stopImmediatePropagation();
    } else if (key === 'c' || key === 'x' || key === 'v') {
      e.stopImmediatePropagation();
    }
  };
  win.addEventListener('keydown', handler, true);
  return () => win.removeEventListener('keydown', handler, true);
}
