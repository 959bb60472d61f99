import { describe, expect, it } from 'vitest';
import { allExportFields, canBackUp, passphraseToSend, toggleField } from './portabilityModel';

describe('export fields', () => {
  it('lists the 30 fields once, in group order', () => {
    expect(allExportFields).toHaveLength(30);
    expect(new Set(allExportFields).size).toBe(30);
    expect(allExportFields.slice(0, 2)).toEqual(['display_name', 'first_name']);
    expect(allExportFields[29]).toBe('updated_at');
  });

  it('keeps the order in which fields are chosen', () => {
    let s = toggleField([], 'email');
    s = toggleField(s, 'display_name');
    expect(s).toEqual(['email', 'display_name']);
    expect(toggleField(s, 'email')).toEqual(['display_name']);
  });
});

describe('backup pass phrase', () => {
  it.each([
    [false, '', true],
    [true, 'a'.repeat(11), false],
    [true, 'a'.repeat(12), true],
    [true, '😀'.repeat(11), false], // 22 UTF-16 units, 11 characters
    [true, '密'.repeat(12), true],
  ])('encrypt %s with %s: %s', (encrypt, pass, allowed) => {
    expect(canBackUp(encrypt, pass)).toBe(allowed);
  });

  it('sends null for a blank entry or an unencrypted backup', () => {
    expect(passphraseToSend('')).toBeNull();
    expect(passphraseToSend('secret secret', false)).toBeNull();
    expect(passphraseToSend('secret secret')).toBe('secret secret');
  });
});
