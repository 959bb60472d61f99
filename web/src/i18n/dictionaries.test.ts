import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { auditEntityTypes, entityTypeKey } from '../pages/tools/auditModel';
import { rowErrorCodes } from '../pages/tools/importModel';
import { jobTypeKey } from '../pages/tools/jobModel';
import { recordStatuses, recordStatusKey } from '../pages/tools/portabilityModel';
import { countText, dictionaries, locales, translate } from './dictionaries';
import { fillPlaceholders } from './format';

const srcDir = fileURLToPath(new URL('..', import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'i18n' ? [] : sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.ts$/.test(name) ? [path] : [];
  });
}

const namespaces = new Set(Object.keys(dictionaries.en).map((key) => key.split('.')[0]));

/** Every t('...') call, plus every key-shaped literal of a known namespace (tables of label keys). */
function keysUsedInSources(): Map<string, string> {
  const used = new Map<string, string>();
  const call = /\bt\(\s*['"]([^'"]+)['"]\s*\)/g;
  const literal = /['"]([a-z][A-Za-z]*(?:\.[A-Za-z0-9_]+)+)['"]/g;
  for (const file of sourceFiles(srcDir)) {
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(call)) used.set(match[1], file);
    for (const match of text.matchAll(literal)) {
      if (namespaces.has(match[1].split('.')[0])) used.set(match[1], file);
    }
  }
  return used;
}

/** Keys that screens build from a prefix and a value of the core. */
const builtKeys = [
  ...['pending', 'running', 'paused', 'completed', 'failed', 'cancelled', 'active'].map((s) => `jobs.${s}`),
  ...['validation', 'export', 'data_export', 'backup', 'restore', 'index_rebuild', 'local_reminder', 'workflow_delay', 'workflow_run', 'contact_import', 'campaign_send', 'retention'].map(jobTypeKey),
  ...['running', 'scheduled', 'paused'].map((s) => `dashboard.campaignStatus.${s}`),
  ...['contact_created', 'campaign_activity'].map((k) => `dashboard.activity.${k}`),
  ...recordStatuses.map(recordStatusKey),
  ...['year', 'month', 'day', 'hour', 'minute'].map((part) => `common.dateParts.${part}`),
  ...auditEntityTypes.map(entityTypeKey),
  ...['manual', 'live'].flatMap((m) => [`contactSync.${m}`, `contactSync.${m}Detail`]),
  ...rowErrorCodes.filter((code) => code !== 'PHONE_REQUIRED').map((code) => `imports.rowError.${code}`),
];

const placeholders = (text: string) => (text.match(/\{[a-zA-Z]+\}/g) ?? []).sort();

describe('dictionaries', () => {
  it('hold every key the code uses, in every locale', () => {
    const used = keysUsedInSources();
    expect(used.size).toBeGreaterThan(200);
    const missing: string[] = [];
    for (const [key, file] of used) {
      // A count sentence is a pair of forms under its key (see countText).
      const forms = dictionaries.en[`${key}.one`] !== undefined ? [`${key}.one`, `${key}.other`] : [key];
      for (const locale of locales) {
        for (const form of forms) {
          if (dictionaries[locale][form] === undefined) missing.push(`${locale} ${form} (${file.replace(srcDir, 'src')})`);
        }
      }
    }
    for (const key of builtKeys) {
      for (const locale of locales) if (dictionaries[locale][key] === undefined) missing.push(`${locale} ${key}`);
    }
    expect(missing).toEqual([]);
  });

  it('have the same keys and the same placeholders in every locale', () => {
    const english = Object.keys(dictionaries.en).sort();
    for (const locale of locales) {
      expect(Object.keys(dictionaries[locale]).sort()).toEqual(english);
      for (const key of english) {
        expect(placeholders(dictionaries[locale][key]), `${locale} ${key}`).toEqual(placeholders(dictionaries.en[key]));
      }
    }
  });

  it('are translated rather than copied from English', () => {
    // Product names, codes and words that Malay borrows unchanged may stay as they are.
    const sameAllowed = new Set(['app.name', 'nav.crm', 'common.status', 'privacy.lock.pin', 'contactSync.manual', 'audit.entityType.tag']);
    for (const locale of ['zh-CN', 'ms-MY'] as const) {
      const copies = Object.keys(dictionaries.en).filter(
        (key) => !sameAllowed.has(key) && dictionaries[locale][key] === dictionaries.en[key],
      );
      expect(copies, locale).toEqual([]);
    }
  });

  it('quote the English texts the interface depends on', () => {
    expect(dictionaries.en['app.name']).toBe('Parlivo');
    expect(dictionaries.en['common.loading']).toBe('Loading local workspace…');
    expect(dictionaries.en['common.retry']).toBe('Retry');
    expect(dictionaries.en['errors.title']).toBe('Parlivo needs attention');
    expect(dictionaries.en['errors.internal']).toBe('An internal error occurred. Your local data remains unchanged.');
    expect(dictionaries.en['notifications.bellUnread']).toBe('Notifications, {count} unread');
  });

  it('name no operating system, since the same app runs on Linux, Windows and macOS', () => {
    const named: string[] = [];
    for (const locale of locales) {
      for (const [key, text] of Object.entries(dictionaries[locale])) {
        if (/\b(Windows|macOS|Linux)\b/.test(text)) named.push(`${locale} ${key}`);
      }
    }
    expect(named).toEqual([]);
  });

  it('word a full disk of the core in the locale, naming the disk and the room in megabytes', () => {
    const chosen = "coreDetail.the chosen folder's disk is full; this needs 4096000 bytes free";
    expect(translate('en', chosen)).toBe(
      'The disk of the chosen folder is full. This needs about 4.1 MB of free space; free some space or choose another folder.',
    );
    expect(translate('zh-CN', chosen)).toBe('所选文件夹所在的磁盘已满。此操作约需 4.1 MB 可用空间，请释放空间或选择其他文件夹。');
    expect(translate('ms-MY', "coreDetail.the data folder's disk is full; this needs 250000000 bytes free")).toContain('250 MB');
    expect(translate('en', 'coreDetail.database or disk is full')).toBe('database or disk is full');
  });

  it('fall back to English and then to nothing', () => {
    expect(translate('ms-MY', 'nav.tools')).toBe('Alatan');
    expect(translate('zh-CN', 'no.such.key')).toBeUndefined();
  });
});

describe('codes of the core', () => {
  // A state, category or kind the core sends is a code; shown as it comes it reads as English
  // jargon in every locale. Code blocks (<code>) are the one place a code is shown on purpose.
  const shownRaw = /(?<![=\w$])\{\s*[A-Za-z_]+(?:\??\.[A-Za-z_]+)*\.(?:status|state|category|entityType|kind|frequency|lifecycleState|connectionState|sourceType)\s*\}(?!<\/code>)/g;
  const interpolatedRaw = /\$\{\s*[A-Za-z_]+(?:\??\.[A-Za-z_]+)*\.(?:status|state|category|entityType|kind|frequency)\s*\}/g;

  it('are shown through a label, never as they come', () => {
    const raw: string[] = [];
    for (const file of sourceFiles(srcDir).filter((f) => f.endsWith('.tsx'))) {
      for (const line of readFileSync(file, 'utf8').split('\n')) {
        for (const match of line.matchAll(shownRaw)) raw.push(`${file.replace(srcDir, 'src/')}: ${match[0]}`);
        // Inside a key (`t(`jobs.${job.status}`)`), a class name or a React key the code is no text.
        if (/\bt\(`|className=|key=|\bkey:/.test(line)) continue;
        for (const match of line.matchAll(interpolatedRaw)) raw.push(`${file.replace(srcDir, 'src/')}: ${match[0]}`);
      }
    }
    expect(raw).toEqual([]);
  });
});

describe('count sentences', () => {
  it.each([
    ['en', 'dashboard.itemsNeedAction', 1, '1 item needs action'],
    ['en', 'dashboard.itemsNeedAction', 0, '0 items need action'],
    ['en', 'dashboard.itemsNeedAction', 1200, '1,200 items need action'],
    ['zh-CN', 'dashboard.itemsNeedAction', 1, '1 项需要处理'],
    ['ms-MY', 'dashboard.itemsNeedAction', 1, '1 item memerlukan tindakan'],
    ['en', 'imports.errorsTitle', 1, '1 row has an error'],
    ['en', 'collections.shown', 2, '2 contacts shown'],
    ['zh-CN', 'collections.shown', 2, '已显示 2 位联系人'],
  ] as const)('%s %s %d', (locale, key, count, expected) => {
    expect(countText(locale, key, count)).toBe(expected);
  });

  it('fill their other placeholders too', () => {
    expect(countText('en', 'collections.addAllConfirm', 1, { tag: 'VIP' })).toBe('Add the 1 matching contact to VIP?');
  });

  it('hold both forms in every locale', () => {
    const pairs = Object.keys(dictionaries.en).filter((key) => key.endsWith('.one')).map((key) => key.slice(0, -'.one'.length));
    for (const base of new Set(pairs)) {
      for (const locale of locales) {
        expect(dictionaries[locale][`${base}.one`], `${locale} ${base}.one`).toBeDefined();
        expect(dictionaries[locale][`${base}.other`], `${locale} ${base}.other`).toBeDefined();
      }
    }
  });

  it('put the row number where each language puts it', () => {
    const row = (locale: 'en' | 'zh-CN' | 'ms-MY') => fillPlaceholders(translate(locale, 'imports.matchesRow') ?? '', { row: 1 });
    expect(row('en')).toBe('Matches row 1');
    expect(row('zh-CN')).toBe('与第 1 行重复');
    expect(row('ms-MY')).toBe('Sepadan dengan baris 1');
  });
});
