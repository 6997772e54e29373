// Toasts of the main page: success, info and warning stay 4000 ms, errors 6000 ms, a loading
// toast until it is dismissed or replaced. At most five are shown, the newest ones: an older toast
// stays in the store (its timer keeps running) and shows again once newer ones are gone.

export type ToastKind = 'success' | 'info' | 'warning' | 'error' | 'loading';

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
  /** ms; null stays until dismissed */
  duration: number | null;
}

export const MAX_TOASTS = 5;

export function defaultDuration(kind: ToastKind): number | null {
  switch (kind) {
    case 'error':
      return 6000;
    case 'loading':
      return null;
    default:
      return 4000;
  }
}

type Listener = (toasts: readonly Toast[]) => void;

export class ToastStore {
  private toasts: Toast[] = [];
  private shownToasts: readonly Toast[] = [];
  private nextId = 1;
  private readonly timers = new Map<number, ReturnType<typeof setTimeout>>();
  private readonly listeners = new Set<Listener>();

  /** Every toast still alive, oldest first. */
  list(): readonly Toast[] {
    return this.toasts;
  }

  /** The toasts on screen: the newest five, oldest first (the same array until something changes). */
  shown(): readonly Toast[] {
    return this.shownToasts;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Shows a toast; `replace` swaps out an earlier toast (a loading toast becoming its result). */
  show(kind: ToastKind, message: string, options: { duration?: number | null; replace?: number } = {}): number {
    if (options.replace !== undefined) this.dismiss(options.replace, false);
    const duration = options.duration === undefined ? defaultDuration(kind) : options.duration;
    const toast: Toast = { id: this.nextId++, kind, message, duration };
    this.toasts = [...this.toasts, toast];
    if (duration !== null) this.timers.set(toast.id, setTimeout(() => this.dismiss(toast.id), duration));
    this.notify();
    return toast.id;
  }

  dismiss(id: number, notify = true): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(id);
    const before = this.toasts.length;
    this.toasts = this.toasts.filter((t) => t.id !== id);
    if (notify && this.toasts.length !== before) this.notify();
  }

  private notify(): void {
    this.shownToasts = this.toasts.slice(-MAX_TOASTS);
    for (const l of this.listeners) l(this.toasts);
  }
}

/** The page's toasts. */
export const toasts = new ToastStore();

export const toast = {
  success: (m: string, o?: { duration?: number | null; replace?: number }) => toasts.show('success', m, o),
  info: (m: string, o?: { duration?: number | null; replace?: number }) => toasts.show('info', m, o),
  warning: (m: string, o?: { duration?: number | null; replace?: number }) => toasts.show('warning', m, o),
  error: (m: string, o?: { duration?: number | null; replace?: number }) => toasts.show('error', m, o),
  loading: (m: string, o?: { duration?: number | null; replace?: number }) => toasts.show('loading', m, o),
  dismiss: (id: number) => toasts.dismiss(id),
};
