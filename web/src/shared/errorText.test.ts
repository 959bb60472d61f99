import { describe, expect, it } from 'vitest';
import { clientError } from '../client/errors';
import { CONTACT_ERROR_FIELDS } from '../pages/contacts/contactFormModel';
import { detailOrMessage, fieldOfError } from './errorText';

const t = (key: string) => (key === 'errors.validation' ? 'Please review the highlighted information.' : key === 'errors.internal' ? 'internal' : '');

describe('error text', () => {
  it.each([
    ['a detail wins over the key', clientError('VALIDATION_ERROR', 'errors.validation', 'phone is required'), 'phone is required'],
    ['no detail falls back to the key text', clientError('VALIDATION_ERROR', 'errors.validation'), 'Please review the highlighted information.'],
    ['an empty detail counts as none', clientError('VALIDATION_ERROR', 'errors.validation', ''), 'Please review the highlighted information.'],
    ['anything else is internal', new Error('boom'), 'internal'],
  ])('%s', (_name, error, expected) => {
    expect(detailOrMessage(t, error)).toBe(expected);
  });
});

describe('the contact field a core detail names', () => {
  // Details as the core words them; the first matching rule must pick the right field.
  it.each([
    ['phone must include a country calling code and contain 8 to 15 international digits', 'phone'],
    ['another contact already uses this email', 'email'],
    ['another contact already uses this phone', 'phone'],
    ['lead source is unavailable', 'leadSource'],
    ['first name and last name are required', 'firstName'],
    ['currency must be an ISO code', 'currencyCode'],
    ['birthday cannot be in the future', 'birthday'],
    ['country requires a full name and two-letter code', 'countryName'],
    ['language requires a full name and two-letter code', 'preferredLanguage'],
    ['a custom field was provided more than once', 'customFields'],
    ['invalid consent state', 'consentState'],
    ['lifetime value cannot be negative', null],
  ])('%s', (detail, field) => {
    expect(fieldOfError(clientError('VALIDATION_ERROR', 'errors.validation', detail), CONTACT_ERROR_FIELDS)).toBe(field);
  });

  it('marks nothing for failures that are not about the input', () => {
    expect(fieldOfError(clientError('DATABASE_ERROR', 'errors.database', 'phone index busy'), CONTACT_ERROR_FIELDS)).toBeNull();
    expect(fieldOfError(new Error('phone'), CONTACT_ERROR_FIELDS)).toBeNull();
  });
});
