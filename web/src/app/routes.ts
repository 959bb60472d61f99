export type RouteId =
  | 'dashboard'
  | 'accounts'
  | 'contacts'
  | 'tags'
  | 'campaigns'
  | 'occasions'
  | 'reports'
  | 'consent'
  | 'templates'
  | 'tools'
  | 'settings';

/** Label key of every route; also the accessible name of the content region. */
export const routeLabelKeys: Readonly<Record<RouteId, string>> = {
  dashboard: 'nav.dashboard',
  accounts: 'nav.waAccounts',
  contacts: 'nav.contacts',
  tags: 'nav.tags',
  campaigns: 'nav.campaigns',
  occasions: 'nav.occasions',
  reports: 'nav.reports',
  consent: 'nav.consent',
  templates: 'nav.templates',
  tools: 'nav.tools',
  settings: 'nav.settings',
};

export const routeIds = Object.keys(routeLabelKeys) as RouteId[];
