import { describe, expect, it } from 'vitest';
import { dictionaries } from '../i18n/dictionaries';
import { digitsOnly } from '../shared/pin';
import type { AppNotificationDto, AppNotificationPage } from '../client/types';
import { badgeText, notificationBody, notificationKind, readNotifications } from './notifications';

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

/** `total` notifications, newest first, served by pages as the core does (at most 50 a page). */
function notificationServer(total: number, unread: number) {
  const asked: Array<[number, number]> = [];
  const rows: AppNotificationDto[] = Array.from({ length: total }, (_, i) => ({
    id: `n${i}`, eventType: 'campaign_started', campaignId: 'c', campaignName: `Campaign ${i}`,
    successfulCount: 0, failedCount: 0, occurredAt: total - i, readAt: null,
  }));
  const read = async (page: number, pageSize: number): Promise<AppNotificationPage> => {
    if (pageSize > 50) throw new Error('invalid notification page bounds');
    asked.push([page, pageSize]);
    return { data: rows.slice((page - 1) * pageSize, page * pageSize), unread, total, page, pageSize };
  };
  return { asked, read };
}

describe('the notification list past its first page', () => {
  it.each([
    // total, rows wanted, rows shown, reads
    [5, 20, 5, [[1, 20]]],
    [45, 20, 20, [[1, 20]]],
    [45, 40, 40, [[1, 40]]],
    [130, 60, 60, [[1, 50], [2, 50]]],
    [130, 200, 130, [[1, 50], [2, 50], [3, 50]]],
  ])('%i notifications, %i wanted: %i shown', async (total, rows, shown, reads) => {
    const server = notificationServer(total, 7);
    const page = await readNotifications(server.read, rows);
    expect(page.data.map((row) => row.id)).toEqual(Array.from({ length: shown }, (_, i) => `n${i}`));
    expect(page.total).toBe(total);
    expect(page.unread).toBe(7);
    expect(server.asked).toEqual(reads);
  });

  it('shows a notification once when a new one pushes it onto the next page between reads', async () => {
    let arrived = false;
    const base = notificationServer(60, 0);
    const read = async (page: number, pageSize: number) => {
      const answer = await base.read(page, pageSize);
      if (page === 1) arrived = true;
      // After the first read one more notification exists: every row moved down one place.
      if (arrived && page === 2) return { ...answer, total: 61, data: [{ ...answer.data[0], id: 'n49' }, ...answer.data] };
      return answer;
    };
    const page = await readNotifications(read, 60);
    const ids = page.data.map((row) => row.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toHaveLength(60);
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
