// The sign-in provider's official SDK, configured from the settings. With an emulator address
// set (local runs and tests), the SDK talks to the local stand-in through its emulator hook.
import { initializeApp, type FirebaseApp } from 'firebase/app';
import {
  connectAuthEmulator,
  getAuth,
  onAuthStateChanged,
  signInWithCustomToken,
  signOut,
  type Auth,
  type User,
} from 'firebase/auth';
import type { SignInProviderConfig } from '../settings/settings';
import type { ProviderUser, SignInBackend } from './backend';

function toProviderUser(u: User): ProviderUser {
  return {
    uid: u.uid,
    email: u.email,
    displayName: u.displayName,
    photoURL: u.photoURL,
    providerIds: u.providerData.map((p) => p.providerId),
  };
}

export const SIGN_IN_NOT_CONFIGURED = 'Sign-in is not configured';

export function createFirebaseBackend(config: SignInProviderConfig): SignInBackend {
  if (!config.apiKey || !config.projectId) throw new Error(SIGN_IN_NOT_CONFIGURED);
  const app: FirebaseApp = initializeApp({
    apiKey: config.apiKey,
    authDomain: config.authDomain || undefined,
    projectId: config.projectId,
    storageBucket: config.storageBucket || undefined,
    messagingSenderId: config.messagingSenderId || undefined,
    appId: config.appId || undefined,
    measurementId: config.measurementId || undefined,
  });
  const auth: Auth = getAuth(app);
  if (config.emulatorUrl) connectAuthEmulator(auth, config.emulatorUrl, { disableWarnings: true });
  return {
    onUserChanged: (cb) => onAuthStateChanged(auth, (u) => cb(u ? toProviderUser(u) : null)),
    currentUser: () => (auth.currentUser ? toProviderUser(auth.currentUser) : null),
    signInWithCustomToken: async (token) => {
      await signInWithCustomToken(auth, token);
    },
    signOut: () => signOut(auth),
    getIdToken: async (force) => {
      const u = auth.currentUser;
      if (!u) throw new Error('No signed-in user');
      return u.getIdToken(force);
    },
  };
}
