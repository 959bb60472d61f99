import { Filter, RotateCcw, Search, SlidersHorizontal } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCKED_COLUMNS, READINESS_CODES, READINESS_LABEL, sourceDisplayName, toggleColumn, type ConsentFilter, type ContactSort, type LeadSource } from './contactModel';

export interface FilterValues {
  search: string;
  consent: ConsentFilter;
  sourceId: string;
  sort: ContactSort;
  filterField: string;
  filterValue: string;
}

/** The search box, the filter selects, the extra variable filter and the column picker. */
export function ContactFilters({
  values,
  sources,
  allColumns,
  columns,
  columnHeader,
  onChange,
  onExtraFilter,
  onClear,
  onColumns,
}: {
  values: FilterValues;
  sources: LeadSource[];
  allColumns: string[];
  columns: string[];
  columnHeader: (key: string) => string;
  onChange: (patch: Partial<Pick<FilterValues, 'search' | 'consent' | 'sourceId' | 'sort'>>) => void;
  onExtraFilter: (field: string, value: string) => void;
  onClear: () => void;
  onColumns: (next: string[]) => void;
}) {
  const { t } = useI18n();
  const [pickerOpen, setPickerOpen] = useState(false);
  const [filterRowOpen, setFilterRowOpen] = useState(false);
  const { search, consent, sourceId, sort, filterField, filterValue } = values;

  return (
    <section className="surface contacts-filters">
      <div className="contacts-filter-row">
        <label className="search-field contacts-search">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            value={search}
            placeholder={t('contacts.searchPlaceholder')}
            aria-label={t('contacts.searchPlaceholder')}
            onChange={(event) => onChange({ search: event.target.value })}
          />
        </label>
        <button type="button" className="button button-secondary contacts-add-filter" aria-expanded={filterRowOpen} onClick={() => setFilterRowOpen(!filterRowOpen)}>
          <Filter size={16} aria-hidden="true" />
          {t('contacts.addFilter')}
        </button>
        <label className="contacts-select">
          <span>{t('contacts.filter.consent')}</span>
          <select className="contacts-consent-filter" value={consent} onChange={(event) => onChange({ consent: event.target.value as ConsentFilter })}>
            <option value="">{t('common.all')}</option>
            <option value="unknown">{t('contacts.consent.unknown')}</option>
            <option value="opted_in">{t('contacts.consent.optedIn')}</option>
            <option value="opted_out">{t('contacts.consent.optedOut')}</option>
          </select>
        </label>
        <label className="contacts-select">
          <span>{t('contacts.filter.source')}</span>
          <select value={sourceId} onChange={(event) => onChange({ sourceId: event.target.value })}>
            <option value="">{t('common.all')}</option>
            {sources.map((s) => (
              <option key={s.id} value={s.id}>
                {sourceDisplayName(t, s)}
              </option>
            ))}
          </select>
        </label>
        <label className="contacts-select">
          <span>{t('contacts.filter.sort')}</span>
          <select className="contacts-sort" value={sort} onChange={(event) => onChange({ sort: event.target.value as ContactSort })}>
            <option value="updated_desc">{t('contacts.sort.updated')}</option>
            <option value="created_desc">{t('contacts.sort.created')}</option>
            <option value="name_asc">{t('contacts.sort.nameAsc')}</option>
            <option value="name_desc">{t('contacts.sort.nameDesc')}</option>
          </select>
        </label>
        <button type="button" className="button button-secondary contacts-clear-filters" onClick={onClear}>
          <RotateCcw size={16} aria-hidden="true" />
          {t('contacts.clearFilters')}
        </button>
        <button type="button" className="button button-secondary contacts-manage-columns" aria-expanded={pickerOpen} onClick={() => setPickerOpen(!pickerOpen)}>
          <SlidersHorizontal size={16} aria-hidden="true" />
          {t('contacts.manageColumns')}
        </button>
      </div>
      {filterRowOpen ? (
        <div className="contacts-extra-filter">
          <label className="contacts-select">
            <span>{t('contacts.filter.variable')}</span>
            <select value={filterField} onChange={(event) => onExtraFilter(event.target.value, filterValue)}>
              {allColumns
                .filter((k) => k !== 'updatedAt')
                .map((k) => (
                  <option key={k} value={k}>
                    {columnHeader(k)}
                  </option>
                ))}
            </select>
          </label>
          <label className="contacts-select">
            <span>{t('contacts.filter.contains')}</span>
            {filterField === 'readiness' ? (
              <select value={filterValue} onChange={(event) => onExtraFilter(filterField, event.target.value)}>
                <option value="">{t('common.all')}</option>
                {READINESS_CODES.map((code) => (
                  <option key={code} value={t(READINESS_LABEL[code])}>
                    {t(READINESS_LABEL[code])}
                  </option>
                ))}
              </select>
            ) : (
              <input
                className="contacts-filter-value"
                value={filterValue}
                placeholder={t('contacts.filter.valuePlaceholder')}
                onChange={(event) => onExtraFilter(filterField, event.target.value)}
              />
            )}
          </label>
        </div>
      ) : null}
      {filterValue ? (
        <button type="button" className="filter-chip" onClick={() => onExtraFilter(filterField, '')}>
          {`${columnHeader(filterField)}: ${filterValue} ×`}
        </button>
      ) : null}
      {pickerOpen ? (
        <fieldset className="contacts-column-picker" aria-label={t('contacts.columnsLabel')}>
          <legend>{t('contacts.columnsLabel')}</legend>
          {allColumns.map((k) => (
            <label key={k} className="contacts-column-option">
              <input type="checkbox" checked={columns.includes(k)} disabled={LOCKED_COLUMNS.has(k)} onChange={() => onColumns(toggleColumn(columns, k))} />
              {columnHeader(k)}
            </label>
          ))}
        </fieldset>
      ) : null}
    </section>
  );
}
