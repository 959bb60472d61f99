import { describe, expect, it } from 'vitest';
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

  it('adds the limit sentence only to a truncated export', () => {
    const texts: Record<string, string> = {
      'audit.exported': 'Exported {count} redacted events to {file}.',
      'audit.limitApplied': 'The configured 50,000-row safety limit was applied.',
    };
    const t = (key: string) => texts[key] ?? key;
    const n = (value: number) => value.toLocaleString('en');
    expect(exportMessage({ fileName: 'a.csv', rowCount: 12, truncated: false }, t, n)).toBe(
      'Exported 12 redacted events to a.csv.',
    );
    expect(exportMessage({ fileName: 'a.json', rowCount: 50000, truncated: true }, t, n)).toBe(
      'Exported 50,000 redacted events to a.json. The configured 50,000-row safety limit was applied.',
    );
  });
});
