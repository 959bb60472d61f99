import { CircleCheck } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { AccountLine } from './AccountLine';
import { ContactPicker } from './ContactPicker';
import { consentInput, type ContactOption, SOURCES, sourceKey, stateLabel, STATES, type WorkingAccount } from './consentModel';

const EMPTY = { contactId: '', destination: '', state: 'opted_in', source: 'customer_request', notes: '', provenance: '' };

export function RecordConsentForm({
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
    if (account) onSubmit(consentInput(account.id, form));
  };
  return (
    <form className="surface consent-panel consent-record-form" onSubmit={submit}>
      <div className="section-heading">
        <div>
          <h2>{t('consent.recordHeading')}</h2>
          <p>{t('consent.recordHelp')}</p>
        </div>
      </div>
      <AccountLine account={account} />
      <div className="consent-form-grid">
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
          <span>{t('consent.state')}</span>
          <select value={form.state} onChange={(event) => set({ state: event.target.value })}>
            {STATES.map((state) => (
              <option key={state} value={state}>
                {t(stateLabel(state).key)}
              </option>
            ))}
          </select>
        </label>
        <label className="consent-field">
          <span>{t('consent.source')}</span>
          <select value={form.source} onChange={(event) => set({ source: event.target.value })}>
            {SOURCES.map((source) => (
              <option key={source} value={source}>
                {t(sourceKey(source))}
              </option>
            ))}
          </select>
        </label>
        <label className="consent-field">
          <span>{t('consent.notes')}</span>
          <input value={form.notes} onChange={(event) => set({ notes: event.target.value })} />
        </label>
        <label className="consent-field">
          <span>{t('consent.provenance')}</span>
          <input value={form.provenance} onChange={(event) => set({ provenance: event.target.value })} />
        </label>
      </div>
      <button type="submit" className="button button-primary" disabled={busy || !account}>
        <CircleCheck size={15} aria-hidden="true" />
        {t('consent.appendRecord')}
      </button>
    </form>
  );
}
