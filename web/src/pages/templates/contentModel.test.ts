import { describe, expect, it } from 'vitest';
import { emptyMetaTemplateConfig, type MetaTemplateConfig } from '../../shared/meta-template-model';
import {
  addVariable,
  applyFormatting,
  buttonOfType,
  changeBody,
  changeHeaderText,
  changeHeaderType,
  changeParameterFormat,
  crmChoiceOf,
  mappingFromOption,
  crmOptionValue,
  offeredNames,
  previewText,
} from './contentModel';

const names = offeredNames([{ fieldKey: 'loyalty_tier' }]);
const config = (patch: Partial<MetaTemplateConfig> = {}): MetaTemplateConfig => ({ ...emptyMetaTemplateConfig(), ...patch });

describe('body changes keep the mappings in step with the variables', () => {
  it('keeps a chosen mapping, suggests one for a new variable and drops a removed one', () => {
    const start = changeBody('Hi {{1}}, order {{2}}', config({ parameterFormat: 'numbered' }), names);
    expect(start.config.bodyParameters).toEqual([
      { key: '1', value: '{{first_name}}' },
      { key: '2', value: '{{last_name}}' },
    ]);
    const chosen = { ...start.config, bodyParameters: [{ key: '1', value: 'VIP' }, start.config.bodyParameters[1]] };
    const grown = changeBody('Hi {{1}}, order {{2}} from {{3}}', chosen, names);
    expect(grown.config.bodyParameters.map((p) => p.value)).toEqual(['VIP', '{{last_name}}', '{{display_name}}']);
    const shrunk = changeBody('Hi {{1}}', grown.config, names);
    expect(shrunk.config.bodyParameters).toEqual([{ key: '1', value: 'VIP' }]);
  });

  it('maps a variable named after a contact or custom field to that field', () => {
    const change = changeBody('Dear {{company}}, tier {{custom.loyalty_tier}}', config(), names);
    expect(change.config.bodyParameters).toEqual([
      { key: 'company', value: '{{company}}' },
      { key: 'custom.loyalty_tier', value: '{{custom.loyalty_tier}}' },
    ]);
  });

  it.each([
    ['numbered', '', '{{1}}'],
    ['numbered', 'Hello', 'Hello {{1}}'],
    ['named', 'Hello', 'Hello {{variable_1}}'],
  ] as const)('Add variable in %s format appends the next name to %j', (format, body, expected) => {
    const change = addVariable(body, config({ parameterFormat: format }), names);
    expect(change.body).toBe(expected);
    expect(change.config.bodyParameters).toHaveLength(1);
  });

  it('numbers the added variable after the existing ones', () => {
    const start = changeBody('A {{1}} b {{2}} c', config({ parameterFormat: 'numbered' }), names);
    expect(addVariable(start.body, start.config, names).body).toBe('A {{1}} b {{2}} c {{3}}');
  });

  it('Bold on an empty body writes its own label and suggests no mapping', () => {
    const body = applyFormatting('', 'bold', 'Bold');
    expect(body).toBe('*Bold*');
    expect(changeBody(body, config(), names).config.bodyParameters).toEqual([]);
    expect(applyFormatting('x', 'monospace', 'Mono')).toBe('x```Mono```');
  });

  it('switching the variable type rewrites the body and carries each mapping over', () => {
    const named = changeBody('Hi {{first_name}}, code {{promo}} today', config(), names);
    named.config.bodyParameters[1].value = 'SAVE20';
    const numbered = changeParameterFormat(named.body, named.config, 'numbered', names);
    expect(numbered.body).toBe('Hi {{1}}, code {{2}} today');
    expect(numbered.config.parameterFormat).toBe('numbered');
    expect(numbered.config.bodyParameters).toEqual([
      { key: '1', value: '{{first_name}}' },
      { key: '2', value: 'SAVE20' },
    ]);
    const back = changeParameterFormat(numbered.body, numbered.config, 'named', names);
    expect(back.body).toBe('Hi {{first_name}}, code {{variable_2}} today');
  });
});

describe('header and buttons', () => {
  it('a text header maps its first variable and forgets it when the variable goes', () => {
    const header = emptyMetaTemplateConfig().header;
    const withVariable = changeHeaderText({ ...header, type: 'text' }, 'Order for {{name}}');
    expect(withVariable.parameter).toEqual({ key: 'name', value: '{{first_name}}' });
    const kept = changeHeaderText({ ...withVariable, parameter: { key: 'name', value: '{{company}}' } }, 'For {{who}}');
    expect(kept.parameter).toEqual({ key: 'who', value: '{{company}}' });
    expect(changeHeaderText(kept, 'Order ready').parameter).toBeUndefined();
  });

  it('another header type starts from an empty header', () => {
    const text = { ...emptyMetaTemplateConfig().header, type: 'text' as const, text: 'Hi {{1}}', parameter: { key: '1', value: 'x' } };
    const image = changeHeaderType(text, 'image');
    expect(image).toEqual({ ...emptyMetaTemplateConfig().header, type: 'image' });
    expect(changeHeaderType(text, 'text')).toBe(text);
  });

  it('choosing a button type replaces the whole button with its defaults', () => {
    expect(buttonOfType('voice_call')).toEqual({ type: 'voice_call', text: 'Call on WhatsApp', value: '', ttlMinutes: 10080 });
    expect(buttonOfType('flow')).toMatchObject({ text: 'Complete Flow', flowActionData: '{}', flowAction: 'NAVIGATE' });
    expect(buttonOfType('quick_reply')).toEqual({ type: 'quick_reply', text: '', value: 'reply' });
  });
});

describe('CRM field control and live preview', () => {
  const fields = [{ fieldKey: 'loyalty_tier' }];

  it.each([
    ['{{first_name}}', { kind: 'contact', name: 'first_name' }],
    ['{{custom.loyalty_tier}}', { kind: 'custom', key: 'loyalty_tier' }],
    ['{{custom.gone}}', { kind: 'text' }],
    ['VIP', { kind: 'text' }],
    ['', { kind: 'text' }],
  ])('%j is shown as %j', (value, choice) => {
    expect(crmChoiceOf(value, fields)).toEqual(choice);
  });

  it('each option sets the mapping it stands for; Custom text empties it', () => {
    for (const value of ['{{email}}', '{{custom.loyalty_tier}}']) {
      expect(mappingFromOption(crmOptionValue(crmChoiceOf(value, fields)))).toBe(value);
    }
    expect(mappingFromOption('text')).toBe('');
  });

  it('shows each variable as what it is mapped to, and leaves unmapped ones as written', () => {
    const label = (mapping: string) => (mapping === '{{first_name}}' ? '[First Name]' : mapping);
    const text = previewText('Hi {{ 1 }}, use {{2}} by {{3}}', [
      { key: '1', value: '{{first_name}}' },
      { key: '2', value: 'SAVE20' },
    ], label);
    expect(text).toBe('Hi [First Name], use SAVE20 by {{3}}');
  });
});
