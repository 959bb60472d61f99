// What people read in Chinese and Malay: a component rendered in each locale shows neither an
// English sentence of the dictionaries nor a raw code of the core, for the screens where both
// slipped through before.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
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
import { coreDetailTables } from './coreDetails';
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

const coreDir = fileURLToPath(new URL('../../../src/', import.meta.url));

function coreSources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return coreSources(path);
    return /\.(cpp|h)$/.test(name) ? [path] : [];
  });
}

const joinLiterals = (text: string) => [...text.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join('');

/**
 * Every fixed sentence the core refuses with, in the kinds whose sentence reaches the screen:
 * written in place (`AppError::validation("…")`) or through a named constant (`kBadLength`).
 */
function coreRefusalSentences(): Set<string> {
  const text = coreSources(coreDir).map((file) => readFileSync(file, 'utf8')).join('\n');
  const kinds = 'validation|conflict|transport_unavailable|auth_required|network|rate_limited|migration|queue|import|backup|internal';
  const found = new Set<string>();
  for (const m of text.matchAll(new RegExp(`AppError::(?:${kinds})\\(\\s*((?:"(?:[^"\\\\]|\\\\.)*"\\s*)+)\\)`, 'g'))) {
    found.add(joinLiterals(m[1]));
  }
  for (const m of text.matchAll(new RegExp(`AppError::(?:${kinds})\\(\\s*(?:[a-z_]+::)?(k[A-Z]\\w*)\\s*\\)`, 'g'))) {
    const definition = new RegExp(`\\b${m[1]}(?:\\[\\])?\\s*=\\s*((?:"(?:[^"\\\\]|\\\\.)*"\\s*)+);`).exec(text);
    found.add(definition ? joinLiterals(definition[1]) : `unresolved constant ${m[1]}`);
  }
  return found;
}

/**
 * Refusals no person meets from a screen, so they keep the core's English: the screens send only
 * values of their own closed sets and bounds, and always confirm what they ask the person to
 * confirm; the rest are faults inside the app or codes that a screen words itself.
 */
const unmet: Readonly<Record<string, readonly string[]>> = {
  'values the screens choose from their own lists and bounds': [
    'Choose a supported companion application.', 'account id is invalid', 'analytics range must be 7, 30, or 90 days',
    'contact query bounds are invalid', 'invalid Meta template buttons', 'invalid Meta template component configuration',
    'invalid Meta template language code', 'invalid account scope', 'invalid attachment file name', 'invalid attachment identifier',
    'invalid attachment metadata', 'invalid audit page', 'invalid backup schedule', 'invalid bulk contact action',
    'invalid campaign delivery mode', 'invalid campaign page bounds', 'invalid campaign recipient filters',
    'invalid campaign recurrence time', 'invalid campaign report page bounds', 'invalid campaign report query',
    'invalid campaign variant mode', 'invalid consent filter', 'invalid consent page', 'invalid consent source', 'invalid consent state',
    'invalid contact filter variable', 'invalid contact identifier', 'invalid contact lifecycle filter', 'invalid contact sort',
    'invalid country calling code filter', 'invalid custom field type', 'invalid duplicate page', 'invalid existing-contact policy',
    'invalid identifier', 'invalid import preview page', 'invalid import row filter', 'invalid job page bounds', 'invalid job status filter',
    'invalid lead source', 'invalid lead source filter', 'invalid merge field selection', 'invalid messaging account id',
    'invalid missing-value behavior', 'invalid note type', 'invalid notification id', 'invalid notification page bounds',
    'invalid occasion consent filter', 'invalid occasion page bounds', 'invalid occasion schedule', 'invalid occasion schedule timestamp',
    'invalid occasion type or status', 'invalid or duplicate export field', 'invalid suppression reason', 'invalid tag filter',
    'invalid template identifier', 'invalid template kind', 'invalid template language code', 'invalid template page',
    'invalid template review status', 'invalid time zone', 'invalid timeline filter', 'invalid timeline page size', 'invalid timeline scope',
    'invalid timestamp', 'invalid unknown consent policy', 'invalid variant report query', 'job id is required', 'job type filter is too long',
    'page bounds are invalid', 'preview range must be between 1 and 366 days', 'timeline cursor is incomplete',
    'timezone offset must be between -840 and 840 minutes', 'unsupported AI provider', 'unsupported attachment kind',
    'unsupported audit category', 'unsupported audit export format', 'unsupported auto-lock interval', 'unsupported campaign action',
    'unsupported campaign recipient source', 'unsupported desktop lifecycle event', 'unsupported export', 'unsupported export format',
    'unsupported job action', 'unsupported membership action', 'unsupported occasion action', 'unsupported retention target',
    'upcoming range must be 7, 30, or 90 days',
  ],
  'confirmations every screen sends with the action it confirmed': [
    'account removal requires confirmation', 'bulk contact changes require confirmation', 'bulk membership change requires confirmation',
    'campaign deletion requires confirmation', 'campaign restart requires confirmation', 'contact lifecycle change requires confirmation',
    'contact merge requires confirmation', 'custom field removal requires confirmation', 'destructive operation requires confirmation',
    'lead source archival requires confirmation', 'note deletion requires confirmation', 'permanent contact deletion requires confirmation',
    'permanent custom field deletion requires confirmation', 'permanently deleting a template requires confirmation',
    'restore requires confirmation', 'retention deletion requires confirmation', 'starting an import requires confirmation',
    'suppression reversal requires confirmation', 'test send confirmation is required',
  ],
  'faults inside the app, shown to nobody as their own words': [
    'AI credentials could not be encoded', 'AI provider settings could not be encoded', 'Meta credential validation returned an invalid state',
    'Meta credentials could not be encoded', 'Meta template data could not be encoded', 'PIN derivation failed',
    'a listed contact vanished while the page was read', 'an archive entry was begun inside another', 'audit export encoding failed',
    'audit serialization failed', 'campaign template variables are invalid', 'cancelled', 'paused', 'cannot compress a resource',
    'cannot compress the manifest', 'cannot write a JSON object', 'custom field options are not a JSON array',
    'custom field options are not all strings', 'hashing stopped', 'invalid backup job payload', 'invalid export job payload',
    'invalid lifecycle action', 'invalid resource path', 'invalid restore job payload', 'invalid retention job payload',
    'invalid type for a cell, expected a string', 'invalid type, expected a map of cell texts', 'no normalized record', 'not extracted',
    'not hashed', 'startup integrity report is unavailable', 'stored AI credentials are invalid', 'stored AI provider settings are invalid',
    'stored template configuration is invalid', 'template configuration could not be encoded', 'template mapping could not be encoded',
    'template synchronization count overflowed', 'template variables could not be encoded', 'the Meta Graph base URL is invalid',
    'the Meta HTTP client could not initialize', 'the Meta media URL is invalid', 'the Meta message URL is invalid',
    'the Meta phone-number URL is invalid', 'the Meta template URL is invalid', 'the Meta template edit URL is invalid',
    'the Meta upload URL is invalid', 'the Meta upload session URL is invalid', 'the app-lock verifier is invalid',
    'the application data directory is unknown', 'the archive was finished inside an entry', 'the imported tag could not be stored',
    'the staged import headers are unavailable', 'the stored import mapping is not JSON', 'the stored import row is not JSON',
    'transport returned an invalid state', 'unsafe retained resource path', 'unsupported portability job type',
  ],
  'codes the AI draft dialog words by their kind': [
    'AI_TEMPLATE_API_KEY_MISSING', 'AI_TEMPLATE_API_KEY_REJECTED', 'AI_TEMPLATE_CONNECTION_FAILED', 'AI_TEMPLATE_INVALID_RESPONSE',
    'AI_TEMPLATE_PROVIDER_DISABLED', 'AI_TEMPLATE_PROVIDER_RATE_LIMITED', 'AI_TEMPLATE_RESPONSE_FAILED', 'AI_TEMPLATE_RESPONSE_TOO_LARGE',
  ],
};

describe('refusals of the core', () => {
  const sentences = coreRefusalSentences();
  const unmetSentences = new Set(Object.values(unmet).flat());

  it('read in Chinese and Malay wherever a person can meet them', () => {
    expect(sentences.size).toBeGreaterThan(400);
    const untranslated = others.flatMap((locale) =>
      [...sentences]
        .filter((sentence) => !unmetSentences.has(sentence) && translate(locale, `coreDetail.${sentence}`) === sentence)
        .map((sentence) => `${locale}: ${sentence}`),
    );
    expect(untranslated).toEqual([]);
    // A sentence called unmet that the core no longer writes, or that has since been translated, is stale.
    expect([...unmetSentences].filter((sentence) => !sentences.has(sentence) || coreDetailTables['zh-CN'][sentence])).toEqual([]);
  });

  it.each([
    ['scheduling a campaign in the past', 'VALIDATION_ERROR', 'scheduled time cannot be in the past', /过去|现在/, /masa lalu/],
    ['choosing a file of the wrong kind', 'VALIDATION_ERROR', 'selected file has an invalid extension', /^所选文件的扩展名/, /^Sambungan nama fail/],
    ['a contact field past its length', 'VALIDATION_ERROR', 'company is limited to 200 characters', /^公司最多 200 个字符$/, /^Syarikat terhad kepada 200 aksara$/],
    ['an import row with a bad custom number', 'VALIDATION_ERROR', 'custom field vip_level requires a number', /^自定义字段 vip_level/, /^Medan tersuai vip_level/],
    ['a link in the contact-sync folder', 'INTERNAL_ERROR', 'Contact Sync does not read "peers/a.json" in the sync folder: it is a link or not a plain file.', /^联系人同步不读取.*“peers\/a\.json”/, /^Penyegerakan Kenalan tidak membaca "peers\/a\.json"/],
    ['connecting an account in a state that does not allow it', 'CONFLICT', 'account cannot transition from disconnected', /^账户/, /^Keadaan sambungan/],
    ['Meta closing the service window', 'TRANSPORT_UNAVAILABLE', 'META_SERVICE_WINDOW_CLOSED', /模板/, /templat/],
  ] as const)('say %s in the person’s language', (_name, code, detail, zh, ms) => {
    const refused = clientError(code, 'errors.validation', detail);
    expect(detailOrMessage(tOf('zh-CN'), refused)).toMatch(zh);
    expect(detailOrMessage(tOf('ms-MY'), refused)).toMatch(ms);
    for (const locale of others) expect(leaks(locale, `<p>${detailOrMessage(tOf(locale), refused)}</p>`)).toEqual([]);
  });

  it('say a wrong file in plain English too, and give codes of Meta an English sentence', () => {
    expect(detailOrMessage(tOf('en'), clientError('VALIDATION_ERROR', 'errors.validation', 'selected file has an invalid extension'))).toBe(
      "The chosen file does not have the expected extension, or lies inside Parlivo's data folder.",
    );
    expect(detailOrMessage(tOf('en'), clientError('TRANSPORT_UNAVAILABLE', 'errors.transportUnavailable', 'META_TEMPLATE_LIMIT_EXCEEDED'))).not.toMatch(/[A-Z]_[A-Z]/);
  });
});
