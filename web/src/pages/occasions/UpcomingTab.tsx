import { Clock3, Pause, Pencil, TriangleAlert } from 'lucide-react';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { Pager } from '../../shared/Pager';
import { formatInZone } from './occasionModel';
import type { OccasionDto, OccasionOccurrence, PageOf } from './occasionTypes';

/**
 * What the Upcoming tab holds: a page of occurrences, or the active rules that stop the core from
 * listing any (their template is no longer approved), or the failure of the read.
 */
export type UpcomingView =
  | { kind: 'page'; page: PageOf<OccasionOccurrence>; zones: ReadonlyMap<string, string> }
  | { kind: 'blocked'; rules: OccasionDto[] }
  | { kind: 'failed'; failure: unknown };

export function UpcomingTab({
  view,
  failureText,
  range,
  onRange,
  onPage,
  onSkip,
  onEdit,
  onPause,
}: {
  view: UpcomingView | undefined;
  /** The words of a failed read (`view` of kind "failed"). */
  failureText: (failure: unknown) => string;
  range: number;
  onRange: (days: number) => void;
  onPage: (page: number) => void;
  onSkip: (occurrence: OccasionOccurrence) => void;
  onEdit: (rule: OccasionDto) => void;
  onPause: (rule: OccasionDto) => void;
}) {
  const { t, locale } = useI18n();
  const tile = (ms: number) => {
    const date = new Date(ms);
    return {
      day: new Intl.DateTimeFormat(locale, { day: '2-digit' }).format(date),
      month: new Intl.DateTimeFormat(locale, { month: 'short' }).format(date),
    };
  };
  const page = view?.kind === 'page' ? view.page : null;

  return (
    <section className="surface occasion-list-surface">
      <div className="occasion-toolbar">
        <div>
          <h2>{t('occasions.upcomingTitle')}</h2>
          <p>{t('occasions.upcomingHelp')}</p>
          <p className="occasion-upcoming-note">{t('occasions.upcomingExcludedNote')}</p>
        </div>
        <label>
          <span>{t('occasions.range')}</span>
          <select value={range} onChange={(event) => onRange(Number(event.target.value))}>
            {[7, 30, 90].map((days) => (
              <option key={days} value={days}>
                {days} {t('occasions.days')}
              </option>
            ))}
          </select>
        </label>
      </div>
      {view?.kind === 'blocked' ? (
        <div className="occasion-upcoming-blocked" role="alert">
          <TriangleAlert size={18} aria-hidden="true" />
          <div>
            <strong>{t('occasions.upcomingBlocked')}</strong>
            <ul>
              {view.rules.map((rule) => (
                <li key={rule.id}>
                  <p>{fillPlaceholders(t('occasions.upcomingBlockedRule'), { name: rule.name, template: rule.templateName })}</p>
                  <div className="occasion-upcoming-blocked-actions">
                    <button type="button" className="button button-secondary button-small" onClick={() => onEdit(rule)}>
                      <Pencil size={14} aria-hidden="true" />
                      {fillPlaceholders(t('occasions.editNamed'), { name: rule.name })}
                    </button>
                    <button type="button" className="button button-secondary button-small" onClick={() => onPause(rule)}>
                      <Pause size={14} aria-hidden="true" />
                      {fillPlaceholders(t('occasions.pauseNamed'), { name: rule.name })}
                    </button>
                  </div>
                </li>
              ))}
            </ul>
          </div>
        </div>
      ) : null}
      {view?.kind === 'failed' ? (
        <p className="form-error occasion-tab-error" role="alert">
          {failureText(view.failure)}
        </p>
      ) : null}
      {page && page.data.length > 0 ? (
        <>
          <div className="occasion-upcoming-list">
            {page.data.map((occurrence) => {
              const date = tile(occurrence.sendAt);
              const zone = view?.kind === 'page' ? view.zones.get(occurrence.ruleId) : undefined;
              return (
                <article key={`${occurrence.ruleId}-${occurrence.contactId}-${occurrence.occurrenceKey}`}>
                  <div className="occasion-date-tile">
                    <strong>{date.day}</strong>
                    <span>{date.month}</span>
                  </div>
                  <div>
                    <strong>{occurrence.contactName}</strong>
                    <small>
                      {occurrence.ruleName} · {occurrence.phone}
                    </small>
                  </div>
                  <div>
                    <strong>{formatInZone(locale, occurrence.sendAt, zone).time}</strong>
                    <small>{[zone, occurrence.templateName].filter(Boolean).join(' · ')}</small>
                  </div>
                  <button type="button" className="button button-secondary button-small" onClick={() => onSkip(occurrence)}>
                    {t('occasions.skipThis')}
                  </button>
                </article>
              );
            })}
          </div>
          <Pager
            page={page.page}
            pageSize={page.pageSize}
            total={page.total}
            label={t('occasions.upcomingTitle')}
            rangeOf={t('occasions.rangeOf')}
            previous={t('occasions.previousPage')}
            next={t('occasions.nextPage')}
            onPage={onPage}
          />
        </>
      ) : null}
      {page && page.data.length === 0 ? (
        <EmptyState icon={Clock3} title={t('occasions.noUpcoming')} detail={t('occasions.noUpcomingHelp')} />
      ) : null}
    </section>
  );
}
