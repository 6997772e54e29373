// The settings sub-pages below /app/settings: their paths, navigation labels and pages, and the
// navigation built from them ("Team" only for users who may see a team; Word Dictionary and
// Speaker Management under Summary, API Keys and Webhooks under Developers).
import type { ReactNode } from 'react';
import { ConnectionsPage } from '../../app/ConnectionsPage';
import { ApiKeysPage } from './ApiKeysPage';
import { DevelopersPage } from './DevelopersPage';
import { LanguagePage } from './LanguagePage';
import { OrganizationPage } from './OrganizationPage';
import { SpeakersPage } from './SpeakersPage';
import { SummaryPage } from './SummaryPage';
import { SupportPage } from './SupportPage';
import { TrashPage } from './TrashPage';
import { WebhooksPage } from './WebhooksPage';
import { WordDictionaryPage } from './WordDictionaryPage';

export interface SettingsPageEntry {
  path: string;
  label: string;
  /** The entry it is listed under in the navigation. */
  parent?: string;
  element: ReactNode;
}

export const TEAM_PATH = 'organization';

export const SETTINGS_PAGES: SettingsPageEntry[] = [
  { path: TEAM_PATH, label: 'Team', element: <OrganizationPage /> },
  { path: 'summary', label: 'Summary', element: <SummaryPage /> },
  { path: 'summary/word-dictionary', label: 'Word Dictionary', parent: 'summary', element: <WordDictionaryPage /> },
  { path: 'speakers', label: 'Speaker Management', parent: 'summary', element: <SpeakersPage /> },
  { path: 'language', label: 'Language', element: <LanguagePage /> },
  { path: 'trash', label: 'Storage Management', element: <TrashPage /> },
  { path: 'integrations', label: 'Connections', element: <ConnectionsPage /> },
  { path: 'support', label: 'Support', element: <SupportPage /> },
  { path: 'developers', label: 'Developers', element: <DevelopersPage /> },
  { path: 'api-keys', label: 'API Keys', parent: 'developers', element: <ApiKeysPage /> },
  { path: 'webhooks', label: 'Webhooks', parent: 'developers', element: <WebhooksPage /> },
];

export interface NavItem {
  path: string;
  label: string;
  children: NavItem[];
}

/** The settings navigation: "General" first, then the pages in order, children under parents. */
export function settingsNavigation(showTeam: boolean): NavItem[] {
  const top = SETTINGS_PAGES.filter((p) => !p.parent && (showTeam || p.path !== TEAM_PATH));
  return [
    { path: '', label: 'General', children: [] },
    ...top.map((p) => ({
      path: p.path,
      label: p.label,
      children: SETTINGS_PAGES.filter((c) => c.parent === p.path).map((c) => ({ path: c.path, label: c.label, children: [] })),
    })),
  ];
}
