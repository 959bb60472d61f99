import { describe, expect, it } from 'vitest';
import { aiProviderModels, defaultAiModel, isAiProviderModel } from '../../shared/ai-provider-models';
import { aiSaveInput } from './AiProviderTab';
import { canConfigureLock, configureLockInput, lockBlocker } from './SecurityTab';
import { preferencesChanged, rebasePreferences } from './settings-page';
import { parsePublishedAt, updateResultKind } from './updateModel';
import type { Preferences, UpdateStatusDto } from '../../client/types';

const status = (partial: Partial<UpdateStatusDto>): UpdateStatusDto => ({
  state: 'not_checked',
  currentVersion: '1.1.5',
  latestVersion: null,
  updateAvailable: false,
  ignored: false,
  publishedAt: null,
  lastCheckedAt: null,
  notes: { added: [], updated: [], fixed: [] },
  channel: 'stable',
  downloadPageUrl: 'https://parlivo.tolvane.com/download',
  errorCode: null,
  ...partial,
});

describe('update status', () => {
  it.each([
    [status({ ignored: true, state: 'available', updateAvailable: true }), 'ignored'],
    [status({ state: 'available' }), 'available'],
    [status({ state: 'up_to_date' }), 'current'],
    [status({ state: 'error' }), 'error'],
    [status({}), 'not-checked'],
  ])('%# is shown as %s', (value, kind) => {
    expect(updateResultKind(value)).toBe(kind);
  });

  it('reads a publication time written with a space', () => {
    expect(parsePublishedAt('2026-05-01 10:00:00')).toBe(Date.parse('2026-05-01T10:00:00'));
    expect(parsePublishedAt('not a date')).toBeNull();
    expect(parsePublishedAt(null)).toBeNull();
  });
});

describe('AI provider settings', () => {
  it('defaults to the first model of each provider', () => {
    expect(defaultAiModel('gemini')).toBe('gemini-3.8-flash');
    expect(defaultAiModel('openai')).toBe(aiProviderModels.openai[0].id);
    expect(() => defaultAiModel('mistral')).toThrow('No AI models configured for mistral');
    expect(isAiProviderModel('claude', 'claude-opus-5')).toBe(true);
    expect(isAiProviderModel('claude', 'gpt-6-astra')).toBe(false);
  });

  it('sends the key only when one was typed, trimmed', () => {
    const draft = { provider: 'openai' as const, enabled: true, model: 'gpt-6-astra' };
    expect(aiSaveInput(draft, '   ')).toEqual(draft);
    expect(aiSaveInput(draft, '  sk-abc  ')).toEqual({ ...draft, apiKey: 'sk-abc' });
  });
});

describe('app-lock form', () => {
  it.each([
    [false, '', '123456', '123456', true],
    [false, '', '12345', '12345', false],
    [false, '', '123456', '123457', false],
    [true, '', '123456', '123456', false],
    [true, '654321', '123456', '123456', true],
  ])('enabled=%s current=%s new=%s confirm=%s → %s', (enabled, current, pin, confirm, expected) => {
    expect(canConfigureLock(enabled, current, pin, confirm)).toBe(expected);
  });

  // A disabled "Enable app lock" says why once the typing has reached the point where it matters.
  it.each([
    ['a confirmation that differs', false, '', '123456', '123457', 'privacy.security.pinMismatch'],
    ['a longer confirmation', false, '', '123456', '1234567', 'privacy.security.pinMismatch'],
    ['a confirmation that went wrong early', false, '', '123456', '19', 'privacy.security.pinMismatch'],
    ['a confirmation still being typed', false, '', '123456', '123', null],
    ['a short PIN confirmed', false, '', '1234', '1234', 'privacy.security.pinTooShort'],
    ['a new PIN without the current one', true, '', '123456', '123456', 'privacy.security.currentPinNeeded'],
    ['nothing typed yet', false, '', '', '', null],
    ['a PIN ready to save', false, '', '123456', '123456', null],
  ] as const)('%s', (_name, enabled, current, pin, confirm, reason) => {
    expect(lockBlocker(enabled, current, pin, confirm)).toBe(reason);
  });

  it('sends the current PIN only while a lock is enabled', () => {
    expect(configureLockInput(false, '999999', '123456', '123456', 15, true)).toEqual({
      pin: '123456',
      confirmPin: '123456',
      autoLockMinutes: 15,
      lockOnMinimize: true,
    });
    expect(configureLockInput(true, '999999', '123456', '123456', 0, false).currentPin).toBe('999999');
  });
});

describe('unsaved settings', () => {
  const saved: Preferences = {
    locale: 'en', theme: 'light', currency: 'MYR', notifications: false, unknownConsentPolicy: 'exclude',
    dateFormat: 'system', attachmentDownloadPolicy: 'manual', launchAtStartup: false, closeBehavior: 'tray',
  };

  it('counts a language picked and not saved', () => {
    expect(preferencesChanged({ ...saved }, saved)).toBe(false);
    expect(preferencesChanged({ ...saved, locale: 'zh-CN' }, saved)).toBe(true);
  });

  it('follows a change saved elsewhere for what was not touched here, and keeps what was', () => {
    // The top bar switched the theme while a language was picked on the page.
    const draft: Preferences = { ...saved, locale: 'ms-MY' };
    const after: Preferences = { ...saved, theme: 'dark' };
    const rebased = rebasePreferences(draft, saved, after);
    expect(rebased).toEqual({ ...saved, theme: 'dark', locale: 'ms-MY' });
    // Without a choice of its own the page holds nothing unsaved after that change.
    expect(preferencesChanged(rebasePreferences({ ...saved }, saved, after), after)).toBe(false);
  });
});
