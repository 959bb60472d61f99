import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';
import { useApp } from '../../app/context';

export function CampaignsPage() {
  const { snapshot } = useApp();
  const load = useCallback(() => AppClient.listCampaigns(1, 25, snapshot.account.id ?? undefined), [snapshot]);
  return (
    <PageFrame
      className="campaigns-page"
      titleKey="campaigns.title"
      subtitleKey="campaigns.subtitle"
      emptyKey="campaigns.empty"
      emptyDetailKey="campaigns.emptyDetail"
      load={load}
    />
  );
}
