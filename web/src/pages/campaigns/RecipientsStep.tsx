import { Search } from 'lucide-react';
import type { ReactNode } from 'react';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { StatusPill, type Tone } from '../../shared/StatusPill';
import { consentOptions, type ContactRecord, type TagRecord } from './editorModel';

const consentKeys: Record<string, string> = {
  opted_in: 'campaigns.consent.opted_in',
  unknown: 'campaigns.consent.unknown',
  opted_out: 'campaigns.consent.opted_out',
};

function consentTone(state: string | null): Tone {
  if (state === 'opted_in') return 'success';
  if (state === 'opted_out') return 'danger';
  return 'warning';
}

const toggled = (list: string[], value: string) => (list.includes(value) ? list.filter((item) => item !== value) : [...list, value]);

export function RecipientsStep({
  tags, contacts, contactTotal, selectedTags, consentStates, selectedContacts, search, onTags, onConsent, onContacts, onSearch,
}: {
  tags: TagRecord[];
  contacts: ContactRecord[];
  contactTotal: number;
  selectedTags: string[];
  consentStates: string[];
  selectedContacts: string[];
  search: string;
  onTags: (tags: string[]) => void;
  onConsent: (states: string[]) => void;
  onContacts: (contacts: string[]) => void;
  onSearch: (search: string) => void;
}) {
  const { t, formatNumber } = useI18n();
  // The core has already narrowed the page to the chosen tags and consent states.
  const shown = contacts;
  const option = (checked: boolean, label: ReactNode, onChange: () => void, key: string, className = '') => (
    <label key={key} className={`${checked ? 'is-selected ' : ''}${className}`.trim() || undefined}>
      <input type="checkbox" checked={checked} onChange={onChange} />
      {label}
    </label>
  );
  return (
    <div className="campaign-recipient-step">
      <h2>{t('campaigns.recipients')}</h2>
      <p className="muted">{t('campaigns.sourceHelp')}</p>
      <div className="campaign-source-grid">
        <fieldset className="campaign-filter-group">
          <legend>{t('campaigns.source')}</legend>
          <div className="campaign-filter-options">
            {option(selectedTags.length === 0, t('campaigns.allTags'), () => onTags([]), 'all')}
            {tags.map((tag) =>
              option(
                selectedTags.includes(tag.id),
                <>
                  <span className="campaign-tag-swatch" style={{ background: tag.color }} aria-hidden="true" />
                  {tag.name}
                </>,
                () => onTags(toggled(selectedTags, tag.id)),
                tag.id,
                'campaign-tag-option',
              ),
            )}
          </div>
        </fieldset>
        <fieldset className="campaign-filter-group">
          <legend>{t('campaigns.filterConsent')}</legend>
          <div className="campaign-filter-options">
            {option(consentStates.length === 0, t('campaigns.allConsentStates'), () => onConsent([]), 'all')}
            {consentOptions.map((state) =>
              option(consentStates.includes(state), t(consentKeys[state]), () => onConsent(toggled(consentStates, state)), state),
            )}
          </div>
        </fieldset>
      </div>
      <p className="muted campaign-filter-logic">{t('campaigns.filterLogic')}</p>
      <div className="section-heading">
        <div>
          <h3>{t('campaigns.individualContacts')}</h3>
          <p>{t('campaigns.individualContactsHelp')}</p>
        </div>
        <span className="campaign-selected-count">
          {fillPlaceholders(t('campaigns.selected'), { count: formatNumber(selectedContacts.length) })}
        </span>
      </div>
      <label className="search-field campaign-live-search">
        <Search size={18} aria-hidden="true" />
        <span className="sr-only">{t('campaigns.searchContacts')}</span>
        <input type="search" value={search} placeholder={t('campaigns.searchContacts')} onChange={(event) => onSearch(event.target.value)} />
      </label>
      <div className="recipient-picker">
        {shown.length === 0 ? <p className="muted">{t('campaigns.noMatchingContacts')}</p> : null}
        {contactTotal > contacts.length ? (
          <p className="muted campaign-contact-more">
            {fillPlaceholders(t('campaigns.moreContacts'), { shown: formatNumber(contacts.length), total: formatNumber(contactTotal) })}
          </p>
        ) : null}
        {shown.map((contact) => (
          <label key={contact.id} className={selectedContacts.includes(contact.id) ? 'is-selected' : undefined}>
            <input
              type="checkbox"
              checked={selectedContacts.includes(contact.id)}
              onChange={() => onContacts(toggled(selectedContacts, contact.id))}
            />
            <span className="avatar small" aria-hidden="true">
              {contact.displayName.slice(0, 2).toUpperCase()}
            </span>
            <span className="recipient-picker-name">
              <strong>{contact.displayName}</strong>
              <small>{contact.phone ?? ''}</small>
            </span>
            <StatusPill tone={consentTone(contact.consentState)}>
              {t(consentKeys[contact.consentState ?? 'unknown'] ?? 'campaigns.consent.unknown')}
            </StatusPill>
          </label>
        ))}
      </div>
    </div>
  );
}
