// Exposes the bridge functions on `window.__velkinDebug` so a developer console or a browser test
// can call the core the same way the page does. It adds no reach: every script of this origin
// can already import the bridge.
import { emit, emitTo, invoke, isDesktop, listen, once } from '../bridge';
import type { AudioStore } from '../recording/audioStore';
import { audioStore } from '../recording/desktopAudioFiles';

declare global {
  interface Window {
    __velkinDebug?: {
      invoke: typeof invoke;
      listen: typeof listen;
      once: typeof once;
      emit: typeof emit;
      emitTo: typeof emitTo;
      isDesktop: typeof isDesktop;
      /** The page's store of recorded audio files (local_recordings). */
      audioStore: () => AudioStore;
    };
  }
}

export function installDebugHandle(): void {
  window.__velkinDebug = { invoke, listen, once, emit, emitTo, isDesktop, audioStore };
}
