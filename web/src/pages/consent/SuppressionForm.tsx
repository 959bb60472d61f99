import { Ban } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { AccountLine } from './AccountLine';
import { ContactPicker } from './ContactPicker';
import { type ContactOption, REASONS, reasonKey, suppressionInput, type WorkingAccount } from './consentModel';

const EMPTY = { contactId: '', destination: '', reason: 'do_not_contact' };

export function SuppressionForm({
  account,
  contacts,
  busy,
  onSubmit,
}: {
  account: WorkingAccount | null;
  contacts: ContactOption[];
  busy: boolean;
  onSubmit: (input: Record<string, string>) => void;
}) {
  const { t } = useI18n();
  const [form, setForm] = useState(EMPTY);
  const set = (patch: Partial<typeof EMPTY>) => setForm((current) => ({ ...current, ...patch }));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (account) onSubmit(suppressionInput(account.id, form));
  };
  return (
    <form className="surface consent-panel consent-suppression-form" onSubmit={submit}>
      <div className="section-heading">
        <div>
          <h2>{t('consent.suppressHeading')}</h2>
          <p>{t('consent.suppressHelp')}</p>
        </div>
      </div>
      <AccountLine account={account} />
      <div className="consent-form-fields">
        <ContactPicker contacts={contacts} value={form.contactId} onPick={(contactId, phone) => set({ contactId, destination: phone })} />
        <label className="consent-field">
          <span>{t('consent.destination')}</span>
          <input
            required
            value={form.destination}
            placeholder="+60123456789"
            onChange={(event) => set({ destination: event.target.value })}
          />
        </label>
        <label className="consent-field">
          <span>{t('consent.reason')}</span>
          <select value={form.reason} onChange={(event) => set({ reason: event.target.value })}>
            {REASONS.map((reason) => (
              <option key={reason} value={reason}>
                {t(reasonKey(reason))}
              </option>
            ))}
          </select>
        </label>
      </div>
      <button type="submit" className="button button-danger" disabled={busy || !account}>
        <Ban size={15} aria-hidden="true" />
        {t('consent.suppressButton')}
      </button>
    </form>
  );
}
