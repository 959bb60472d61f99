import { ChevronDown, ChevronUp } from 'lucide-react';
import { cloneElement, isValidElement, useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { AppClient } from '../../client/appClient';
import { AppClientError } from '../../client/errors';
import { useI18n } from '../../i18n/I18nProvider';
import { fillPlaceholders } from '../../i18n/format';
import { detailOrMessage, fieldOfError } from '../../shared/errorText';
import { FormDialog } from '../../shared/FormDialog';
import { reportFieldProblems } from '../../shared/fieldChecks';
import { CustomValueEditor } from './CustomValueEditor';
import {
  CONTACT_ERROR_FIELDS,
  LANGUAGES,
  MANUAL_SOURCE_ID,
  MORE_FIELDS,
  REGIONS,
  buildPayload,
  checkForm,
  customFieldName,
  dateFields,
  fieldOfProblem,
  initialValues,
  matchSource,
  partialDate,
  withDisplayName,
  withNames,
  type ContactField,
  type ContactFormValues,
  type DateDrafts,
} from './contactFormModel';
import { sourceDisplayName, type ContactRow, type FieldDefinition, type LeadSource } from './contactModel';
import { SuggestionBox } from './SuggestionBox';
import { DateTimeInput } from '../../shared/DateTimeInput';
import { entryProblem, partsOf, type Parts } from '../../shared/dateParts';

/** A field the form can mark: a contact field, or a custom variable's editor by its name. */
type MarkedField = ContactField | `custom-${string}`;

function todayUtc(): string {
  return new Date().toISOString().slice(0, 10);
}

function initialSourceText(t: (key: string) => string, contact: ContactRow | null, sources: LeadSource[]): string {
  const id = contact?.sourceId ?? MANUAL_SOURCE_ID;
  const source = sources.find((s) => s.id === id);
  if (source) return sourceDisplayName(t, source);
  return contact?.sourceName ?? '';
}

export function ContactForm({
  contact,
  definitions,
  sources,
  onClose,
  onSaved,
}: {
  contact: ContactRow | null;
  definitions: FieldDefinition[];
  sources: LeadSource[];
  onClose: () => void;
  onSaved: (saved: unknown) => void;
}) {
  const { t } = useI18n();
  const [initial] = useState(() => ({ values: initialValues(contact, definitions), sourceText: initialSourceText(t, contact, sources) }));
  const [values, setValues] = useState<ContactFormValues>(initial.values);
  const [sourceText, setSourceText] = useState(initial.sourceText);
  const [moreOpen, setMoreOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [invalid, setInvalid] = useState<MarkedField | null>(null);
  // The parts typed into each date field, kept here so a half-filled date survives the optional
  // section being folded away and can be refused on save.
  const [dateDrafts, setDateDrafts] = useState<DateDrafts>({});
  const sourceListId = useId();
  const dateErrorId = useId();
  const partlyFilled = Object.values(dateDrafts).some((parts) => entryProblem(parts, 'date') !== null);
  const dirty = partlyFilled || sourceText !== initial.sourceText || JSON.stringify(values) !== JSON.stringify(initial.values);

  const formRef = useRef<HTMLFormElement>(null);
  const [focusRequest, setFocusRequest] = useState(0);

  /** Shows a failure in the error line and marks the field it is about, opening its section. */
  const showProblem = (text: string, field: MarkedField | null) => {
    setError(text);
    setInvalid(field);
    if (field && (field.startsWith('custom-') || MORE_FIELDS.has(field as ContactField))) setMoreOpen(true);
    setFocusRequest((n) => n + 1);
  };

  // After a failure focus goes to the marked field (else the error line): the disabled save
  // button would otherwise drop it out of the dialog.
  useEffect(() => {
    if (focusRequest === 0) return;
    const form = formRef.current;
    // A date field is a group of parts: focus goes to the first part still empty.
    const group = invalid ? form?.querySelector<HTMLElement>(`[data-name="${invalid}"]`) : null;
    const parts = group ? Array.from(group.querySelectorAll<HTMLInputElement | HTMLSelectElement>('select, input:not([type="hidden"])')) : [];
    const target =
      parts.find((part) => part.value === '') ||
      parts[0] ||
      (invalid && form?.querySelector<HTMLElement>(`[name="${invalid}"]`)) ||
      form?.querySelector<HTMLElement>('.contact-form-error');
    target?.focus();
  }, [focusRequest, invalid]);

  const set = <K extends keyof ContactFormValues>(key: K, value: ContactFormValues[K]) =>
    setValues((current) => ({ ...current, [key]: value }));

  /** What a date field needs to keep its parts here and to show why it was refused. */
  const dateProps = (name: string, value: string) => {
    const isInvalid = invalid === name;
    return {
      draft: dateDrafts[name] ?? partsOf(value, 'date'),
      onDraft: (parts: Parts) => {
        setDateDrafts((current) => ({ ...current, [name]: parts }));
        if (isInvalid && entryProblem(parts, 'date') === null) {
          setInvalid(null);
          setError('');
        }
      },
      invalid: isInvalid,
      describedBy: isInvalid ? dateErrorId : undefined,
    };
  };
  const dateReason = (name: string) =>
    invalid === name ? (
      <small id={dateErrorId} className="field-error">
        {error}
      </small>
    ) : null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = checkForm(values, sourceText);
    if (problem) {
      showProblem(t(problem), fieldOfProblem(problem, values));
      return;
    }
    const partial = partialDate(dateDrafts, dateFields(t('contacts.col.birthday'), definitions));
    if (partial) {
      showProblem(t(partial.messageKey).replace('{field}', partial.field.label), partial.field.name as MarkedField);
      return;
    }
    // Dates are "YYYY-MM-DD", so text order is date order; the core refuses a birthday after today in UTC.
    if (values.birthday !== '' && values.birthday > todayUtc()) {
      showProblem(fillPlaceholders(t('contactForm.error.birthdayFuture'), { field: t('contacts.col.birthday') }), 'birthday');
      return;
    }
    // What the checks above leave to the fields' own limits (a year before 1900), in the app's words.
    if (formRef.current && !reportFieldProblems(formRef.current, t)) return;
    setSaving(true);
    setError('');
    setInvalid(null);
    try {
      let source = matchSource(t, sources, sourceText);
      if (!source) source = await AppClient.saveLeadSource({ name: sourceText.trim() });
      const payload = buildPayload(values, source.id);
      const save = (allowDuplicate: boolean) => {
        const input = { ...payload, allowDuplicate };
        return contact ? AppClient.updateContact({ id: contact.id, ...input }) : AppClient.createContact(input);
      };
      let saved: unknown;
      try {
        saved = await save(false);
      } catch (failure) {
        if (
          failure instanceof AppClientError &&
          failure.dto.code === 'CONFLICT' &&
          window.confirm(t('contactForm.duplicatePrompt'))
        ) {
          saved = await save(true);
        } else {
          throw failure;
        }
      }
      onSaved(saved);
    } catch (failure) {
      showProblem(detailOrMessage(t, failure), fieldOfError(failure, CONTACT_ERROR_FIELDS));
    } finally {
      setSaving(false);
    }
  };

  const field = (
    label: string,
    control: ReactNode,
    options: { required?: boolean; wide?: boolean; help?: string; name?: ContactField } = {},
  ) => {
    // The field is named by its option, else by its control's name attribute.
    const controlName = isValidElement(control) ? (control.props as { name?: unknown }).name : undefined;
    const name = options.name ?? (typeof controlName === 'string' ? controlName : undefined);
    const isInvalid = name !== undefined && name === invalid;
    const reason = name === 'birthday' ? dateReason(name) : null;
    const marked = isInvalid && isValidElement(control) && typeof control.type === 'string' ? cloneElement(control, { 'aria-invalid': true } as object) : control;
    return (
    <label className={`crm-field-control${options.wide ? ' contact-field-wide' : ''}${isInvalid ? ' field-invalid' : ''}`}>
      <span>
        {label}
        {options.required ? <span className="required-mark"> *</span> : null}
      </span>
      {marked}
      {reason}
      {options.help ? <small className="muted">{options.help}</small> : null}
    </label>
    );
  };

  const text = (key: 'company' | 'jobTitle' | 'postalCode' | 'taxNumber' | 'address' | 'notes', rows?: number) =>
    rows ? (
      <textarea name={key} rows={rows} value={values[key]} onChange={(e) => set(key, e.target.value)} />
    ) : (
      <input name={key} value={values[key]} onChange={(e) => set(key, e.target.value)} />
    );

  const savedAs = (name: string, code: string, fallbackKey: string) =>
    code ? `${t('contactForm.savedAs')} ${name} (${code})` : t(fallbackKey);

  return (
    <FormDialog
      className="contact-form-dialog contact-standard-dialog"
      headerClassName="contact-form-header"
      title={t(contact ? 'contactForm.editTitle' : 'contactForm.addTitle')}
      subtitle={t('contactForm.intro')}
      dirty={dirty}
      closeLabel={t('common.close')}
      onClose={onClose}
    >
        {/* The form's own checks speak the app's language; the browser's hints would speak the browser's. */}
        <form ref={formRef} className="contact-form" noValidate onSubmit={(event) => void submit(event)}>
          <div className="contact-form-grid">
            {field(
              t('contacts.col.firstName'),
              <input name="firstName" required autoFocus value={values.firstName} onChange={(e) => setValues(withNames(values, e.target.value, values.lastName))} />,
              { required: true },
            )}
            {field(
              t('contacts.col.lastName'),
              <input name="lastName" required value={values.lastName} onChange={(e) => setValues(withNames(values, values.firstName, e.target.value))} />,
              { required: true },
            )}
            {field(
              t('contacts.col.displayName'),
              <input name="displayName" value={values.displayName} onChange={(e) => setValues(withDisplayName(values, e.target.value))} />,
              { wide: true, help: t('contactForm.displayNameHelp') },
            )}
            {field(t('contacts.col.email'), <input name="email" type="email" value={values.email} onChange={(e) => set('email', e.target.value)} />)}
            {field(
              t('contactForm.phone'),
              <input name="phone" type="tel" inputMode="tel" required placeholder="+60xxxxxxxxx" value={values.phone} onChange={(e) => set('phone', e.target.value)} />,
              { required: true, help: t('contactForm.phoneHelp') },
            )}
            {field(t('contacts.col.address'), text('address', 2), { wide: true })}
          </div>
          <button type="button" className="contact-more-toggle" aria-expanded={moreOpen} onClick={() => setMoreOpen(!moreOpen)}>
            {moreOpen ? <ChevronUp size={16} aria-hidden="true" /> : <ChevronDown size={16} aria-hidden="true" />}
            <span>{t('contactForm.more')}</span>
            <small className="muted">{t(moreOpen ? 'contactForm.moreHide' : 'contactForm.moreHint')}</small>
          </button>
          {moreOpen ? (
            <div className="contact-more-panel">
              <div className="contact-form-grid">
                {field(t('contacts.col.postalCode'), text('postalCode'))}
                {field(
                  t('contacts.col.countryName'),
                  <SuggestionBox
                    name="countryName"
                    label={t('contacts.col.countryName')}
                    value={values.countryName}
                    entries={REGIONS}
                    placeholder={t('contactForm.countryPlaceholder')}
                    onType={(typed) => setValues((v) => ({ ...v, countryName: typed, countryCode: '' }))}
                    onPick={(entry) => setValues((v) => ({ ...v, countryName: entry.name, countryCode: entry.code }))}
                  />,
                  { help: savedAs(values.countryName, values.countryCode, 'contactForm.countryHelp') },
                )}
                {field(t('contacts.col.company'), text('company'))}
                {field(t('contacts.col.jobTitle'), text('jobTitle'))}
                {field(t('contacts.col.birthday'), <DateTimeInput
                    kind="date"
                    name="birthday"
                    maxYear={Number(todayUtc().slice(0, 4))}
                    value={values.birthday}
                    onChange={(birthday) => set('birthday', birthday)}
                    {...dateProps('birthday', values.birthday)}
                  />)}
                {field(
                  t('contacts.col.preferredLanguage'),
                  <SuggestionBox
                    name="preferredLanguage"
                    label={t('contacts.col.preferredLanguage')}
                    value={values.preferredLanguage}
                    entries={LANGUAGES}
                    placeholder={t('contactForm.languagePlaceholder')}
                    onType={(typed) => setValues((v) => ({ ...v, preferredLanguage: typed, languageCode: '' }))}
                    onPick={(entry) => setValues((v) => ({ ...v, preferredLanguage: entry.name, languageCode: entry.code }))}
                  />,
                  { help: savedAs(values.preferredLanguage, values.languageCode, 'contactForm.languageHelp') },
                )}
                {field(
                  t('contacts.col.currencyCode'),
                  <input
                    name="currencyCode"
                    maxLength={3}
                    pattern="[A-Za-z]{3}"
                    value={values.currencyCode}
                    onChange={(e) => set('currencyCode', e.target.value.replace(/[^A-Za-z]/g, '').toUpperCase())}
                  />,
                  { help: t('contactForm.currencyHelp') },
                )}
                {field(t('contacts.col.taxNumber'), text('taxNumber'))}
                {field(
                  t('contacts.col.sourceName'),
                  <>
                    <input name="leadSource" maxLength={80} list={sourceListId} placeholder={t('contactForm.sourcePlaceholder')} value={sourceText} onChange={(e) => setSourceText(e.target.value)} />
                    <datalist id={sourceListId}>
                      {sources.map((s) => (
                        <option key={s.id} value={sourceDisplayName(t, s)} />
                      ))}
                    </datalist>
                  </>,
                  { name: 'leadSource' },
                )}
                {field(
                  t('contacts.col.consentState'),
                  <select name="consentState" value={values.consentState} onChange={(e) => set('consentState', e.target.value)}>
                    <option value="unknown">{t('contacts.consent.unknown')}</option>
                    <option value="opted_in">{t('contacts.consent.optedIn')}</option>
                    <option value="opted_out">{t('contacts.consent.optedOut')}</option>
                  </select>,
                )}
                {field(t('contacts.col.notes'), text('notes', 3), { wide: true })}
              </div>
              <fieldset className={`custom-variables-group${invalid === 'customFields' ? ' field-invalid' : ''}`}>
                <legend>{t('contactForm.customVariables')}</legend>
                {definitions.length === 0 ? (
                  <p className="muted">{t('variables.emptyActive')}</p>
                ) : (
                  <div className="contact-form-grid">
                    {definitions.map((definition, index) => (
                      <CustomValueEditor
                        key={definition.id}
                        definition={definition}
                        value={values.customFields[index]?.value ?? null}
                        date={dateProps(customFieldName(definition), String(values.customFields[index]?.value ?? ''))}
                        reason={dateReason(customFieldName(definition))}
                        onChange={(value) =>
                          setValues((v) => ({
                            ...v,
                            customFields: v.customFields.map((entry) =>
                              entry.fieldDefinitionId === definition.id ? { ...entry, value } : entry,
                            ),
                          }))
                        }
                      />
                    ))}
                  </div>
                )}
              </fieldset>
            </div>
          ) : null}
          {error ? (
            <p className="inline-error contact-form-error" role="alert" tabIndex={-1}>
              {error}
            </p>
          ) : null}
          <div className="dialog-actions">
            <button type="button" className="button button-secondary" onClick={onClose}>
              {t('common.cancel')}
            </button>
            <button type="submit" className="button button-primary contact-form-save" disabled={saving}>
              {saving ? t('common.loading') : t('common.save')}
            </button>
          </div>
        </form>
    </FormDialog>
  );
}
