import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';
import { useApp } from '../../app/context';

export function ReportsPage() {
  const { snapshot } = useApp();
  const load = useCallback(() => AppClient.listCampaignReports(1, 25, snapshot.account.id ?? undefined), [snapshot]);
  return (
    <PageFrame
      className="reports-page"
      titleKey="reports.title"
      subtitleKey="reports.subtitle"
      emptyKey="reports.empty"
      emptyDetailKey="reports.emptyHelp"
      load={load}
    />
  );
}
