import { Ban } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { fieldOfError } from '../../shared/errorText';
import { AccountLine } from './AccountLine';
import type { ConsentOutcome } from './consent-page';
import { CONSENT_FIELDS, FormOutcome } from './FormOutcome';
import { ContactPicker } from './ContactPicker';
import { type ContactOption, REASONS, reasonKey, suppressionInput, type WorkingAccount } from './consentModel';
import { reportFieldProblems } from '../../shared/fieldChecks';

const EMPTY = { destination: '', reason: 'do_not_contact' };

export function SuppressionForm({
  account,
  busy,
  outcome,
  onSubmit,
}: {
  account: WorkingAccount | null;
  busy: boolean;
  outcome: ConsentOutcome | null;
  onSubmit: (input: Record<string, string>) => Promise<boolean>;
}) {
  const { t } = useI18n();
  const [form, setForm] = useState(EMPTY);
  const [contact, setContact] = useState<ContactOption | null>(null);
  const set = (patch: Partial<typeof EMPTY>) => setForm((current) => ({ ...current, ...patch }));
  const invalid = fieldOfError(outcome?.failure, CONSENT_FIELDS);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!reportFieldProblems(event.currentTarget as HTMLFormElement, t)) return;
    if (!account) return;
    // A new record must not silently reuse the notes, provenance or destination of the last.
    void onSubmit(suppressionInput(account.id, { ...form, contactId: contact?.id ?? '' })).then((saved) => {
      if (!saved) return;
      setForm(EMPTY);
      setContact(null);
    });
  };
  return (
    <form className="surface consent-panel consent-suppression-form" onSubmit={submit} noValidate>
      <div className="section-heading">
        <div>
          <h2>{t('consent.suppressHeading')}</h2>
          <p>{t('consent.suppressHelp')}</p>
        </div>
      </div>
      <AccountLine account={account} />
      <div className="consent-form-fields">
        <ContactPicker
          value={contact}
          onPick={(picked) => {
            setContact(picked);
            set({ destination: picked?.phone ?? '' });
          }}
        />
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
      <FormOutcome outcome={outcome} />
    </form>
  );
}
