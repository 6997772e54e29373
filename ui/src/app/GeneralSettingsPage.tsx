// Settings overview "General". Demonstration mode is listed only for the designated account and
// only while its feature flag is on.
import { demoMode, useDemoMode } from '../demo/shared';
import { toast } from '../toasts/toastStore';

export function GeneralSettingsPage() {
  const demo = useDemoMode();
  const toggle = (on: boolean) => {
    if (demoMode().setEnabled(on)) toast.info(on ? 'Demo mode is on' : 'Demo mode is off');
  };
  return (
    <div className="stack" data-testid="general-settings">
      <h1>General</h1>
      {demo.offered && (
        <label className="card" data-testid="demo-mode-row">
          <div className="grow">
            <strong>Demo mode</strong>
            <div className="muted">Show sample recordings and tasks instead of your own. Changes are not saved.</div>
          </div>
          <input type="checkbox" role="switch" aria-label="Demo mode" checked={demo.active} onChange={(e) => toggle(e.target.checked)} />
        </label>
      )}
    </div>
  );
}
