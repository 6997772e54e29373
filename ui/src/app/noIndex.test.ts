// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { NO_INDEX, applyNoIndex } from './noIndex';

const metas = () =>
  Object.fromEntries([...document.head.querySelectorAll('meta[name]')].map((m) => [m.getAttribute('name'), m.getAttribute('content')]));

afterEach(() => {
  document.head.innerHTML = '';
});

describe('shared views keep crawlers away', () => {
  it.each([
    ['no meta elements', '', {}],
    ['an indexing rule', '<meta name="robots" content="index, follow">', { robots: 'index, follow' }],
    ['both present', '<meta name="robots" content="all"><meta name="googlebot" content="noarchive">', { robots: 'all', googlebot: 'noarchive' }],
    ['one without content', '<meta name="googlebot">', { googlebot: null }],
  ])('with %s: noindex while shown, the previous state after', (_what, head, before) => {
    document.head.innerHTML = `<meta name="viewport" content="width=device-width">${head}`;
    const restore = applyNoIndex(document);
    expect(metas()).toEqual({ viewport: 'width=device-width', robots: NO_INDEX, googlebot: NO_INDEX });
    restore();
    expect(metas()).toEqual({ viewport: 'width=device-width', ...before });
  });
});
