// What people read in Chinese and Malay: a component rendered in each locale shows neither an
// English sentence of the dictionaries nor a raw code of the core, for the screens where both
// slipped through before.
import { createElement, type ReactNode } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { Locale } from '../client/types';
import { CampaignReportView } from '../pages/reports/campaign-report';
import type { CampaignReportDetail } from '../pages/campaigns/campaignTypes';
import { ContactMetrics } from '../pages/contacts/ContactOverview';
import { ContactTable } from '../pages/contacts/ContactTable';
import type { ContactRow } from '../pages/contacts/contactModel';
import { LineChart } from '../pages/dashboard/LineChart';
import { formatInZone } from '../pages/occasions/occasionModel';
import { enableOutcomeText, syncOutcomeText } from '../pages/settings/contactSyncModel';
import { TemplateLibrary } from '../pages/templates/TemplateLibrary';
import type { ReplyTemplate } from '../pages/templates/templateTypes';
import { eventSummaryKey } from '../pages/timeline/timelineTypes';
import { clientError } from '../client/errors';
import { detailOrMessage } from '../shared/errorText';
import { dictionaries, translate } from './dictionaries';
import { formatNumber } from './format';
import { I18nProvider } from './I18nProvider';

const others: Locale[] = ['zh-CN', 'ms-MY'];
const tOf = (locale: Locale) => (key: string) => translate(locale, key) ?? '';
const wordsOf = (locale: Locale) => ({ t: tOf(locale), formatNumber: (n: number) => formatNumber(locale, n) });

function render(locale: Locale, node: ReactNode): string {
  return renderToStaticMarkup(createElement(I18nProvider, { locale, dateFormat: 'ymd', children: node }));
}

/** The text a person reads, and the names given to controls. */
function shownText(markup: string): string {
  const labels = [...markup.matchAll(/(?:aria-label|title|placeholder)="([^"]*)"/g)].map((m) => m[1]);
  return [markup.replace(/<[^>]+>/g, '\n'), ...labels].join('\n').replace(/&amp;/g, '&').replace(/&quot;/g, '"');
}

// Names that stay as they are in every language.
const keptWords = new Set(['WhatsApp', 'Meta', 'Parlivo', 'CRM', 'PIN', 'API', 'WABA', 'CSV', 'TXT', 'ID', 'AM', 'PM', 'UTC']);

/** English sentences of the dictionaries and upper-case codes found in a rendering for a locale. */
function leaks(locale: Locale, markup: string): string[] {
  const text = shownText(markup);
  const found: string[] = [];
  for (const [key, english] of Object.entries(dictionaries.en)) {
    if (english.includes(' ') && english.length > 6 && dictionaries[locale][key] !== english && text.includes(english)) {
      found.push(`English "${english}" (${key})`);
    }
  }
  for (const match of text.matchAll(/\b[A-Z][A-Z_]{2,}\b/g)) if (!keptWords.has(match[0])) found.push(`code ${match[0]}`);
  return found;
}

function contact(id: string, extra: Partial<ContactRow>): ContactRow {
  return {
    id,
    firstName: 'Siti',
    lastName: id,
    displayName: `Siti ${id}`,
    email: null,
    company: null,
    phone: '+60123456789',
    isIncomplete: false,
    consentState: 'opted_in',
    lifecycleState: 'active',
    updatedAt: Date.UTC(2026, 0, 2),
    customFields: [],
    ...extra,
  } as ContactRow;
}

function template(id: string, category: string): ReplyTemplate {
  return {
    id,
    name: `greeting_${id}`,
    body: 'Hello {{1}}',
    category,
    archivedAt: null,
    updatedAt: Date.UTC(2026, 0, 2),
    attachment: null,
    metaStatus: 'APPROVED',
    reviewStatus: 'reviewed',
  } as unknown as ReplyTemplate;
}

function oneOffReport(): CampaignReportDetail {
  const campaign = {
    id: 'c1',
    accountId: 'a1',
    accountName: 'Kedai Runcit',
    lastErrorCode: null,
    name: 'Raya sale',
    status: 'completed',
    messageBody: '',
    sourceType: 'all_contacts',
    scheduledAt: null,
    totalRecipients: 1,
    accepted: 1,
    failed: 0,
    excluded: 0,
    variantMode: 'single',
    variantCount: 1,
    jobId: null,
    createdAt: Date.UTC(2026, 0, 2),
    updatedAt: Date.UTC(2026, 0, 2),
    recurrence: { enabled: false, interval: 1, unit: 'week', monthDay: null },
    nextRestartAt: null,
    currentRunNumber: 1,
  };
  return {
    summary: {
      campaign,
      reportKind: 'campaign',
      occasionRuleName: null,
      pending: 0,
      sending: 0,
      acknowledged: 1,
      failed: 0,
      ambiguous: 0,
      excludedAtSend: 0,
      attempted: 1,
      runCount: 1,
      startedAt: Date.UTC(2026, 0, 2),
      completedAt: Date.UTC(2026, 0, 2),
      metaTemplateName: 'raya_sale',
      metaTemplateLanguage: 'ms',
      errors: [],
    },
    recipients: [
      { id: 'r1', displayName: 'Siti', destination: '+60123456789', consent: 'opted_in', status: 'acknowledged', attemptCount: 1, lastErrorCode: null, sentAt: 1 },
    ],
    recipientTotal: 1,
    page: 1,
    pageSize: 50,
    runs: [
      { runNumber: 1, status: 'completed', scheduledAt: null, startedAt: 1, completedAt: Date.UTC(2026, 0, 2), totalRecipients: 1, acknowledged: 1, failed: 0, ambiguous: 0, excluded: 0 },
    ],
  };
}

const noop = () => undefined;

describe('screens in Chinese and Malay', () => {
  const screens: Array<[string, () => ReactNode]> = [
    [
      'template library with Meta categories and a category of the user',
      () =>
        createElement(TemplateLibrary, {
          page: { data: [template('t1', 'MARKETING'), template('t2', 'UTILITY')], total: 2, page: 1, pageSize: 50, categories: ['MARKETING', 'UTILITY'] },
          search: '',
          category: '',
          showArchived: false,
          searchRef: { current: null },
          onSearch: noop,
          onCategory: noop,
          onShowArchived: noop,
          onArchive: noop,
          onEdit: noop,
          onDelete: noop,
        } as unknown as Parameters<typeof TemplateLibrary>[0]),
    ],
    [
      'contacts table with an opted-out contact',
      () =>
        createElement(ContactTable, {
          rows: [contact('a', {}), contact('b', { consentState: 'opted_out' })],
          columns: ['firstName', 'lastName', 'phone', 'readiness'],
          columnHeader: (key: string) => key,
          sources: [],
          selected: new Set<string>(),
          onSelect: noop,
          actions: { timeline: noop, edit: noop, confirm: noop, restore: noop },
          page: 1,
          pageSize: 25,
          total: 2,
          onPage: noop,
        }),
    ],
    ['one-off campaign report', () => createElement(CampaignReportView, { report: oneOffReport(), onClose: noop })],
  ];

  it.each(others.flatMap((locale) => screens.map(([name, screen]) => [locale, name, screen] as const)))(
    '%s: %s shows no English sentence and no raw code',
    (locale, _name, screen) => {
      expect(leaks(locale, render(locale, screen()))).toEqual([]);
    },
  );

  it('the leak check itself finds a raw code and an English sentence', () => {
    expect(leaks('zh-CN', '<p>MARKETING</p><p>Recurring run history</p>')).toEqual([
      'English "Recurring run history" (reports.runHistory)',
      'code MARKETING',
    ]);
  });
});

describe('words that misled', () => {
  it('badge an opted-out contact as opted out, never as ready to message', () => {
    const html = render('en', createElement(ContactTable, {
      rows: [contact('b', { consentState: 'opted_out' })],
      columns: ['firstName', 'lastName', 'phone', 'readiness'],
      columnHeader: (key: string) => key,
      sources: [],
      selected: new Set<string>(),
      onSelect: noop,
      actions: { timeline: noop, edit: noop, confirm: noop, restore: noop },
      page: 1,
      pageSize: 25,
      total: 1,
      onPage: noop,
    }));
    expect(html).not.toContain('WhatsApp ready');
    expect(html).toContain('<span class="status-pill status-danger">Opted out</span>');
  });

  it('count the matches, not the book, while a search narrows the list', () => {
    const counters = { ready: 0, needsPhone: 0, optedOut: 0 };
    expect(render('en', createElement(ContactMetrics, { total: 79, filtered: true, counters }))).toContain('Matching contacts');
    expect(render('en', createElement(ContactMetrics, { total: 1994, filtered: false, counters }))).toContain('Total contacts');
  });

  it('title a one-off campaign’s runs as its send history and show accepted recipients as done', () => {
    const html = render('en', createElement(CampaignReportView, { report: oneOffReport(), onClose: noop }));
    expect(html).toContain('Send history');
    expect(html).not.toContain('Recurring run history');
    expect(html).toContain('<span class="status-pill status-success">Accepted</span>');
    const recurring = oneOffReport();
    recurring.summary.campaign.recurrence.enabled = true;
    expect(render('en', createElement(CampaignReportView, { report: recurring, onClose: noop }))).toContain('Recurring run history');
  });

  it.each([
    ['en', 'Edit greeting_t1'],
    ['zh-CN', `${dictionaries['zh-CN']['common.edit']} greeting_t1`],
  ] as const)('name each template’s Edit button for its template (%s)', (locale, name) => {
    const html = render(locale, createElement(TemplateLibrary, {
      page: { data: [template('t1', 'MARKETING'), template('t2', 'UTILITY')], total: 2, page: 1, pageSize: 50, categories: [] },
      search: '',
      category: '',
      showArchived: false,
      searchRef: { current: null },
      onSearch: noop,
      onCategory: noop,
      onShowArchived: noop,
      onArchive: noop,
      onEdit: noop,
      onDelete: noop,
    } as unknown as Parameters<typeof TemplateLibrary>[0]));
    expect(html).toContain(`aria-label="${name}"`);
    expect(html.match(/template-edit-button" aria-label="[^"]+"/g)).toHaveLength(2);
  });

  it('say what an audit event did to the contact, in every locale', () => {
    for (const locale of ['en', ...others] as Locale[]) {
      const key = eventSummaryKey({ summary: null, eventType: 'contact.created' });
      expect(key).toBe('timeline.event.contactCreated');
      expect(translate(locale, key as string), locale).not.toBe(translate(locale, 'timeline.noDetails'));
    }
    expect(eventSummaryKey({ summary: null, eventType: 'something.else' })).toBe('timeline.noDetails');
    expect(eventSummaryKey({ summary: 'VIP', eventType: 'tag.added' })).toBeNull();
  });

  it('show an occasion’s next run in its own zone, with the zone', () => {
    // 01:00 UTC is 09:00 in Kuala Lumpur.
    const at = Date.UTC(2026, 11, 18, 1, 0);
    const shown = formatInZone('en', at, 'Asia/Kuala_Lumpur');
    expect(shown.time).toMatch(/9:00\sAM/);
    expect(shown.zone).toBe('Asia/Kuala_Lumpur');
    expect(formatInZone('en', at, 'Not/AZone').zone).toBe('');
    expect(formatInZone('en', null, 'Asia/Kuala_Lumpur').time).toBe('—');
  });

  it('draw the sending chart with its values, its value axis and its days', () => {
    const html = render('en', createElement(LineChart, {
      title: 'Campaign sending activity',
      series: [{ label: 'Outbound acknowledged', color: 'red', values: [0, 3, 12] }],
      labels: ['Mon 14', 'Tue 15', 'Wed 16'],
      formatValue: (n: number) => String(n),
    }));
    const text = shownText(html);
    for (const part of ['Mon 14', 'Wed 16', '12', '6', 'Outbound acknowledged']) expect(text).toContain(part);
    expect(html.match(/class="chart-point-value"/g)).toHaveLength(3);
  });

  it('say a first sync that had nothing new to publish as up to date, and count what it did publish', () => {
    const words = wordsOf('en');
    const base = { applied: 2, archived: 0, deleted: 0, skipped: 0, completedAt: 1 };
    expect(syncOutcomeText(words, { ...base, published: 0 })).toMatch(/already had every local contact; 2 incoming/);
    expect(syncOutcomeText(words, { ...base, published: 1994 })).toBe('Sync complete. 1,994 local changes published; 2 incoming changes applied.');
    // Turning sync on in manual mode only shares the book: it says so, not "complete".
    expect(enableOutcomeText(words, 'manual', { ...base, applied: 0, published: 1994 })).toMatch(/^Sync turned on: 1,994 local changes published/);
    expect(enableOutcomeText(words, 'live', { ...base, published: 1994 })).toBe(syncOutcomeText(words, { ...base, published: 1994 }));
  });

  it.each([
    ['en', '3,990', '12,001'],
    ['zh-CN', '3,990', '12,001'],
    ['ms-MY', '3,990', '12,001'],
  ] as const)('write the counts of the sync messages as %s writes numbers', (locale, published, incoming) => {
    const words = wordsOf(locale);
    const result = { applied: 12000, archived: 1, deleted: 0, skipped: 0, completedAt: 1, published: 3990 };
    expect(syncOutcomeText(words, result)).toContain(published);
    expect(syncOutcomeText(words, result)).toContain(incoming);
    expect(syncOutcomeText(words, { ...result, published: 0 })).toContain(incoming);
    expect(enableOutcomeText(words, 'manual', result)).toContain(published);
    expect(syncOutcomeText(words, result)).not.toMatch(/3990|12001/);
  });

  it.each(others)('translate Meta’s refusal of a token (%s)', (locale) => {
    const refused = clientError('AUTHENTICATION_REQUIRED', 'errors.authenticationRequired', 'Meta rejected the token or its WhatsApp permissions');
    expect(detailOrMessage(tOf(locale), refused)).not.toBe(refused.dto.detailSafe);
  });

  it('name no AutoReply in the consent texts, a feature this product does not have', () => {
    for (const locale of ['en', ...others] as Locale[]) {
      const named = Object.entries(dictionaries[locale]).filter(([key, text]) => key.startsWith('consent.') && /AutoReply|AutoBalas|自动回复/.test(text));
      expect(named, locale).toEqual([]);
    }
  });
});
