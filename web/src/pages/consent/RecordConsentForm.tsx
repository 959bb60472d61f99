import { CircleCheck } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { fieldOfError } from '../../shared/errorText';
import { AccountLine } from './AccountLine';
import type { ConsentOutcome } from './consent-page';
import { CONSENT_FIELDS, FormOutcome } from './FormOutcome';
import { ContactPicker } from './ContactPicker';
import { consentInput, type ContactOption, SOURCES, sourceKey, stateLabel, STATES, type WorkingAccount } from './consentModel';

const EMPTY = { contactId: '', destination: '', state: 'opted_in', source: 'customer_request', notes: '', provenance: '' };

export function RecordConsentForm({
  account,
  contacts,
  busy,
  outcome,
  onSubmit,
}: {
  account: WorkingAccount | null;
  contacts: ContactOption[];
  busy: boolean;
  outcome: ConsentOutcome | null;
  onSubmit: (input: Record<string, string>) => Promise<boolean>;
}) {
  const { t } = useI18n();
  const [form, setForm] = useState(EMPTY);
  const set = (patch: Partial<typeof EMPTY>) => setForm((current) => ({ ...current, ...patch }));
  const invalid = fieldOfError(outcome?.failure, CONSENT_FIELDS);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!account) return;
    // A new record must not silently reuse the notes, provenance or destination of the last.
    void onSubmit(consentInput(account.id, form)).then((saved) => saved && setForm(EMPTY));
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
            aria-invalid={invalid === 'destination' || undefined}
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
          <input aria-invalid={invalid === 'notes' || undefined} value={form.notes} onChange={(event) => set({ notes: event.target.value })} />
        </label>
        <label className="consent-field">
          <span>{t('consent.provenance')}</span>
          <input
            aria-invalid={invalid === 'provenance' || undefined}
            value={form.provenance}
            onChange={(event) => set({ provenance: event.target.value })}
          />
        </label>
      </div>
      <button type="submit" className="button button-primary" disabled={busy || !account}>
        <CircleCheck size={15} aria-hidden="true" />
        {t('consent.appendRecord')}
      </button>
      <FormOutcome outcome={outcome} />
    </form>
  );
}
