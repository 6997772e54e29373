import { useSyncExternalStore } from 'react';
import { toasts, type Toast } from './toastStore';

const containerStyle: React.CSSProperties = {
  position: 'fixed',
  right: 24,
  bottom: 24,
  display: 'flex',
  flexDirection: 'column',
  gap: 8,
  zIndex: 1000,
};

const toastStyle: React.CSSProperties = {
  background: '#1a1a1a',
  color: '#fff',
  borderRadius: 16,
  padding: '16px 20px',
  fontSize: 14,
  fontWeight: 500,
  width: 360,
  maxWidth: '90vw',
  boxSizing: 'border-box',
};

const marks: Record<Toast['kind'], string> = { success: '✓', info: 'i', warning: '!', error: '×', loading: '…' };

export function Toaster() {
  const list = useSyncExternalStore(
    (cb) => toasts.subscribe(cb),
    () => toasts.shown(),
  );
  return (
    <div style={containerStyle} aria-live="polite">
      {list.map((t) => (
        <div key={t.id} role="status" data-testid={`toast-${t.kind}`} style={toastStyle} onClick={() => toasts.dismiss(t.id)}>
          <span aria-hidden style={{ marginRight: 8, opacity: 0.7 }}>
            {marks[t.kind]}
          </span>
          {t.message}
        </div>
      ))}
    </div>
  );
}
