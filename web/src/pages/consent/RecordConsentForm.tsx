import { CircleCheck } from 'lucide-react';
import { useCallback, useDeferredValue, useId, useState, type FormEvent } from 'react';
import { AppClient } from '../../client/appClient';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { fieldOfError } from '../../shared/errorText';
import { useQuery } from '../../shared/useQuery';
import { AccountLine } from './AccountLine';
import type { ConsentOutcome } from './consent-page';
import { CONSENT_FIELDS, FormOutcome } from './FormOutcome';
import { ContactPicker } from './ContactPicker';
import { reportFieldProblems } from '../../shared/fieldChecks';
import {
  consentInput,
  contactOptions,
  type ContactOption,
  destinationOwners,
  internationalDigits,
  optionLabel,
  SOURCES,
  sourceKey,
  stateLabel,
  STATES,
  type WorkingAccount,
} from './consentModel';

/** Enough rows to see every contact a whole number finds; more means the number is not one contact's. */
const OWNER_LOOKUP_ROWS = 10;

const EMPTY = { destination: '', state: 'opted_in', source: 'customer_request', notes: '', provenance: '' };

export function RecordConsentForm({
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
  const { t, formatNumber } = useI18n();
  const destinationId = useId();
  const [form, setForm] = useState(EMPTY);
  // The contact the user picked; when none is, a typed number that one contact owns links that contact.
  const [picked, setPicked] = useState<ContactOption | null>(null);
  // A number for which the user chose "No linked CRM contact" on purpose: it is not linked again.
  const [unlinkedFor, setUnlinkedFor] = useState<string | null>(null);
  const set = (patch: Partial<typeof EMPTY>) => setForm((current) => ({ ...current, ...patch }));
  const invalid = fieldOfError(outcome?.failure, CONSENT_FIELDS);
  const typed = picked ? null : internationalDigits(form.destination);
  const lookupFor = useDeferredValue(typed);
  const lookup = useQuery(
    useCallback(
      () =>
        lookupFor
          ? AppClient.listContacts({ search: lookupFor, lifecycleState: 'active', page: 1, pageSize: OWNER_LOOKUP_ROWS }).then(
              (answer) => ({ destination: lookupFor, owners: destinationOwners(lookupFor, { data: contactOptions(answer), total: answer.total }) }),
            )
          : Promise.resolve(null),
      [lookupFor],
    ),
  );
  const owners = typed && lookup.data?.destination === typed ? lookup.data.owners : null;
  const found = owners && owners.length === 1 && unlinkedFor !== typed ? owners[0] : null;
  const linked = picked ?? found;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!reportFieldProblems(event.currentTarget as HTMLFormElement, t)) return;
    if (!account) return;
    // A new record must not silently reuse the notes, provenance or destination of the last.
    void onSubmit(consentInput(account.id, { ...form, contactId: linked?.id ?? '' })).then((saved) => {
      if (!saved) return;
      setForm(EMPTY);
      setPicked(null);
      setUnlinkedFor(null);
    });
  };
  let linkNote: { text: string; warn: boolean } | null = null;
  if (found) linkNote = { text: fillPlaceholders(t('consent.linkedByPhone'), { name: optionLabel(found) }), warn: false };
  else if (!picked && owners && owners.length > 1)
    linkNote = { text: fillPlaceholders(t('consent.sharedNumber'), { count: formatNumber(owners.length) }), warn: true };
  else if (!picked && typed && lookup.data?.destination === typed) linkNote = { text: t('consent.noOwner'), warn: true };
  return (
    <form className="surface consent-panel consent-record-form" onSubmit={submit} noValidate>
      <div className="section-heading">
        <div>
          <h2>{t('consent.recordHeading')}</h2>
          <p>{t('consent.recordHelp')}</p>
        </div>
      </div>
      <AccountLine account={account} />
      <div className="consent-form-grid">
        <ContactPicker
          value={linked}
          onPick={(contact) => {
            setPicked(contact);
            if (contact) set({ destination: contact.phone ?? '' });
            // Choosing no contact for a number one contact owns keeps the record unlinked.
            else if (found) setUnlinkedFor(typed);
            else set({ destination: '' });
          }}
        />
        <div className="consent-field consent-destination">
          <label htmlFor={destinationId}>{t('consent.destination')}</label>
          <input
            id={destinationId}
            required
            aria-invalid={invalid === 'destination' || undefined}
            aria-describedby={linkNote ? `${destinationId}-link` : undefined}
            value={form.destination}
            placeholder="+60123456789"
            onChange={(event) => {
              // A picked contact whose phone is edited away is no longer the owner of what is typed.
              if (picked && internationalDigits(event.target.value) !== picked.phone) setPicked(null);
              set({ destination: event.target.value });
            }}
          />
        </div>
        {linkNote ? (
          <p
            id={`${destinationId}-link`}
            className={linkNote.warn ? 'consent-link-note consent-link-warn' : 'consent-link-note'}
            role="status"
          >
            {linkNote.text}
          </p>
        ) : null}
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
