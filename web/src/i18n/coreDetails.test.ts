import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { clientError } from '../client/errors';
import { detailOrKey, detailOrMessage } from '../shared/errorText';
import { coreDetailTables } from './coreDetails';
import { locales, translate } from './dictionaries';

const coreDir = fileURLToPath(new URL('../../../src/', import.meta.url));

function coreSources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return coreSources(path);
    return /\.(cpp|h)$/.test(name) ? [path] : [];
  });
}

const tOf = (locale: (typeof locales)[number]) => (key: string) => translate(locale, key) ?? '';

describe('sentences of the core', () => {
  it('are shown in the interface language, and as written when unknown', () => {
    const phone = clientError(
      'VALIDATION_ERROR',
      'errors.validation',
      'phone must include a country calling code and contain 8 to 15 international digits',
    );
    expect(detailOrMessage(tOf('zh-CN'), phone)).toBe('电话号码必须包含国家/地区代码，并含 8 至 15 位国际号码数字');
    expect(detailOrMessage(tOf('ms-MY'), phone)).toMatch(/^Nombor telefon mesti/);
    expect(detailOrMessage(tOf('en'), phone)).toBe(phone.dto.detailSafe);
    const unknown = clientError('VALIDATION_ERROR', 'errors.validation', 'a sentence the table does not hold');
    expect(detailOrKey(tOf('zh-CN'), unknown, 'errors.validation')).toBe('a sentence the table does not hold');
  });

  it('say what is wrong with a backup pass phrase or an API key', () => {
    const wrongPhrase = clientError('BACKUP_ERROR', 'errors.backup', 'backup passphrase was incorrect or the archive was changed');
    expect(detailOrKey(tOf('en'), wrongPhrase, 'portability.failed')).toMatch(/pass phrase is wrong/);
    const shortKey = clientError('VALIDATION_ERROR', 'errors.validation', 'the AI provider API key is invalid');
    expect(detailOrKey(tOf('en'), shortKey, 'ai.settings.saveError')).toMatch(/not valid/);
    const noKey = clientError('VALIDATION_ERROR', 'errors.validation', 'an API key for the selected AI provider is required before enabling it');
    expect(detailOrKey(tOf('zh-CN'), noKey, 'ai.settings.saveError')).not.toBe(detailOrKey(tOf('zh-CN'), shortKey, 'ai.settings.saveError'));
  });

  it('are keyed by texts the core still writes, the same in every locale', () => {
    // Adjacent literals ("… tries " "again.") are one sentence of the core.
    const core = coreSources(coreDir).map((file) => readFileSync(file, 'utf8')).join('\n').replace(/"\s*\n\s*"/g, '');
    const stale = locales.flatMap((locale) =>
      Object.keys(coreDetailTables[locale]).filter((sentence) => !core.includes(`"${sentence}"`)).map((s) => `${locale}: ${s}`),
    );
    expect(stale).toEqual([]);
    expect(Object.keys(coreDetailTables['ms-MY']).sort()).toEqual(Object.keys(coreDetailTables['zh-CN']).sort());
  });
});
