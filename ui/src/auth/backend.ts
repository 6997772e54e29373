// The sign-in provider as the interface uses it; the real one is the provider's SDK
// (firebaseBackend.ts), tests use a scripted one.

export interface ProviderUser {
  uid: string;
  email: string | null;
  displayName: string | null;
  photoURL: string | null;
  /** ids of the linked sign-in providers, first linked first ("apple.com", "google.com", ...) */
  providerIds: string[];
}

export interface SignInBackend {
  onUserChanged(cb: (user: ProviderUser | null) => void): () => void;
  currentUser(): ProviderUser | null;
  signInWithCustomToken(token: string): Promise<void>;
  signOut(): Promise<void>;
  getIdToken(forceRefresh: boolean): Promise<string>;
}

export interface AppUser {
  uid: string;
  email: string | null;
  displayName: string | null;
  photoURL: string | null;
  imageUrl: string | null;
  profileImageUrl: string | null;
  provider: 'apple' | 'google';
}

export function toAppUser(u: ProviderUser): AppUser {
  return {
    uid: u.uid,
    email: u.email,
    displayName: u.displayName,
    photoURL: u.photoURL,
    imageUrl: u.photoURL,
    profileImageUrl: u.photoURL,
    provider: u.providerIds[0] === 'apple.com' ? 'apple' : 'google',
  };
}
