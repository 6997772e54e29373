// The one module every page uses to reach the native core.
import { BridgeClient, Channel, EventHandler, UnlistenFn, getBridge, setBridge, NO_BRIDGE_ERROR } from './client';

export { BridgeClient, Channel, getBridge, setBridge, NO_BRIDGE_ERROR };
export type { BridgeEvent, EventHandler, UnlistenFn } from './client';
export type { JsonValue } from './protocol';

/** Runs a core command; resolves with its JSON value or rejects with its plain error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return getBridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): UnlistenFn {
  return getBridge().listen<T>(event, handler);
}

export function once<T = unknown>(event: string, handler: EventHandler<T>): UnlistenFn {
  return getBridge().once<T>(event, handler);
}

export function unlisten(event: string, handler: EventHandler<any>): void {
  getBridge().unlisten(event, handler);
}

/** Sends an event to every window (this one included). */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return getBridge().emit(event, payload);
}

/** Sends an event to the window with this label. */
export function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  return getBridge().emitTo(label, event, payload);
}

/** True inside the desktop application (a web view, or a page of `velkin --headless`). */
export function isDesktop(): boolean {
  return getBridge().isDesktop();
}

/** Text of a failed invoke, whatever shape the rejection took. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}
