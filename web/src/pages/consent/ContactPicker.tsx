import { Search } from 'lucide-react';
import { useCallback, useDeferredValue, useId, useState } from 'react';
import { AppClient } from '../../client/appClient';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { useQuery } from '../../shared/useQuery';
import { CONTACT_PICKER_PAGE, contactOptions, optionLabel, type ContactOption } from './consentModel';

/**
 * The "Contact" choice: a search the core answers (name or phone, over the whole book) and a
 * select of its first matches, each shown with its phone since names repeat. Choosing a contact
 * also fills the destination with its phone.
 */
export function ContactPicker({
  value,
  onPick,
}: {
  value: ContactOption | null;
  onPick: (contact: ContactOption | null) => void;
}) {
  const { t, formatNumber } = useI18n();
  const searchId = useId();
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const query = useQuery(
    useCallback(
      () =>
        AppClient.listContacts({
          search: deferredSearch,
          lifecycleState: 'active',
          sort: 'name_asc',
          page: 1,
          pageSize: CONTACT_PICKER_PAGE,
        }).then((answer) => ({ options: contactOptions(answer), total: answer.total })),
      [deferredSearch],
    ),
  );
  const found = query.data?.options ?? [];
  const total = query.data?.total ?? 0;
  // The linked contact stays a choice whatever the search shows now.
  const options = value && !found.some((c) => c.id === value.id) ? [value, ...found] : found;
  return (
    <div className="consent-field consent-contact-picker">
      <label htmlFor={searchId}>{t('consent.contact')}</label>
      <div className="consent-contact-controls">
        <span className="search-field consent-contact-search">
          <Search size={14} aria-hidden="true" />
          <input
            id={searchId}
            type="search"
            value={search}
            placeholder={t('consent.contactSearch')}
            aria-label={t('consent.contactSearch')}
            onChange={(event) => setSearch(event.target.value)}
          />
        </span>
        <select
          aria-label={t('consent.contact')}
          value={value?.id ?? ''}
          onChange={(event) => onPick(options.find((c) => c.id === event.target.value) ?? null)}
        >
          <option value="">{t('consent.noContact')}</option>
          {options.map((contact) => (
            <option key={contact.id} value={contact.id}>
              {optionLabel(contact)}
            </option>
          ))}
        </select>
      </div>
      {total > found.length ? (
        <small className="muted consent-contact-more">
          {fillPlaceholders(t('consent.contactMore'), { shown: formatNumber(found.length), total: formatNumber(total) })}
        </small>
      ) : null}
    </div>
  );
}
