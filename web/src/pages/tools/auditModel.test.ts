import { describe, expect, it } from 'vitest';
import { countText, translate } from '../../i18n/dictionaries';
import {
  actorTypeKey,
  auditPageCount,
  buildAuditQuery,
  categoryKey,
  categoryTone,
  endOfLocalDay,
  exportMessage,
  initialFilters,
  startOfLocalDay,
} from './auditModel';

describe('audit query', () => {
  it('turns the date boxes into the bounds of local days', () => {
    expect(startOfLocalDay('2026-03-05')).toBe(new Date(2026, 2, 5, 0, 0, 0, 0).getTime());
    expect(endOfLocalDay('2026-03-05')).toBe(new Date(2026, 2, 5, 23, 59, 59, 999).getTime());
    expect(endOfLocalDay('2026-03-05')! - startOfLocalDay('2026-03-05')!).toBe(86_399_999);
  });

  it.each(['', 'soon', '2026-02-30', '2026-13-01', '26-01-01'])('reads %j as no bound', (text) => {
    expect(startOfLocalDay(text)).toBeNull();
    expect(endOfLocalDay(text)).toBeNull();
  });

  it('sends a from date alone with toAt null, trimmed texts and the page size', () => {
    const q = buildAuditQuery({ ...initialFilters, fromDate: '2026-01-31', eventType: ' campaign.finalized ', search: ' k-1 ' }, 3);
    expect(q).toEqual({
      category: 'all',
      eventType: 'campaign.finalized',
      actorType: '',
      search: 'k-1',
      fromAt: new Date(2026, 0, 31).getTime(),
      toAt: null,
      page: 3,
      pageSize: 50,
    });
  });
});

describe('audit pages and labels', () => {
  it.each([
    [0, 1],
    [1, 1],
    [50, 1],
    [51, 2],
    [250, 5],
  ])('%i events make %i pages', (total, pages) => {
    expect(auditPageCount(total, 50)).toBe(pages);
  });

  it('labels categories and actors, with a fallback for the unknown', () => {
    expect(categoryKey('sending_setting')).toBe('audit.category.sending_setting');
    expect(categoryTone('security')).toBe('warning');
    expect(categoryTone('contact')).toBe('info');
    expect(actorTypeKey('system')).toBe('audit.actor.system');
    expect(actorTypeKey('contact_sync')).toBe('audit.actor.other');
  });

  it('adds the limit sentence only to a truncated export, in the count\'s plural form', () => {
    const t = (key: string) => translate('en', key) ?? key;
    const count = (key: string, n: number, values?: Record<string, string | number>) => countText('en', key, n, values);
    expect(exportMessage({ fileName: 'a.csv', rowCount: 1, truncated: false }, t, count)).toBe('Exported 1 redacted event to a.csv.');
    expect(exportMessage({ fileName: 'a.json', rowCount: 50000, truncated: true }, t, count)).toBe(
      `Exported 50,000 redacted events to a.json. ${t('audit.limitApplied')}`,
    );
  });
});
