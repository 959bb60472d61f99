import { useI18n } from '../../i18n/I18nProvider';
import type { WorkingAccount } from './consentModel';

/** Names the messaging account a form files its record under. */
export function AccountLine({ account }: { account: WorkingAccount | null }) {
  const { t } = useI18n();
  if (!account) {
    return (
      <p className="consent-account consent-account-missing" role="note">
        {t('consent.noAccount')}
      </p>
    );
  }
  return (
    <p className="consent-account" data-account-id={account.id}>
      {t('consent.actingFor').replace('{account}', account.displayName)}
    </p>
  );
}
