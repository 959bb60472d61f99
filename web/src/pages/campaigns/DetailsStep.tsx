import { useApp } from '../../app/context';
import { useI18n } from '../../i18n/I18nProvider';
import { StatusPill } from '../../shared/StatusPill';

const stateKeys: Record<string, string> = {
  connected: 'accounts.stateConnected',
  disconnected: 'accounts.stateDisconnected',
  connecting: 'accounts.stateConnecting',
};

export function DetailsStep({
  name, accountId, onName, onAccount,
}: {
  name: string;
  accountId: string;
  onName: (name: string) => void;
  onAccount: (accountId: string) => void;
}) {
  const { t } = useI18n();
  const { snapshot } = useApp();
  const account = snapshot.accounts.find((item) => item.id === accountId);
  const state = account?.connectionState ?? '';
  return (
    <div className="wizard-narrow">
      <h2>{t('campaigns.details')}</h2>
      <p className="muted">{t('campaigns.detailsHelp')}</p>
      <label className="field">
        {t('campaigns.name')}
        <input name="campaign-name" maxLength={120} value={name} onChange={(event) => onName(event.target.value)} />
      </label>
      <label className="field">
        {t('campaigns.account')}
        <select name="campaign-account" value={accountId} onChange={(event) => onAccount(event.target.value)}>
          <option value="">{t('campaigns.noAccount')}</option>
          {snapshot.accounts.map((item) => (
            <option key={item.id} value={item.id}>
              {item.displayName}
            </option>
          ))}
        </select>
      </label>
      <div className="account-ready-row">
        <span className={`connection-dot${state === 'connected' ? '' : ' dot-warning'}`} aria-hidden="true" />
        <strong>{account?.displayName ?? t('campaigns.noAccount')}</strong>
        <StatusPill tone={state === 'connected' ? 'success' : 'warning'}>{t(stateKeys[state] ?? 'accounts.stateNotConfigured')}</StatusPill>
      </div>
    </div>
  );
}
