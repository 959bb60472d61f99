import { describe, expect, it } from 'vitest';
import {
  DEFAULT_COLUMNS,
  buildListQuery,
  bulkActions,
  customCellText,
  pageCounters,
  pageRange,
  parseColumns,
  toggleColumn,
  toggleSelectPage,
  type ContactRow,
  type QueryState,
} from './contactModel';

const labels: Record<string, string> = {
  'contacts.readiness.ready': 'WhatsApp ready',
  'contacts.readiness.incomplete': 'Incomplete',
  'contacts.readiness.missing': 'Needs phone',
};
const t = (key: string) => labels[key] ?? key;

function row(id: string, extra: Partial<ContactRow> = {}): ContactRow {
  return {
    id,
    firstName: 'A',
    lastName: 'B',
    displayName: 'A B',
    displayNameCustom: false,
    company: null,
    jobTitle: null,
    email: null,
    address: null,
    postalCode: null,
    countryName: null,
    countryCode: null,
    phone: '+60123456789',
    countryCallingCode: '60',
    preferredLanguage: null,
    languageCode: null,
    birthday: null,
    customerType: null,
    lifetimeValueMinor: 0,
    currencyCode: 'MYR',
    taxNumber: null,
    notes: null,
    isIncomplete: false,
    telegramUsername: null,
    telegramUserId: null,
    paymentTermsDays: null,
    consentState: 'unknown',
    lastContactedAt: null,
    tags: [],
    sourceId: null,
    sourceName: null,
    assignedProfileId: null,
    assignedProfileName: null,
    lifecycleState: 'active',
    customFields: [],
    createdAt: 0,
    updatedAt: 0,
    ...extra,
  };
}

const baseQuery: QueryState = {
  search: ' ann ',
  view: 'active',
  consent: '',
  sourceId: '',
  sort: 'updated_desc',
  page: 3,
  filterField: 'company',
  filterValue: '',
};

describe('stored columns', () => {
  it.each([
    ['only email gains phone at the end', '["email"]', ['email', 'phone']],
    ['phone kept where it is', '["phone","email"]', ['phone', 'email']],
    ['empty array gives the default', '[]', DEFAULT_COLUMNS],
    ['unreadable text gives the default', '{oops', DEFAULT_COLUMNS],
    ['not an array gives the default', '{"a":1}', DEFAULT_COLUMNS],
    ['nothing stored gives the default', null, DEFAULT_COLUMNS],
  ])('%s', (_name, stored, expected) => {
    expect(parseColumns(stored)).toEqual(expected);
  });

  it('appends checked columns, removes unchecked ones and never touches the locked three', () => {
    expect(toggleColumn(['firstName', 'phone'], 'notes')).toEqual(['firstName', 'phone', 'notes']);
    expect(toggleColumn(['firstName', 'notes', 'phone'], 'notes')).toEqual(['firstName', 'phone']);
    expect(toggleColumn(['firstName', 'phone'], 'phone')).toEqual(['firstName', 'phone']);
  });
});

describe('list query', () => {
  it.each([
    ['readiness label in any case becomes its code', 'readiness', '  nEEDS Phone ', 'missing'],
    ['unmatched readiness text goes lower-cased', 'readiness', 'Maybe', 'maybe'],
    ['other fields go as typed', 'company', ' Acme ', ' Acme '],
  ])('%s', (_name, field, value, sent) => {
    const query = buildListQuery(t, { ...baseQuery, filterField: field, filterValue: value });
    expect(query.filterField).toBe(field);
    expect(query.filterValue).toBe(sent);
  });

  it('leaves the extra filter out when its value is blank and keeps the search untrimmed', () => {
    const query = buildListQuery(t, { ...baseQuery, filterValue: '   ' });
    expect(query).toEqual({
      search: ' ann ',
      lifecycleState: 'active',
      consentState: '',
      sourceId: '',
      sort: 'updated_desc',
      page: 3,
      pageSize: 25,
    });
  });
});

describe('paging and selection', () => {
  it('shows 51–51 of 51 on page 3', () => {
    expect(pageRange(3, 25, 51)).toEqual({ first: 51, last: 51 });
    expect(pageRange(1, 25, 10)).toEqual({ first: 1, last: 10 });
  });

  it('the header checkbox selects the whole page, then nothing', () => {
    const rows = Array.from({ length: 25 }, (_, i) => row(`c${i}`));
    const partial = new Set(['c1', 'c2', 'elsewhere']);
    const all = toggleSelectPage(rows, partial);
    expect(all.size).toBe(25);
    expect(all.has('elsewhere')).toBe(false);
    expect(toggleSelectPage(rows, all).size).toBe(0);
    expect(toggleSelectPage([], new Set()).size).toBe(0);
  });

  it('offers the bulk actions of each view', () => {
    expect(bulkActions('active')).toEqual(['archive', 'trash']);
    expect(bulkActions('archived')).toEqual(['restore', 'trash']);
    expect(bulkActions('deleted')).toEqual(['restore', 'delete']);
  });
});

describe('cells and counters', () => {
  it('joins list values, and shows a dash for none or an inactive definition', () => {
    const contact = row('c', {
      customFields: [
        { fieldDefinitionId: 'tier', fieldKey: 'tier', label: 'Tier', fieldType: 'multi_select', value: ['Gold', 'VIP'] },
        { fieldDefinitionId: 'blank', fieldKey: 'blank', label: 'Blank', fieldType: 'text', value: null },
        { fieldDefinitionId: 'flag', fieldKey: 'flag', label: 'Flag', fieldType: 'boolean', value: false },
      ],
    });
    expect(customCellText(contact, 'tier')).toBe('Gold, VIP');
    expect(customCellText(contact, 'blank')).toBe('—');
    expect(customCellText(contact, 'flag')).toBe('false');
    expect(customCellText(contact, 'gone')).toBe('—');
  });

  it('counts ready, needs-phone and opted-out rows of the page', () => {
    const rows = [
      row('a'),
      row('b', { phone: null }),
      row('c', { isIncomplete: true, consentState: 'opted_out' }),
      // Opted out with a phone: not ready, and no phone is missing either.
      row('d', { consentState: 'opted_out' }),
    ];
    expect(pageCounters(rows)).toEqual({ ready: 1, needsPhone: 2, optedOut: 2 });
  });
});
