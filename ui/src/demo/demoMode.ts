// Demonstration mode: offered on the settings page only to one designated account (a setting)
// and only while the analytics service's feature flag allows it. While it is on, the service
// client answers from sample data. It counts as on only while it is offered, so another user,
// or the flag switched off, ends it without touching the stored choice.

export const DEMO_MODE_FLAG = 'desktop-demo-mode';
export const DEMO_MODE_KEY = 'velkin-demo-mode';

/** Whether the signed-in user is the designated account (compared without case). */
export function isDemoAccount(email: string | null | undefined, designated: string): boolean {
  const d = designated.trim().toLowerCase();
  return d !== '' && typeof email === 'string' && email.trim().toLowerCase() === d;
}

export interface DemoModeDeps {
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  designated: string;
  flagOn(): boolean;
}

export class DemoMode {
  private email: string | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: DemoModeDeps) {}

  /** The signed-in user's address (null when nobody is signed in). */
  setUserEmail(email: string | null): void {
    if (email === this.email) return;
    this.email = email;
    this.notify();
  }

  offered(): boolean {
    return isDemoAccount(this.email, this.deps.designated) && this.deps.flagOn();
  }

  active(): boolean {
    return this.offered() && this.deps.storage.getItem(DEMO_MODE_KEY) === 'true';
  }

  /** Switches it on or off; refused (false) while it is not offered. */
  setEnabled(on: boolean): boolean {
    if (!this.offered()) return false;
    if (on) this.deps.storage.setItem(DEMO_MODE_KEY, 'true');
    else this.deps.storage.removeItem(DEMO_MODE_KEY);
    this.notify();
    return true;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  notify(): void {
    for (const l of [...this.listeners]) l();
  }
}
