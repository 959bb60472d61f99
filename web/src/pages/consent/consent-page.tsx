import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';


export function ConsentPage() {

  const load = useCallback(() => AppClient.getConsentDashboard(1, 50, false), []);
  return (
    <PageFrame
      className="consent-page"
      titleKey="consent.title"
      subtitleKey="consent.subtitle"
      emptyKey="consent.noHistory"
      emptyDetailKey="consent.historyHelp"
      load={load}
    />
  );
}
