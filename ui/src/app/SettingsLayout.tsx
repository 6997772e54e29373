// The settings pages with their navigation. "Team" is listed only for users who belong to an
// organisation; Word Dictionary and Speaker Management sit under Summary, API Keys and Webhooks
// under Developers.
import { useEffect, useState } from 'react';
import { NavLink, Outlet } from 'react-router-dom';
import { useAuth } from '../auth/AuthContext';
import { api } from '../network/service';
import { currentOrganization } from '../organization/currentOrganization';

type NavItem = { path: string; label: string; children?: NavItem[] };

export function settingsNavigation(hasOrganization: boolean): NavItem[] {
  return [
    { path: '', label: 'General' },
    ...(hasOrganization ? [{ path: 'organization', label: 'Team' }] : []),
    {
      path: 'summary',
      label: 'Summary',
      children: [
        { path: 'summary/word-dictionary', label: 'Word Dictionary' },
        { path: 'speakers', label: 'Speaker Management' },
      ],
    },
    { path: 'language', label: 'Language' },
    { path: 'trash', label: 'Storage Management' },
    { path: 'integrations', label: 'Connections' },
    { path: 'support', label: 'Support' },
    {
      path: 'developers',
      label: 'Developers',
      children: [
        { path: 'api-keys', label: 'API Keys' },
        { path: 'webhooks', label: 'Webhooks' },
      ],
    },
  ];
}

export function SettingsLayout({ loadOrganization }: { loadOrganization?: () => Promise<unknown | null> }) {
  const uid = useAuth().user?.uid ?? null;
  const [hasOrganization, setHasOrganization] = useState(false);
  useEffect(() => {
    if (!uid) return;
    let live = true;
    const load = loadOrganization ?? (() => currentOrganization(api(), window.localStorage));
    void load().then((org) => live && setHasOrganization(org !== null && org !== undefined));
    return () => {
      live = false;
    };
  }, [uid, loadOrganization]);

  const link = (item: NavItem) => (
    <NavLink key={item.path} to={item.path ? `/app/settings/${item.path}` : '/app/settings'} end>
      {item.label}
    </NavLink>
  );
  return (
    <div className="settings">
      <nav className="settings-nav" aria-label="Settings">
        {settingsNavigation(hasOrganization).map((item) => (
          <div key={item.path} className="stack">
            {link(item)}
            {item.children && <div className="settings-sub">{item.children.map(link)}</div>}
          </div>
        ))}
      </nav>
      <div className="settings-page">
        <Outlet />
      </div>
    </div>
  );
}
