// @vitest-environment jsdom
// The support page in the desktop program (scripted core): links go to the opener, the debug
// information comes from the core and goes to the clipboard, and failures say what went wrong.
import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../bridge';
import { installFakeBridge } from '../../bridge/fake';
import { toasts } from '../../toasts/toastStore';
import { SupportPage } from './SupportPage';
import { alerts, button, click, render, unmount } from './testService';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  unmount();
  setBridge(null);
  for (const t of toasts.list()) toasts.dismiss(t.id);
});

const LINKS = { 'Help center': 'https://help.example.com', 'Email support': 'mailto:support@example.com' };

describe('support page on the desktop', () => {
  it('opens each link through the opener and copies the debug information', async () => {
    const fake = installFakeBridge();
    fake.on('plugin:opener|open_url', () => null);
    fake.on('plugin:clipboard-manager|write_text', () => null);
    fake.on('get_debug_info', () => ({ is_development: false, platform: 'linux 6.1', version: '0.3.63', db_path: '/data/velkin.db' }));
    const host = await render(<SupportPage links={LINKS} />);
    await click(button(host, 'Open', host.querySelectorAll('li')[1]));
    await click(button(host, 'Copy debug info'));
    const copied = fake.calls.find((c) => c.cmd === 'plugin:clipboard-manager|write_text')?.args.text as string;
    expect(fake.calls.find((c) => c.cmd === 'plugin:opener|open_url')?.args).toEqual({ url: 'mailto:support@example.com' });
    expect(copied.split('\n').slice(0, 4)).toEqual(['is_development: false', 'platform: linux 6.1', 'version: 0.3.63', 'db_path: /data/velkin.db']);
    expect(host.querySelector('[data-testid="debug-info"]')?.textContent).toBe(copied);
    expect(toasts.list().map((t) => t.message)).toContain('Debug info copied');
  });

  it('says when the core cannot answer or the link cannot be opened', async () => {
    const fake = installFakeBridge();
    fake.on('plugin:opener|open_url', () => {
      throw new Error('Scoped shell IO error');
    });
    const host = await render(<SupportPage links={LINKS} />);
    await click(button(host, 'Open', host.querySelectorAll('li')[0]));
    expect(alerts(host)).toEqual(['Could not open https://help.example.com: Scoped shell IO error']);
    await click(button(host, 'Copy debug info'));
    expect(alerts(host)).toEqual(['Could not read the debug info: Command get_debug_info not found']);
  });

  it('without configured links says so; outside the desktop there is no debug action', async () => {
    const host = await render(<SupportPage links={{}} />);
    expect(host.textContent).toContain('No help addresses are set up');
    expect([...host.querySelectorAll('button')].map((b) => b.textContent)).toEqual([]);
  });
});
