import { CalendarHeart, CircleCheck, Clock3, Search, Send, ShieldCheck, Users, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { languageName } from '../../shared/meta-template-model';
import { StatusPill } from '../../shared/StatusPill';
import { templateCategoryKey } from '../templates/templateModel';
import {
  dateFields,
  exclusionReasonKey,
  formatDayInZone,
  initials,
  occasionTypes,
  offsetValue,
  PREVIEW_DAYS,
  PREVIEW_LIMIT,
  previewWindow,
  timeZones,
  toggle,
  unknownConsentCount,
  withDate,
} from './occasionModel';
import type {
  ContactOption,
  FieldOption,
  OccasionAudience,
  OccasionPreview,
  OccasionRule,
  OccasionSchedule,
  TagOption,
  TemplateOption,
} from './occasionTypes';
import { DateTimeInput } from '../../shared/DateTimeInput';

function Section({ icon: Icon, title, help, children }: { icon: LucideIcon; title: string; help: string; children: ReactNode }) {
  return (
    <section className="occasion-form-section">
      <div className="occasion-section-heading">
        <Icon size={20} aria-hidden="true" />
        <div>
          <h3>{title}</h3>
          <p>{help}</p>
        </div>
      </div>
      {children}
    </section>
  );
}

export function DetailsStep({
  rule,
  fields,
  onChange,
  onType,
}: {
  rule: OccasionRule;
  fields: readonly FieldOption[];
  onChange: (patch: Partial<OccasionRule>) => void;
  onType: (type: string) => void;
}) {
  const { t } = useI18n();
  return (
    <Section icon={CalendarHeart} title={t('occasions.details.title')} help={t('occasions.details.help')}>
      <label>
        <span>{t('occasions.name')}</span>
        <input
          maxLength={120}
          value={rule.name}
          placeholder={t('occasions.namePlaceholder')}
          onChange={(event) => onChange({ name: event.target.value })}
        />
      </label>
      <label>
        <span>{t('occasions.description')}</span>
        <textarea
          maxLength={500}
          value={rule.description}
          placeholder={t('occasions.descriptionPlaceholder')}
          onChange={(event) => onChange({ description: event.target.value })}
        />
      </label>
      <div className="occasion-type-grid">
        {occasionTypes.map((type) => (
          <button
            key={type}
            type="button"
            className={rule.occasionType === type ? 'selected' : undefined}
            aria-pressed={rule.occasionType === type}
            onClick={() => onType(type)}
          >
            <CalendarHeart size={20} aria-hidden="true" />
            <strong>{t(`occasions.type.${type}`)}</strong>
            <small>{t(`occasions.type.${type}Help`)}</small>
          </button>
        ))}
      </div>
      <label>
        <span>{t('occasions.dateVariable')}</span>
        <select value={rule.dateFieldKey} onChange={(event) => onChange({ dateFieldKey: event.target.value })}>
          {rule.dateFieldKey === '' ? <option value="" /> : null}
          <option value="birthday">{t('contacts.birthday')}</option>
          <option value="created_at">{t('occasions.joinDate')}</option>
          {dateFields(fields).map((field) => (
            <option key={field.id} value={`custom:${field.id}`}>
              {field.label}
            </option>
          ))}
        </select>
      </label>
    </Section>
  );
}

function Choice({ selected, title, detail, onClick }: { selected: boolean; title: string; detail?: string; onClick: () => void }) {
  return (
    <label className={selected ? 'occasion-choice occasion-choice-selected' : 'occasion-choice'}>
      <input type="checkbox" checked={selected} onChange={onClick} />
      <span>
        <strong>{title}</strong>
        {detail ? <small>{detail}</small> : null}
      </span>
    </label>
  );
}

/** Says how many of the matching contacts a picker shows, when the core found more than one page. */
function MoreContactsHint({ shown, total }: { shown: number; total: number }) {
  const { t, formatNumber } = useI18n();
  if (total <= shown) return null;
  return (
    <p className="muted occasion-contact-more">
      {fillPlaceholders(t('occasions.moreContacts'), { shown: formatNumber(shown), total: formatNumber(total) })}
    </p>
  );
}

/** A search over the whole book by name or phone, shared by the audience and test-send pickers. */
function ContactSearchField({ value, label, onChange }: { value: string; label: string; onChange: (text: string) => void }) {
  return (
    <label className="search-field">
      <Search size={16} aria-hidden="true" />
      <input type="search" aria-label={label} placeholder={label} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

export function RecipientsStep({
  audience,
  tags,
  contacts,
  contactTotal,
  contactSearch,
  onContactSearch,
  onAudience,
}: {
  audience: OccasionAudience;
  tags: readonly TagOption[];
  contacts: readonly ContactOption[];
  contactTotal: number;
  contactSearch: string;
  onContactSearch: (text: string) => void;
  onAudience: (audience: OccasionAudience) => void;
}) {
  const { t, formatNumber } = useI18n();
  const flip = (key: keyof OccasionAudience, value: string) => onAudience({ ...audience, [key]: toggle(audience[key], value) });
  return (
    <Section icon={Users} title={t('occasions.recipients.title')} help={t('occasions.recipients.help')}>
      <div className="occasion-recipient-workspace">
        <div className="occasion-recipient-panel">
          <div className="occasion-panel-heading">
            <ShieldCheck size={18} aria-hidden="true" />
            <div>
              <strong>{t('occasions.consentEligibility')}</strong>
              <small>{t('occasions.consentEligibilityHelp')}</small>
            </div>
          </div>
          {(['opted_in', 'unknown'] as const).map((state) => (
            <Choice
              key={state}
              selected={audience.consentStates.includes(state)}
              title={t(`occasions.consent.${state}`)}
              detail={t(`occasions.consent.${state}Help`)}
              onClick={() => flip('consentStates', state)}
            />
          ))}
          {audience.consentStates.includes('unknown') ? (
            <p className="occasion-safety-note occasion-unknown-consent-note" role="note">
              {t('occasions.consent.unknownExcluded')}
            </p>
          ) : null}
          <p className="occasion-safety-note">{t('occasions.optedOutExcluded')}</p>
        </div>
        <div className="occasion-recipient-panel occasion-tag-panel">
          <div className="occasion-panel-heading">
            <Users size={18} aria-hidden="true" />
            <div>
              <strong>{t('occasions.tagFilters')}</strong>
              <small>{t('occasions.tagFiltersHelp')}</small>
            </div>
          </div>
          <strong>{t('occasions.includeTags')}</strong>
          <small>{t('occasions.includeTagsHelp')}</small>
          {tags.length === 0 ? <p className="muted">{t('occasions.noTags')}</p> : null}
          {tags.map((tag) => (
            <Choice key={tag.id} selected={audience.tagIds.includes(tag.id)} title={tag.name} onClick={() => flip('tagIds', tag.id)} />
          ))}
          <strong>{t('occasions.excludeTags')}</strong>
          <small>{t('occasions.excludeTagsHelp')}</small>
          {tags.map((tag) => (
            <Choice
              key={tag.id}
              selected={audience.excludedTagIds.includes(tag.id)}
              title={tag.name}
              onClick={() => flip('excludedTagIds', tag.id)}
            />
          ))}
        </div>
        <div className="occasion-recipient-panel occasion-contacts-panel">
          <div className="occasion-panel-heading">
            <Users size={18} aria-hidden="true" />
            <div>
              <strong>{t('occasions.individualContacts')}</strong>
              <small>{t('occasions.individualContactsHelp')}</small>
            </div>
          </div>
          <span className="occasion-contact-count">
            {audience.contactIds.length > 0
              ? `${formatNumber(audience.contactIds.length)} ${t('occasions.selected')}`
              : t('occasions.allMatching')}
          </span>
          <ContactSearchField value={contactSearch} label={t('occasions.searchContacts')} onChange={onContactSearch} />
          <div className="occasion-contact-list">
            {contacts.length === 0 ? <p className="muted">{t('occasions.noMatchingContacts')}</p> : null}
            <MoreContactsHint shown={contacts.length} total={contactTotal} />
            {contacts.map((contact) => (
              <label className="occasion-contact-choice" key={contact.id}>
                <input
                  type="checkbox"
                  checked={audience.contactIds.includes(contact.id)}
                  onChange={() => flip('contactIds', contact.id)}
                />
                <span className="occasion-contact-avatar" aria-hidden="true">
                  {initials(contact.displayName)}
                </span>
                <span>
                  <strong>{contact.displayName}</strong>
                  <small>{contact.phone ?? t('occasions.missingPhone')}</small>
                </span>
              </label>
            ))}
          </div>
        </div>
      </div>
    </Section>
  );
}

export function MessageStep({
  rule,
  offered,
  accountHasTemplates,
  templateSearch,
  onTemplateSearch,
  onChange,
  onManageTemplates,
}: {
  rule: OccasionRule;
  offered: readonly TemplateOption[];
  accountHasTemplates: boolean;
  templateSearch: string;
  onTemplateSearch: (text: string) => void;
  onChange: (patch: Partial<OccasionRule>) => void;
  onManageTemplates: () => void;
}) {
  const { t } = useI18n();
  let empty: ReactNode = null;
  if (offered.length === 0) {
    if (!rule.accountId) {
      empty = (
        <>
          <strong>{t('occasions.accountRequired')}</strong>
          <p>{t('occasions.accountHelp')}</p>
        </>
      );
    } else if (accountHasTemplates) {
      empty = <strong>{t('occasions.noMatchingTemplates')}</strong>;
    } else {
      empty = (
        <>
          <strong>{t('occasions.noApprovedTemplates')}</strong>
          <p>{t('occasions.noApprovedTemplatesHelp')}</p>
          <button type="button" className="button button-secondary" onClick={onManageTemplates}>
            {t('occasions.openTemplates')}
          </button>
        </>
      );
    }
  }
  return (
    <Section icon={Send} title={t('occasions.message.title')} help={t('occasions.message.help')}>
      <label className="search-field">
        <Search size={16} aria-hidden="true" />
        <input
          type="search"
          aria-label={t('occasions.searchTemplates')}
          placeholder={t('occasions.searchTemplates')}
          value={templateSearch}
          onChange={(event) => onTemplateSearch(event.target.value)}
        />
      </label>
      {empty ? (
        <div className="occasion-template-empty">{empty}</div>
      ) : (
        <div className="occasion-template-list">
          {offered.map((template) => {
            const chosen = template.id === rule.defaultTemplateId;
            return (
              <button
                key={template.id}
                type="button"
                className={chosen ? 'selected' : undefined}
                aria-pressed={chosen}
                onClick={() => onChange({ defaultTemplateId: template.id })}
              >
                <span>
                  <strong>{template.name}</strong>
                  <small>
                    {t(templateCategoryKey(template.category))} · {languageName(template.language)}
                  </small>
                </span>
                <StatusPill tone="success">{t('templates.status.reviewed')}</StatusPill>
                {chosen ? <CircleCheck size={18} aria-hidden="true" /> : <span />}
              </button>
            );
          })}
        </div>
      )}
      <label className="occasion-switch-row">
        <span>
          <strong>{t('occasions.preferredLanguage')}</strong>
          <small>{t('occasions.preferredLanguageHelp')}</small>
        </span>
        <input
          type="checkbox"
          checked={rule.matchPreferredLanguage}
          onChange={(event) => onChange({ matchPreferredLanguage: event.target.checked })}
        />
      </label>
    </Section>
  );
}

export function ScheduleStep({
  schedule,
  onSchedule,
}: {
  schedule: OccasionSchedule;
  onSchedule: (schedule: OccasionSchedule) => void;
}) {
  const { t } = useI18n();
  const set = (patch: Partial<OccasionSchedule>) => onSchedule({ ...schedule, ...patch });
  return (
    <Section icon={Clock3} title={t('occasions.schedule.title')} help={t('occasions.schedule.help')}>
      <div className="occasion-schedule-grid">
        <label>
          <span>{t('occasions.offset')}</span>
          <input
            type="number"
            min={-365}
            max={365}
            value={schedule.offsetDays}
            onChange={(event) => set({ offsetDays: offsetValue(event.target.value) })}
          />
          <small>{t('occasions.offsetHelp')}</small>
        </label>
        <label>
          <span>{t('occasions.sendTime')}</span>
          <DateTimeInput kind="time" value={schedule.sendTime} onChange={(sendTime) => set({ sendTime })} />
        </label>
        <label>
          <span>{t('occasions.timeZone')}</span>
          <select value={schedule.timeZone} onChange={(event) => set({ timeZone: event.target.value })}>
            {timeZones.map((zone) => (
              <option key={zone} value={zone}>
                {zone}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>{t('occasions.missedRun')}</span>
          <select value={schedule.missedRunPolicy} onChange={(event) => set({ missedRunPolicy: event.target.value })}>
            <option value="catch_up">{t('occasions.catchUp')}</option>
            <option value="skip">{t('occasions.skip')}</option>
          </select>
        </label>
        {schedule.missedRunPolicy === 'catch_up' ? (
          <label>
            <span>{t('occasions.catchUpWindow')}</span>
            <input
              type="number"
              min={1}
              max={168}
              value={schedule.catchUpHours}
              onChange={(event) => set({ catchUpHours: Number(event.target.value) })}
            />
          </label>
        ) : null}
        <label>
          <span>{t('occasions.feb29')}</span>
          <select value={schedule.feb29Policy} onChange={(event) => set({ feb29Policy: event.target.value })}>
            <option value="feb_28">{t('occasions.feb28')}</option>
            <option value="mar_1">{t('occasions.mar1')}</option>
          </select>
        </label>
        <label>
          <span>{t('occasions.startsOn')}</span>
          <DateTimeInput kind="date" value={schedule.startsOn ?? ''} onChange={(date) => onSchedule(withDate(schedule, 'startsOn', date))} />
        </label>
        <label>
          <span>{t('occasions.endsOn')}</span>
          <DateTimeInput kind="date" value={schedule.endsOn ?? ''} onChange={(date) => onSchedule(withDate(schedule, 'endsOn', date))} />
        </label>
      </div>
      <div className="occasion-local-note">
        <ShieldCheck size={18} aria-hidden="true" />
        <div>
          <strong>{t('occasions.localSchedule')}</strong>
          <p>{t('occasions.localScheduleHelp')}</p>
        </div>
      </div>
    </Section>
  );
}

export function PreviewStep({
  rule,
  accountName,
  templateName,
  preview,
  previewAskedAt,
  busy,
  contacts,
  contactTotal,
  contactSearch,
  onContactSearch,
  testContact,
  onTestContact,
  onSendTest,
  testStatus,
}: {
  rule: OccasionRule;
  accountName: string | null;
  templateName: string | null;
  preview: OccasionPreview | null;
  /** When the preview was asked for: its days start on that day. */
  previewAskedAt: number;
  busy: boolean;
  contacts: readonly ContactOption[];
  contactTotal: number;
  contactSearch: string;
  onContactSearch: (text: string) => void;
  testContact: ContactOption | null;
  onTestContact: (contact: ContactOption | null) => void;
  onSendTest: () => void;
  testStatus: string;
}) {
  const { t, locale, formatNumber } = useI18n();
  // The chosen contact stays a choice when a later search no longer finds it.
  const choices = testContact && !contacts.some((contact) => contact.id === testContact.id) ? [testContact, ...contacts] : contacts;
  return (
    <Section icon={ShieldCheck} title={t('occasions.preview.title')} help={t('occasions.preview.help')}>
      <div className="occasion-review-card">
        <strong>{rule.name.trim() || t('occasions.untitled')}</strong>
        <dl>
          <div>
            <dt>{t('occasions.account')}</dt>
            <dd>{accountName ?? '—'}</dd>
          </div>
          <div>
            <dt>{t('occasions.occasion')}</dt>
            <dd>{t(`occasions.type.${rule.occasionType}`)}</dd>
          </div>
          <div>
            <dt>{t('occasions.template')}</dt>
            <dd>{templateName ?? '—'}</dd>
          </div>
          <div>
            <dt>{t('occasions.scheduleLabel')}</dt>
            <dd>
              {rule.schedule.sendTime} · {rule.schedule.timeZone}
            </dd>
          </div>
        </dl>
      </div>
      {busy && !preview ? <p role="status">{t('common.loading')}</p> : null}
      {preview ? (
        <>
          <PreviewWindow preview={preview} askedAt={previewAskedAt} timeZone={rule.schedule.timeZone} locale={locale} />
          <div className="occasion-preview-metrics">
            <div>
              <strong>{formatNumber(preview.eligible)}</strong>
              <span>{t('occasions.eligible')}</span>
            </div>
            <div>
              <strong>{formatNumber(preview.excluded)}</strong>
              <span>{t('occasions.excluded')}</span>
            </div>
            <div>
              <strong>{formatNumber(preview.missingPhone)}</strong>
              <span>{t('occasions.missingPhone')}</span>
            </div>
          </div>
          {rule.audience.consentStates.includes('unknown') || unknownConsentCount(preview.occurrences) > 0 ? (
            <p className="occasion-safety-note occasion-unknown-consent-note" role="note">
              {fillPlaceholders(t('occasions.unknownExcludedCount'), {
                count: formatNumber(unknownConsentCount(preview.occurrences)),
              })}
            </p>
          ) : null}
          <div className="occasion-preview-list">
            {preview.occurrences.slice(0, 8).map((occurrence) => (
              <div key={`${occurrence.contactId}-${occurrence.occurrenceKey}`}>
                <span>
                  <strong>{occurrence.contactName}</strong>
                  <small>{occurrence.phone}</small>
                </span>
                <span>{occurrence.eventDate}</span>
                {occurrence.status === 'eligible' ? (
                  <StatusPill tone="success">{t('occasions.eligible')}</StatusPill>
                ) : (
                  <span className="occasion-exclusion">
                    <StatusPill tone="warning">{t('occasions.excluded')}</StatusPill>
                    <small className="occasion-exclusion-reason" title={t('occasions.exclusionReasonLabel')}>
                      {t(exclusionReasonKey(occurrence.exclusionReason))}
                    </small>
                  </span>
                )}
              </div>
            ))}
          </div>
        </>
      ) : null}
      <div className="occasion-test-send">
        <div>
          <strong>{t('occasions.testSend')}</strong> <small>{t('occasions.optional')}</small>
          <p>{t('occasions.testOptionalHelp')}</p>
        </div>
        <ContactSearchField value={contactSearch} label={t('occasions.searchTestContact')} onChange={onContactSearch} />
        <label>
          <span>{t('occasions.testContact')}</span>
          <select
            value={testContact?.id ?? ''}
            onChange={(event) => onTestContact(choices.find((contact) => contact.id === event.target.value) ?? null)}
          >
            <option value="">{t('occasions.chooseContact')}</option>
            {choices.map((contact) => (
              <option key={contact.id} value={contact.id} disabled={!contact.phone}>
                {contact.displayName} · {contact.phone ?? t('occasions.missingPhone')}
              </option>
            ))}
          </select>
        </label>
        <MoreContactsHint shown={contacts.length} total={contactTotal} />
        <button type="button" className="button button-secondary" disabled={!testContact || busy} onClick={onSendTest}>
          <Send size={16} aria-hidden="true" />
          {t('occasions.sendTest')}
        </button>
        {testStatus ? (
          <p className="occasion-test-status" role="status">
            <CircleCheck size={16} aria-hidden="true" />
            {testStatus}
          </p>
        ) : null}
      </div>
    </Section>
  );
}

/** Names the days the preview's figures count, in the rule's zone and the user's date format. */
function PreviewWindow({ preview, askedAt, timeZone, locale }: { preview: OccasionPreview; askedAt: number; timeZone: string; locale: string }) {
  const { t, formatNumber } = useI18n();
  const covered = previewWindow(preview.occurrences, PREVIEW_DAYS, askedAt);
  const text = fillPlaceholders(t(covered.cut ? 'occasions.previewWindowCut' : 'occasions.previewWindow'), {
    from: formatDayInZone(locale, covered.from, timeZone),
    to: formatDayInZone(locale, covered.to, timeZone),
    count: formatNumber(PREVIEW_LIMIT),
  });
  return <p className="occasion-preview-window">{text}</p>;
}
