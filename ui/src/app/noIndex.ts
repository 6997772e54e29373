// Shared-recording views keep crawlers away while they are shown: the meta elements "robots" and
// "googlebot" read "noindex, nofollow" (created when absent) and get their previous state back
// when the view is left.
import { useEffect } from 'react';

const NAMES = ['robots', 'googlebot'] as const;
export const NO_INDEX = 'noindex, nofollow';

/** Applies the rule to `doc`; the returned function restores what was there before. */
export function applyNoIndex(doc: Document): () => void {
  const restores = NAMES.map((name) => {
    let meta = doc.head.querySelector<HTMLMetaElement>(`meta[name="${name}"]`);
    const created = !meta;
    const previous = meta?.getAttribute('content') ?? null;
    if (!meta) {
      meta = doc.createElement('meta');
      meta.setAttribute('name', name);
      doc.head.appendChild(meta);
    }
    meta.setAttribute('content', NO_INDEX);
    const el = meta;
    return () => {
      if (created) el.remove();
      else if (previous === null) el.removeAttribute('content');
      else el.setAttribute('content', previous);
    };
  });
  return () => restores.forEach((r) => r());
}

export function useNoIndex(): void {
  useEffect(() => applyNoIndex(document), []);
}
