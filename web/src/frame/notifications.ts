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
