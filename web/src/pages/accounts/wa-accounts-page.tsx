import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';
import { useApp } from '../../app/context';

export function WaAccountsPage() {
  const { snapshot } = useApp();
  const load = useCallback(() => AppClient.listAccountSendingHealth().then(() => snapshot.accounts), [snapshot]);
  return (
    <PageFrame
      className="accounts-page"
      titleKey="nav.waAccounts"
      subtitleKey="accounts.intro"
      emptyKey="accounts.empty"
      emptyDetailKey="accounts.emptyDetail"
      load={load}
    />
  );
}
