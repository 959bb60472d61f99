import { describe, expect, it } from 'vitest';
import {
  BLANK_VARIABLE,
  LANGUAGES,
  REGIONS,
  buildPayload,
  checkForm,
  editorValue,
  initialValues,
  keyFromLabel,
  matchSource,
  rankSuggestions,
  splitOptions,
  withDisplayName,
  withFieldType,
  withLabel,
  withNames,
  type ContactFormValues,
} from './contactFormModel';

const labels: Record<string, string> = { 'contacts.source.manual': 'Manual entry' };
const t = (key: string) => labels[key] ?? key;

function form(extra: Partial<ContactFormValues> = {}): ContactFormValues {
  return { ...initialValues(null, []), firstName: 'Ana', lastName: 'Lee', phone: '+60123456789', ...extra };
}

describe('region and language lists', () => {
  it('hold every ISO code once, sorted by English name', () => {
    expect(REGIONS).toHaveLength(249);
    expect(LANGUAGES).toHaveLength(184);
    expect(LANGUAGES.some((l) => l.code === 'bh')).toBe(true);
    const names = REGIONS.map((r) => r.name);
    expect([...names].sort((a, b) => a.localeCompare(b, 'en'))).toEqual(names);
  });

  it('rank exact name, name prefix, name part, exact code, code part, at most 10', () => {
    const entries = [
      { code: 'XA', name: 'Zed land' },
      { code: 'AL', name: 'Alpha' },
      { code: 'XB', name: 'Central' },
      { code: 'XC', name: 'al' },
      { code: 'XD', name: 'Other' },
      { code: 'AX', name: 'Beta' },
    ];
    expect(rankSuggestions(entries, ' AL ').map((e) => e.code)).toEqual(['XC', 'AL', 'XB']);
    expect(rankSuggestions(entries, 'x').map((e) => e.code)).toEqual(['XA', 'XB', 'XC', 'XD', 'AX']);
    expect(rankSuggestions(REGIONS, '')).toHaveLength(10);
    expect(rankSuggestions(REGIONS, 'zzz')).toEqual([]);
  });
});

describe('display name', () => {
  it('follows the names until customised, and again once retyped to the automatic name', () => {
    let values = withNames(form({ firstName: '', lastName: '' }), 'Ana', 'Lee');
    expect(values.displayName).toBe('Ana Lee');
    values = withDisplayName(values, 'Boss');
    values = withNames(values, 'Anna', 'Lee');
    expect(values.displayName).toBe('Boss');
    values = withDisplayName(values, 'Anna Lee');
    expect(values.displayNameCustom).toBe(false);
    expect(withNames(values, 'Anna', 'Li').displayName).toBe('Anna Li');
  });
});

describe('client checks', () => {
  it.each([
    ['blank phone', { phone: '  ' }, 'Manual entry', 'contactForm.error.required'],
    ['blank first name', { firstName: ' ' }, 'Manual entry', 'contactForm.error.required'],
    ['email without a dot after the at sign', { email: 'ana@example' }, 'Manual entry', 'contactForm.error.email'],
    ['two-letter currency', { currencyCode: 'RM' }, 'Manual entry', 'contactForm.error.currency'],
    ['country not in the list', { countryName: 'Malay' }, 'Manual entry', 'contactForm.error.country'],
    ['language prefix only', { preferredLanguage: 'Engl' }, 'Manual entry', 'contactForm.error.language'],
    ['blank lead source', {}, '  ', 'contactForm.error.source'],
    ['lower-case currency and full names in any case pass', { currencyCode: 'sgd', countryName: ' malaysia ', preferredLanguage: 'ENGLISH' }, 'x', null],
  ])('%s', (_name, extra, source, expected) => {
    expect(checkForm(form(extra as Partial<ContactFormValues>), source)).toBe(expected);
  });

  it('sends the matched names and codes, empty ones for an emptied box, and the currency in upper case', () => {
    const payload = buildPayload(form({ countryName: 'malaysia', preferredLanguage: 'english', currencyCode: 'sgd' }), 'src-1');
    expect(payload).toMatchObject({
      countryName: 'Malaysia',
      countryCode: 'MY',
      preferredLanguage: 'English',
      languageCode: 'en',
      currencyCode: 'SGD',
      sourceId: 'src-1',
    });
    expect(buildPayload(form({ countryName: '', countryCode: 'MY' }), 's')).toMatchObject({ countryName: '', countryCode: '' });
  });

  it('matches the built-in manual source by its display name in any case', () => {
    const sources = [
      { id: 'source-manual', sourceKey: 'manual', name: 'manual', isBuiltin: true, isArchived: false },
      { id: 'web', sourceKey: 'web', name: 'Website', isBuiltin: false, isArchived: false },
    ];
    expect(matchSource(t, sources, ' MANUAL entry ')?.id).toBe('source-manual');
    expect(matchSource(t, sources, 'website')?.id).toBe('web');
    expect(matchSource(t, sources, 'Fair')).toBeUndefined();
  });
});

describe('custom variables', () => {
  it.each([
    ['boolean', 'true', true],
    ['boolean', '', null],
    ['number', '', null],
    ['number', '12.5', 12.5],
    ['date', '2024-02-29', '2024-02-29'],
    ['text', '', null],
  ])('%s editor sends %j as %j', (type, raw, sent) => {
    expect(editorValue(type, raw)).toEqual(sent);
  });

  it('drops the options when the type stops being a select', () => {
    const select = { ...BLANK_VARIABLE, fieldType: 'single_select', options: ['A'], optionsText: 'A, B' };
    const text = withFieldType(select, 'text');
    expect(text.optionsText).toBe('');
    expect(withFieldType(text, 'multi_select').options).toEqual([]);
    expect(withFieldType(select, 'multi_select').optionsText).toBe('A, B');
    expect(splitOptions(' Cold, ,Warm ,, Hot ')).toEqual(['Cold', 'Warm', 'Hot']);
  });
});

describe('the key suggested from a new variable label', () => {
  it.each([
    ['Loyalty tier', 'loyalty_tier'],
    ['  Preferred store #2 ', 'preferred_store_2'],
    ['Café opening date', 'cafe_opening_date'],
    ['2nd phone', 'field_2nd_phone'],
    ['会员等级', ''],
    ['A'.repeat(60), 'a'.repeat(40)],
  ])('%s → %s', (label, key) => {
    expect(keyFromLabel(label)).toBe(key);
    if (key) expect(key).toMatch(/^[a-z][a-z0-9_]{0,39}$/);
  });

  it('follows the label until the key is changed by hand, and never for a saved variable', () => {
    let form = withLabel(BLANK_VARIABLE, 'Loyal');
    form = withLabel(form, 'Loyalty tier');
    expect(form.fieldKey).toBe('loyalty_tier');
    form = withLabel({ ...form, fieldKey: 'tier' }, 'Loyalty tier name');
    expect(form).toMatchObject({ label: 'Loyalty tier name', fieldKey: 'tier' });
    const saved = withLabel({ ...BLANK_VARIABLE, id: 'f1', fieldKey: 'old_key', label: 'Old' }, 'New label');
    expect(saved.fieldKey).toBe('old_key');
  });
});
