// The operating-system permissions the interface asks about, kept per type with their check,
// request and settings flows. Inside the desktop application it calls the core's
// check_permission_status, request_permission and open_system_settings; in a browser every
// permission counts as granted.
import { invoke, isDesktop } from '../bridge';

export type PermissionType = 'microphone' | 'screenrecording' | 'accessibility' | 'autostart';
export type PermissionState = 'granted' | 'denied' | 'notdetermined' | 'restricted' | 'checking' | 'error';

export interface PermissionStatus {
  status: 'granted' | 'denied' | 'notdetermined' | 'restricted';
  can_request: boolean;
  requires_settings: boolean;
}

export interface PermissionRecord {
  status: PermissionState;
  requesting: boolean;
  error: string | null;
}

export interface PlatformInfo {
  name: string;
  version: string;
  display_name: string;
}

export const PERMISSION_CATALOGUE: Record<PermissionType, { displayName: string; description: string; critical: boolean; polled: boolean }> = {
  microphone: { displayName: 'Microphone', description: 'Record audio from your microphone', critical: true, polled: true },
  screenrecording: {
    displayName: 'Screen Recording',
    description: 'Capture system audio on macOS. Note: macOS shows a purple icon in the menu bar when Screen Recording is active.',
    critical: true,
    polled: false,
  },
  accessibility: {
    displayName: 'Accessibility',
    description: 'Enable global keyboard shortcuts to control recordings from anywhere.',
    critical: true,
    polled: true,
  },
  autostart: { displayName: 'Auto Start', description: 'Launch Velkin when you log in (only works in production builds)', critical: false, polled: true },
};

export const BROWSER_PLATFORM: PlatformInfo = { name: 'browser', version: '', display_name: 'Browser' };
export const POLL_INTERVAL_MS = 2000;
export const POLL_LIMIT_MS = 30000;

export function isMacOS(platform: PlatformInfo | null): boolean {
  return platform?.name === 'macos';
}

/** The permissions without which nothing can be recorded on this platform. */
export function requiredPermissions(platform: PlatformInfo | null): PermissionType[] {
  return isMacOS(platform) ? ['microphone', 'accessibility'] : ['microphone'];
}

type Statuses = Record<PermissionType, PermissionRecord>;
const TYPES: PermissionType[] = ['microphone', 'screenrecording', 'accessibility', 'autostart'];

function initial(): Statuses {
  return Object.fromEntries(TYPES.map((t) => [t, { status: 'notdetermined', requesting: false, error: null }])) as Statuses;
}

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

export class PermissionsModel {
  private statuses: Statuses = initial();
  private checkSeq: Record<PermissionType, number> = { microphone: 0, screenrecording: 0, accessibility: 0, autostart: 0 };
  private polls = new Map<PermissionType, unknown>();
  private listeners = new Set<() => void>();
  platform: PlatformInfo | null = null;
  platformLoading = true;

  constructor(private readonly timers: Timers = realTimers) {}

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  snapshot(): Statuses {
    return this.statuses;
  }

  get(type: PermissionType): PermissionRecord {
    return this.statuses[type];
  }

  private set(type: PermissionType, patch: Partial<PermissionRecord>): void {
    this.statuses = { ...this.statuses, [type]: { ...this.statuses[type], ...patch } };
    for (const l of this.listeners) l();
  }

  async loadPlatform(): Promise<PlatformInfo | null> {
    if (!isDesktop()) {
      this.platform = BROWSER_PLATFORM;
    } else {
      try {
        this.platform = await invoke<PlatformInfo>('get_platform_info');
      } catch (err) {
        console.error('Failed to load platform info:', err);
        this.platform = null;
      }
    }
    this.platformLoading = false;
    this.statuses = { ...this.statuses }; // a new snapshot, so that views re-read the platform
    for (const l of this.listeners) l();
    return this.platform;
  }

  /** Checks one permission; a newer check of the same type wins over an older one. */
  async check(type: PermissionType, quiet = false): Promise<PermissionStatus> {
    if (!isDesktop()) {
      const granted: PermissionStatus = { status: 'granted', can_request: false, requires_settings: false };
      this.set(type, { status: 'granted' });
      return granted;
    }
    const seq = ++this.checkSeq[type];
    if (!quiet) this.set(type, { status: 'checking' });
    try {
      const answer = await invoke<PermissionStatus>('check_permission_status', { permission: type });
      if (seq === this.checkSeq[type]) this.set(type, { status: answer.status, error: null });
      return answer;
    } catch (err) {
      console.error(`Failed to check ${type} permission:`, err);
      if (seq === this.checkSeq[type]) this.set(type, { status: 'error', error: errorText(err) });
      throw err;
    }
  }

  request(type: PermissionType, seenBefore?: PermissionState): Promise<void> {
    return this.ask(type, 'request_permission', `Failed to request ${type} permission:`, seenBefore);
  }

  openSettings(type: PermissionType, seenBefore?: PermissionState): Promise<void> {
    return this.ask(type, 'open_system_settings', `Failed to open settings for ${type}`, seenBefore);
  }

  /** Tells the views to look again (a page-wide flag they read has changed). */
  touch(): void {
    this.statuses = { ...this.statuses };
    for (const l of this.listeners) l();
  }

  /** Stops every poll (the page is left). */
  dispose(): void {
    for (const handle of this.polls.values()) this.timers.clearTimeout(handle);
    this.polls.clear();
  }

  private async ask(type: PermissionType, cmd: string, failure: string, seenBefore?: PermissionState): Promise<void> {
    this.set(type, { requesting: true, error: null });
    try {
      await invoke(cmd, { permission: type });
    } catch (err) {
      console.error(failure, err);
      this.set(type, { requesting: false, error: errorText(err) });
      return;
    }
    if (!PERMISSION_CATALOGUE[type].polled) {
      this.set(type, { requesting: false });
      return;
    }
    this.poll(type, seenBefore ?? this.statuses[type].status);
  }

  private poll(type: PermissionType, seenBefore: PermissionState): void {
    const previous = this.polls.get(type);
    if (previous !== undefined) this.timers.clearTimeout(previous);
    const started = this.timers.now();
    const step = () => {
      const handle = this.timers.setTimeout(async () => {
        if (this.polls.get(type) !== handle) return; // replaced by a newer poll
        let status: PermissionState | null = null;
        try {
          status = (await this.check(type, true)).status;
        } catch {
          status = null;
        }
        if (this.polls.get(type) !== handle) return;
        const done =
          status === 'granted' || (status === 'denied' && seenBefore !== 'denied') || this.timers.now() - started >= POLL_LIMIT_MS;
        if (done) {
          this.polls.delete(type);
          this.set(type, { requesting: false });
        } else {
          step();
        }
      }, POLL_INTERVAL_MS);
      this.polls.set(type, handle);
    };
    step();
  }
}
