import { describe, expect, it } from 'vitest';
import { dictionaries, locales } from '../../i18n/dictionaries';
import { explainLocalExclusion, explainMetaError, isLocalExclusion, LOCAL_EXCLUSION_CODES, metaErrorCode } from './metaErrors';

describe('Meta error notice', () => {
  it.each([
    ['131026', '131026', 'undeliverable'],
    ['META_SERVICE_WINDOW_CLOSED', '131047', 'serviceWindow'],
    ['TRANSPORT_REJECTED|code=131047|detail=window', '131047', 'serviceWindow'],
    ['code=132001', '132001', 'templateMissing'],
    ['RATE_LIMITED', '130429', 'throughput'],
    ['4', '4', 'rateLimit'],
    ['80007', '80007', 'rateLimit'],
    ['AUTHENTICATION_REQUIRED | expired', '190', 'token'],
    ['HARD_FAILURE', 'HARD_FAILURE', 'unknown'],
    ['  999999 | other', '999999', 'unknown'],
    // "code=" only counts at the start of a part, not inside another word.
    ['XYZ|subcode=131047', 'XYZ', 'unknown'],
  ])('%s reads as %s', (raw, code, title) => {
    const explained = explainMetaError(raw);
    expect(explained.code).toBe(code);
    expect(explained.titleKey).toBe(`campaigns.metaError.${title}`);
  });

  it('has a title and advice text for every known code in every locale', () => {
    const codes = ['100', '190', '4', '80007', '130429', '131008', '131009', '131021', '131026', '131030', '131047', '131048',
      '131049', '131050', '131051', '131056', '132000', '132001', '132005', '132007', '132012', '132015', '132016', '132018',
      '133010', '133016', 'anything'];
    for (const locale of locales) {
      for (const code of codes) {
        const { titleKey, adviceKey } = explainMetaError(code);
        expect(dictionaries[locale][titleKey], `${locale} ${titleKey}`).toBeTruthy();
        expect(dictionaries[locale][adviceKey], `${locale} ${adviceKey}`).toBeTruthy();
      }
    }
    expect(metaErrorCode('131009')).toBe('131009');
  });

  it('tells the exclusions this device made at send time from Meta\'s errors', () => {
    expect(LOCAL_EXCLUSION_CODES.map(isLocalExclusion)).toEqual([true, true, true]);
    for (const code of ['131026', 'HARD_FAILURE', 'RATE_LIMITED', 'suppressed_by_meta', 'TRANSPORT_AMBIGUOUS']) {
      expect(isLocalExclusion(code), code).toBe(false);
    }
    for (const locale of locales) {
      for (const code of LOCAL_EXCLUSION_CODES) {
        const { titleKey, adviceKey } = explainLocalExclusion(code);
        expect(dictionaries[locale][titleKey], `${locale} ${titleKey}`).toBeTruthy();
        expect(dictionaries[locale][adviceKey], `${locale} ${adviceKey}`).toBeTruthy();
      }
    }
    expect(dictionaries.en[explainLocalExclusion('suppressed').titleKey]).toBe(
      'Excluded on this device: the number is on the suppression list.',
    );
  });
});
