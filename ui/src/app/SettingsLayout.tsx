// The settings pages with their navigation (see settingsNavigation for what is listed where).
import { NavLink, Outlet } from 'react-router-dom';
import { settingsNavigation, type NavItem } from '../settings/pages/settingsPages';
import { useTeamAccess, type OrganizationLoader } from '../settings/pages/teamAccess';

export function SettingsLayout({ loadOrganization }: { loadOrganization?: OrganizationLoader }) {
  const { access } = useTeamAccess(loadOrganization);
  const link = (item: NavItem) => (
    <NavLink key={item.path} to={item.path ? `/app/settings/${item.path}` : '/app/settings'} end>
      {item.label}
    </NavLink>
  );
  return (
    <div className="settings">
      <nav className="settings-nav" aria-label="Settings">
        {settingsNavigation(access === 'allowed').map((item) => (
          <div key={item.path} className="stack">
            {link(item)}
            {item.children.length > 0 && <div className="settings-sub">{item.children.map(link)}</div>}
          </div>
        ))}
      </nav>
      <div className="settings-page">
        <Outlet />
      </div>
    </div>
  );
}
