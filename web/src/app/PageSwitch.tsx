import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { DashboardPage } from '../pages/dashboard/DashboardPage';
import { useApp } from './context';
import type { RouteId } from './routes';

type LazyPage = LazyExoticComponent<ComponentType>;

// Each page module is fetched on its first visit and kept afterwards.
const pages: Record<Exclude<RouteId, 'dashboard'>, LazyPage> = {
  accounts: lazy(() => import('../pages/accounts/wa-accounts-page').then((m) => ({ default: m.WaAccountsPage }))),
  contacts: lazy(() => import('../pages/contacts/contacts-page').then((m) => ({ default: m.ContactsPage }))),
  tags: lazy(() => import('../pages/tags/collections-page').then((m) => ({ default: m.CollectionsPage }))),
  campaigns: lazy(() => import('../pages/campaigns/campaigns-page').then((m) => ({ default: m.CampaignsPage }))),
  occasions: lazy(() => import('../pages/occasions/occasions-page').then((m) => ({ default: m.OccasionsPage }))),
  reports: lazy(() => import('../pages/reports/reports-page').then((m) => ({ default: m.ReportsPage }))),
  consent: lazy(() => import('../pages/consent/consent-page').then((m) => ({ default: m.ConsentPage }))),
  templates: lazy(() => import('../pages/templates/templates-page').then((m) => ({ default: m.TemplatesPage }))),
  tools: lazy(() => import('../pages/tools/tools-page').then((m) => ({ default: m.ToolsPage }))),
  settings: lazy(() => import('../pages/settings/settings-page').then((m) => ({ default: m.SettingsPage }))),
};

function PageLoading() {
  const { t } = useI18n();
  return (
    <div className="page" role="status">
      {t('common.loading')}
    </div>
  );
}

export function PageSwitch() {
  const { route, visit } = useApp();
  if (route === 'dashboard') return <DashboardPage key={visit} />;
  const Page = pages[route];
  return (
    <Suspense fallback={<PageLoading />}>
      <Page key={`${route}:${visit}`} />
    </Suspense>
  );
}
