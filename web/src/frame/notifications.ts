import { CircleCheckBig, CirclePlay, Clock3, TriangleAlert, type LucideIcon } from 'lucide-react';
import type { AppNotificationDto, AppNotificationPage } from '../client/types';
import { fillPlaceholders } from '../i18n/format';

export const emptyNotificationPage: AppNotificationPage = { data: [], unread: 0, total: 0, page: 1, pageSize: 20 };

const kinds: Record<string, { titleKey: string; bodyKey: string; icon: LucideIcon }> = {
  campaign_scheduled_reminder: {
    titleKey: 'notifications.campaignReminderTitle',
    bodyKey: 'notifications.campaignReminderBody',
    icon: Clock3,
  },
  campaign_started: {
    titleKey: 'notifications.campaignStartedTitle',
    bodyKey: 'notifications.campaignStartedBody',
    icon: CirclePlay,
  },
  campaign_completed: {
    titleKey: 'notifications.campaignCompletedTitle',
    bodyKey: 'notifications.campaignCompletedBody',
    icon: CircleCheckBig,
  },
  campaign_failed: {
    titleKey: 'notifications.campaignFailedTitle',
    bodyKey: 'notifications.campaignFailedBody',
    icon: TriangleAlert,
  },
};

export function notificationKind(eventType: string) {
  return kinds[eventType] ?? kinds.campaign_started;
}

export function notificationBody(template: string, item: AppNotificationDto): string {
  return fillPlaceholders(template, {
    name: item.campaignName,
    successful: item.successfulCount,
    failed: item.failedCount,
  });
}

export function badgeText(unread: number): string {
  return unread > 99 ? '99+' : String(unread);
}

/** The page after one notification was read at `now`: its read time set, one fewer unread. */
export function markedRead(page: AppNotificationPage, id: string, now: number): AppNotificationPage {
  return {
    ...page,
    unread: Math.max(0, page.unread - 1),
    data: page.data.map((row) => (row.id === id ? { ...row, readAt: now } : row)),
  };
}

/** The centre shows this many notifications at first and this many more for each "Load more". */
export const NOTIFICATION_STEP = 20;
/** The core gives at most 50 notifications a page. */
const NOTIFICATION_READ_PAGE = 50;

/**
 * The newest `rows` notifications with the unread count and total, read in pages the core
 * accepts; the unread count and total come from the last page read, the newest figures.
 */
export async function readNotifications(
  read: (page: number, pageSize: number) => Promise<AppNotificationPage>,
  rows: number,
): Promise<AppNotificationPage> {
  const pageSize = Math.min(rows, NOTIFICATION_READ_PAGE);
  let answer = await read(1, pageSize);
  const data = [...answer.data];
  for (let page = 2; data.length < Math.min(rows, answer.total); page += 1) {
    answer = await read(page, pageSize);
    if (answer.data.length === 0) break;
    // A notification that arrived between reads moves the older ones down a place: one already shown is not shown twice.
    data.push(...answer.data.filter((row) => !data.some((shown) => shown.id === row.id)));
  }
  return { ...answer, data: data.slice(0, rows), page: 1, pageSize: rows };
}
