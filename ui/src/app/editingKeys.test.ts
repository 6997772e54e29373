// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installEditingKeys } from './editingKeys';

describe('editing keys inside the desktop program', () => {
  let stop: () => void = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = '';
  });

  function setup() {
    document.body.innerHTML = '<input id="f" value="hello world"><div id="d">x</div>';
    const pageHandler = vi.fn();
    window.addEventListener('keydown', pageHandler);
    stop = installEditingKeys(window);
    return { input: document.getElementById('f') as HTMLInputElement, div: document.getElementById('d')!, pageHandler, done: () => window.removeEventListener('keydown', pageHandler) };
  }

  const press = (target: Element, key: string, mods: KeyboardEventInit = { ctrlKey: true }) => {
    const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
    target.dispatchEvent(e);
    return e;
  };

  it.each([
    ['a', true, false],
    ['c', false, false],
    ['x', false, false],
    ['v', false, false],
    ['z', false, true],
  ])('Ctrl+%s in a field: default prevented %s, page handlers reached %s', (key, prevented, reached) => {
    const t = setup();
    const e = press(t.input, key);
    expect(e.defaultPrevented).toBe(prevented);
    expect(t.pageHandler).toHaveBeenCalledTimes(reached ? 1 : 0);
    t.done();
  });

  it('selects all of the field on Ctrl/Cmd+A; outside a field nothing is caught', () => {
    const t = setup();
    press(t.input, 'a', { metaKey: true });
    expect([t.input.selectionStart, t.input.selectionEnd]).toEqual([0, 11]);
    const e = press(t.div, 'a');
    expect(e.defaultPrevented).toBe(false);
    expect(t.pageHandler).toHaveBeenCalledTimes(1);
    t.done();
  });
});
