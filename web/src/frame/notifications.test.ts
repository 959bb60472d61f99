import { describe, expect, it } from 'vitest';
import { dictionaries } from '../i18n/dictionaries';
import { digitsOnly } from '../shared/pin';
import { badgeText, notificationBody, notificationKind } from './notifications';

describe('notification centre helpers', () => {
  it('caps the badge at 99+', () => {
    expect(badgeText(99)).toBe('99');
    expect(badgeText(100)).toBe('99+');
  });

  it('fills the completed body', () => {
    const kind = notificationKind('campaign_completed');
    const text = notificationBody(dictionaries.en[kind.bodyKey], {
      id: 'n',
      eventType: 'campaign_completed',
      campaignId: 'c',
      campaignName: 'Raya',
      successfulCount: 10,
      failedCount: 2,
      occurredAt: 0,
      readAt: null,
    });
    expect(text).toBe('Raya finished: 10 completed, 2 failed.');
  });
});

describe('PIN fields', () => {
  it.each([
    ['12ab34', '1234'],
    ['１２３', ''],
    ['1234567890123456', '123456789012'],
    ['  987 654 ', '987654'],
  ])('%j keeps %j', (typed, kept) => {
    expect(digitsOnly(typed)).toBe(kept);
  });
});
