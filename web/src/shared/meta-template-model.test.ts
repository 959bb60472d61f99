import { describe, expect, it } from 'vitest';
import {
  buttonUrlType,
  contactVariables,
  convertParameterFormat,
  emptyMetaTemplateConfig,
  extractVariables,
  hasBoundaryVariable,
  isTemplateLanguage,
  isValidButton,
  isValidButtonSet,
  languageName,
  suggestMapping,
  templateLanguages,
  type MetaTemplateButtonConfig,
} from './meta-template-model';

const button = (partial: Partial<MetaTemplateButtonConfig>): MetaTemplateButtonConfig => ({
  type: 'quick_reply',
  text: 'Yes',
  value: 'yes',
  ...partial,
});
const quick = button({});
const url = button({ type: 'url', text: 'Shop', value: 'https://shop.example.com', url: 'https://shop.example.com' });

describe('languages', () => {
  it('lists 111 languages with unique codes', () => {
    expect(templateLanguages).toHaveLength(111);
    expect(new Set(templateLanguages.map((l) => l.code)).size).toBe(111);
    expect(templateLanguages[0]).toEqual({ name: 'Afrikaans', code: 'af' });
    expect(templateLanguages[110]).toEqual({ name: 'Zulu', code: 'zu' });
  });

  it.each([
    ['ms', 'Malay'],
    ['en_MY', 'English (MYS)'],
    ['fr_CI', 'French (CIV)'],
    ['en_GB', 'English (UK)'],
    ['zh_TW', 'Chinese (TAI)'],
    ['ky_KG', 'Kyrgyz (Kyrgyzstan)'],
    ['si_LK', 'Sinhala'],
    ['xx_YY', 'xx_YY'],
  ])('%s is named %s', (code, name) => {
    expect(languageName(code)).toBe(name);
  });

  it('checks codes exactly, letter case included', () => {
    expect(isTemplateLanguage('en_US')).toBe(true);
    expect(isTemplateLanguage('en_us')).toBe(false);
  });
});

describe('variables', () => {
  it('finds names in order with repeats and inner blanks', () => {
    expect(extractVariables('Hi {{first_name}}, {{ 1 }} and {{first_name}}')).toEqual(['first_name', '1', 'first_name']);
  });

  it.each([
    ['  {{1}} is your code', true],
    ['Your code is {{first_name}}', true],
    ['Your code is {{ 1 }}', false],
    ['Hello {{1}} there', false],
    ['{{0}} leading zero', false],
    ['   ', false],
  ])('boundary variable in %j is %s', (text, expected) => {
    expect(hasBoundaryVariable(text)).toBe(expected);
  });

  it('suggests mappings, keeping existing ones and falling back by position', () => {
    const body = 'Hi {{first_name}}, order {{2}} ships to {{address}}';
    expect(suggestMapping(body, [{ key: '2', value: 'fixed' }])).toEqual([
      { key: 'first_name', value: '{{first_name}}' },
      { key: '2', value: 'fixed' },
      { key: 'address', value: '{{address}}' },
    ]);
    expect(suggestMapping('A {{x}} B {{y}}', [], ['email'])).toEqual([
      { key: 'x', value: '{{email}}' },
      { key: 'y', value: '{{email}}' },
    ]);
    expect(suggestMapping('A {{x}} B', [], [])).toEqual([{ key: 'x', value: '{{first_name}}' }]);
  });

  it('converts between numbered and named formats', () => {
    const named = 'Hi {{customer}}, your note: {{note}} today';
    const numbered = convertParameterFormat(
      named,
      [
        { key: 'customer', value: '{{first_name}}' },
        { key: 'note', value: 'thanks for visiting' },
      ],
      'numbered',
    );
    expect(numbered.body).toBe('Hi {{1}}, your note: {{2}} today');
    expect(numbered.parameters).toEqual([
      { key: '1', value: '{{first_name}}' },
      { key: '2', value: 'thanks for visiting' },
    ]);
    const back = convertParameterFormat(numbered.body, numbered.parameters, 'named');
    expect(back.body).toBe('Hi {{first_name}}, your note: {{variable_2}} today');
  });

  it('gives a repeated variable the name chosen for its last occurrence', () => {
    const result = convertParameterFormat('Call {{1}} or {{1}} now', [{ key: '1', value: '{{phone}}' }], 'named');
    expect(result.body).toBe('Call {{phone_2}} or {{phone_2}} now');
    expect(result.parameters).toEqual([
      { key: 'phone_2', value: '{{phone}}' },
      { key: 'phone_2', value: '{{phone}}' },
    ]);
  });

  it('names a custom-field mapping by position', () => {
    const result = convertParameterFormat('Hi {{1}} there', [{ key: '1', value: '{{custom.loyalty_tier}}' }], 'named');
    expect(result.body).toBe('Hi {{variable_1}} there');
  });

  it('fills unmapped variables from the variable list', () => {
    const result = convertParameterFormat('A {{x}} B {{y}} C', [], 'numbered', ['email', 'phone']);
    expect(result.parameters).toEqual([
      { key: '1', value: '{{email}}' },
      { key: '2', value: '{{phone}}' },
    ]);
  });
});

describe('buttons', () => {
  const dynamic = button({ type: 'url', urlType: 'dynamic', text: 'Track', url: 'https://shop.example.com/track/{{1}}', value: '{{first_name}}' });

  it.each([
    ['quick reply with payload', quick, true],
    ['quick reply without payload', button({ value: ' ' }), false],
    ['label of 26 characters', button({ text: 'x'.repeat(26) }), false],
    ['static url', url, true],
    ['static url that is not a web address', button({ type: 'url', text: 'Go', value: 'ftp://x', url: 'ftp://x', urlType: 'static' }), false],
    ['dynamic url', dynamic, true],
    ['dynamic url whose value is an address', { ...dynamic, value: 'https://other.example' }, false],
    ['dynamic url not ending in {{1}}', { ...dynamic, url: 'https://shop.example.com/{{1}}/track' }, false],
    ['voice call label of 21 characters', button({ type: 'voice_call', text: 'x'.repeat(21), value: '' }), false],
    ['voice call ttl 43200', button({ type: 'voice_call', text: 'Call us', value: '', ttlMinutes: 43_200 }), true],
    ['voice call ttl 43201', button({ type: 'voice_call', text: 'Call us', value: '', ttlMinutes: 43_201 }), false],
    ['voice call without ttl', button({ type: 'voice_call', text: 'Call us', value: '' }), true],
    ['copy code of 21 characters', button({ type: 'copy_code', text: 'Copy', value: 'x'.repeat(21) }), false],
    ['flow', button({ type: 'flow', text: 'Book', value: 'token', flowId: '12345', flowActionData: '{"a":1}' }), true],
    ['flow with 4-digit id', button({ type: 'flow', text: 'Book', value: 'token', flowId: '1234' }), false],
    ['flow with array data', button({ type: 'flow', text: 'Book', value: 'token', flowId: '12345', flowActionData: '[]' }), false],
  ])('%s', (_name, candidate, expected) => {
    expect(isValidButton(candidate)).toBe(expected);
  });

  it('infers the url type from the value', () => {
    expect(buttonUrlType({ value: 'HTTPS://shop.example.com' })).toBe('static');
    expect(buttonUrlType({ value: 'https://shop.example.com/{{1}}' })).toBe('dynamic');
    expect(buttonUrlType({ value: 'https://x.example', urlType: 'dynamic' })).toBe('dynamic');
  });

  const copy = button({ type: 'copy_code', text: 'Copy', value: 'SAVE10' });
  it.each([
    ['quick, quick, url', [quick, quick, url], true],
    ['url, quick, quick', [url, quick, quick], true],
    ['url, quick, url', [url, quick, url], false],
    ['quick, url, quick', [quick, url, quick], false],
    ['three url buttons', [url, url, url], false],
    ['two copy-code buttons', [copy, copy], false],
    ['eleven quick replies', Array(11).fill(quick), false],
    ['no buttons', [], true],
  ])('button set %s', (_name, set, expected) => {
    expect(isValidButtonSet(set as MetaTemplateButtonConfig[])).toBe(expected);
  });
});

describe('empty configuration', () => {
  it('is named with no header, footer, parameters or buttons', () => {
    expect(emptyMetaTemplateConfig()).toEqual({
      parameterFormat: 'named',
      bodyParameters: [],
      header: { type: 'none', text: '', latitude: '', longitude: '', locationName: '', locationAddress: '' },
      footer: '',
      buttons: [],
    });
    expect(contactVariables).toHaveLength(18);
    expect(contactVariables[0]).toBe('first_name');
  });
});
