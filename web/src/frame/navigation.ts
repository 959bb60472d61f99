import {
  BriefcaseBusiness,
  CalendarHeart,
  ChartColumn,
  CircleGauge,
  ContactRound,
  DatabaseBackup,
  FileText,
  Megaphone,
  MessageCircle,
  Settings,
  ShieldCheck,
  Tag,
  type LucideIcon,
} from 'lucide-react';
import type { RouteId } from '../app/routes';

export interface NavItem {
  route: RouteId;
  labelKey: string;
  icon: LucideIcon;
}

export interface NavGroup {
  headingKey?: string;
  separated?: boolean;
  items: NavItem[];
}

export const navGroups: NavGroup[] = [
  { items: [{ route: 'dashboard', labelKey: 'nav.dashboard', icon: CircleGauge }] },
  {
    headingKey: 'nav.crm',
    items: [
      { route: 'accounts', labelKey: 'nav.waAccounts', icon: MessageCircle },
      { route: 'contacts', labelKey: 'nav.contacts', icon: ContactRound },
      { route: 'tags', labelKey: 'nav.tags', icon: Tag },
    ],
  },
  {
    headingKey: 'nav.marketing',
    items: [
      { route: 'campaigns', labelKey: 'nav.campaigns', icon: Megaphone },
      { route: 'occasions', labelKey: 'nav.occasions', icon: CalendarHeart },
      { route: 'reports', labelKey: 'nav.reports', icon: ChartColumn },
      { route: 'consent', labelKey: 'nav.consent', icon: ShieldCheck },
      { route: 'templates', labelKey: 'nav.templates', icon: FileText },
    ],
  },
  {
    separated: true,
    items: [
      { route: 'tools', labelKey: 'nav.tools', icon: DatabaseBackup },
      { route: 'settings', labelKey: 'nav.settings', icon: Settings },
    ],
  },
];

export const compactNavItems: NavItem[] = [
  { route: 'dashboard', labelKey: 'nav.dashboard', icon: CircleGauge },
  { route: 'contacts', labelKey: 'nav.contacts', icon: ContactRound },
  { route: 'campaigns', labelKey: 'nav.campaigns', icon: Megaphone },
  { route: 'tags', labelKey: 'nav.tags', icon: Tag },
  { route: 'settings', labelKey: 'common.more', icon: BriefcaseBusiness },
];

const connectionStateKeys: Record<string, string> = {
  not_configured: 'accounts.stateNotConfigured',
  awaiting_authentication: 'accounts.stateAwaitingAuthentication',
  connected: 'accounts.stateConnected',
  disconnected: 'accounts.stateDisconnected',
  connecting: 'accounts.stateConnecting',
  reconnecting: 'accounts.stateReconnecting',
  expired: 'accounts.stateExpired',
  error: 'accounts.stateError',
};

export function connectionStateKey(state: string): string {
  return connectionStateKeys[state] ?? 'accounts.stateError';
}
