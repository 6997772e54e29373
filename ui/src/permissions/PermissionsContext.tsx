import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { PermissionsModel } from './permissions';

const Ctx = createContext<PermissionsModel | null>(null);

/** Keeps the permission records of the main page; polls stop when the page is left. */
export function PermissionsProvider({ children, model }: { children: ReactNode; model?: PermissionsModel }) {
  const m = useMemo(() => model ?? new PermissionsModel(), [model]);
  useEffect(() => {
    void m.loadPlatform();
    return () => m.dispose();
  }, [m]);
  return <Ctx.Provider value={m}>{children}</Ctx.Provider>;
}

export function usePermissionsModel(): PermissionsModel {
  const m = useContext(Ctx);
  if (!m) throw new Error('usePermissionsModel outside PermissionsProvider');
  return m;
}

export function usePermissions() {
  const m = usePermissionsModel();
  const statuses = useSyncExternalStore(
    (cb) => m.subscribe(cb),
    () => m.snapshot(),
  );
  // platform fields change together with a notification; read them on each render
  return { model: m, statuses, platform: m.platform, platformLoading: m.platformLoading };
}
