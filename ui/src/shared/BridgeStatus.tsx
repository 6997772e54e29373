// A small panel showing whether this page reaches the core, used by the pages until their
// real content arrives.
import { useEffect, useState } from 'react';
import { errorText, getBridge, invoke } from '../bridge';

export function BridgeStatus({ windowName }: { windowName: string }) {
  const bridge = getBridge();
  const [platform, setPlatform] = useState<string>('…');

  useEffect(() => {
    if (!bridge.isDesktop()) {
      setPlatform('not in the desktop application');
      return;
    }
    invoke<unknown>('get_platform_info')
      .then((info) => setPlatform(JSON.stringify(info)))
      .catch((err) => setPlatform(errorText(err)));
  }, [bridge]);

  return (
    <section data-testid="bridge-status" style={{ fontFamily: 'system-ui, sans-serif', padding: 24 }}>
      <h1 style={{ fontSize: 20, margin: 0 }}>Velkin — {windowName}</h1>
      <p>
        Bridge: <strong data-testid="transport">{bridge.transportKind ?? 'none'}</strong>
      </p>
      <p>
        Platform: <code data-testid="platform">{platform}</code>
      </p>
    </section>
  );
}
