import { Bell, CheckCheck, Megaphone, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../app/context';
import { AppClient } from '../client/appClient';
import type { AppNotificationDto, AppNotificationPage } from '../client/types';
import { fillPlaceholders } from '../i18n/format';
import { useI18n } from '../i18n/I18nProvider';
import { ShownOfTotal } from '../shared/Pager';
import {
  badgeText, emptyNotificationPage, markedRead, NOTIFICATION_STEP, notificationBody, notificationKind, readNotifications,
} from './notifications';

export const NOTIFICATION_POLL_MS = 2_000;

export function NotificationCenter() {
  const { t, formatDate } = useI18n();
  const { setRoute } = useApp();
  const [open, setOpen] = useState(false);
  const [page, setPage] = useState<AppNotificationPage>(emptyNotificationPage);
  // How many of the newest notifications the list holds; "Load more" raises it and the polls keep it.
  const [rows, setRows] = useState(NOTIFICATION_STEP);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  const load = useCallback(async () => {
    try {
      const next = await readNotifications(
        (at, pageSize) => AppClient.listNotifications(at, pageSize) as Promise<AppNotificationPage>,
        rows,
      );
      setPage(next);
      setError(false);
    } catch {
      setError(true);
    } finally {
      setLoading(false);
    }
  }, [rows]);

  useEffect(() => {
    // The first read waits for the first tick of a zero-delay timer, as the polls do.
    const first = window.setTimeout(() => void load(), 0);
    const timer = window.setInterval(() => void load(), NOTIFICATION_POLL_MS);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(timer);
    };
  }, [load]);

  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const toggle = () => {
    if (!open) void load();
    setOpen(!open);
  };

  const openRow = async (item: AppNotificationDto) => {
    if (item.readAt === null) {
      try {
        await AppClient.markNotificationRead(item.id);
        setPage((current) => markedRead(current, item.id, Date.now()));
      } catch {
        setError(true);
      }
    }
    setOpen(false);
    setRoute('campaigns');
  };

  const markAll = async () => {
    try {
      await AppClient.markAllNotificationsRead();
      const now = Date.now();
      setPage((current) => ({
        ...current,
        unread: 0,
        data: current.data.map((row) => (row.readAt === null ? { ...row, readAt: now } : row)),
      }));
      setError(false);
    } catch {
      setError(true);
    }
  };

  const clearAll = async () => {
    try {
      await AppClient.clearNotifications();
      setPage(emptyNotificationPage);
      setError(false);
    } catch {
      setError(true);
    }
  };

  const bellName =
    page.unread > 0 ? fillPlaceholders(t('notifications.bellUnread'), { count: page.unread }) : t('common.notifications');

  let body;
  if (error) {
    body = (
      <p className="notification-state notification-error" role="alert">
        {t('notifications.loadError')}
      </p>
    );
  } else if (loading) {
    body = (
      <p className="notification-state" role="status">
        {t('common.loading')}
      </p>
    );
  } else if (page.data.length === 0) {
    body = (
      <div className="notification-empty">
        <Bell size={24} aria-hidden="true" />
        <strong>{t('notifications.empty')}</strong>
        <span>{t('notifications.emptyDetail')}</span>
      </div>
    );
  } else {
    body = (
      <div className="notification-list">
        {page.data.map((item) => {
          const kind = notificationKind(item.eventType);
          const Icon = kind.icon;
          const title = t(kind.titleKey);
          const text = notificationBody(t(kind.bodyKey), item);
          const unread = item.readAt === null;
          return (
            <button
              type="button"
              key={item.id}
              className={unread ? 'notification-item notification-unread' : 'notification-item'}
              aria-label={`${title}: ${text}. ${t('notifications.openCampaign')}`}
              onClick={() => void openRow(item)}
            >
              <span className={`notification-event-icon notification-event-${item.eventType}`}>
                <Icon size={17} aria-hidden="true" />
              </span>
              <span className="notification-copy">
                <strong>{title}</strong>
                <span>{text}</span>
                <time dateTime={new Date(item.occurredAt).toISOString()}>{formatDate(item.occurredAt)}</time>
              </span>
              {unread ? (
                <span className="notification-unread-dot" role="img" aria-label={t('notifications.unread')} />
              ) : null}
            </button>
          );
        })}
        {page.total > page.data.length ? (
          <div className="load-more">
            <button type="button" className="button button-secondary button-small" onClick={() => setRows(page.data.length + NOTIFICATION_STEP)}>
              {t('common.loadMore')}
            </button>
            <ShownOfTotal shown={page.data.length} total={page.total} />
          </div>
        ) : null}
      </div>
    );
  }

  return (
    <div className="notification-center" ref={root}>
      <button
        type="button"
        className="icon-button notification-bell"
        aria-expanded={open}
        aria-controls="notification-center-panel"
        aria-label={bellName}
        title={bellName}
        onClick={toggle}
      >
        <Bell size={19} aria-hidden="true" />
        {page.unread > 0 ? (
          <span className="notification-badge" aria-hidden="true">
            {badgeText(page.unread)}
          </span>
        ) : null}
      </button>
      {open ? (
        <section className="notification-panel" id="notification-center-panel" aria-label={t('notifications.title')}>
          <div className="notification-panel-header">
            <div>
              <span className="notification-panel-eyebrow">
                <Megaphone size={14} aria-hidden="true" />
                {t('notifications.campaignActivity')}
              </span>
              <h2>{t('notifications.title')}</h2>
            </div>
            <div className="notification-panel-actions">
              <button
                type="button"
                className="icon-button"
                aria-label={t('notifications.markAllRead')}
                title={t('notifications.markAllRead')}
                disabled={page.unread === 0}
                onClick={() => void markAll()}
              >
                <CheckCheck size={17} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="icon-button"
                aria-label={t('notifications.clearAll')}
                title={t('notifications.clearAll')}
                disabled={page.total === 0}
                onClick={() => void clearAll()}
              >
                <Trash2 size={16} aria-hidden="true" />
              </button>
            </div>
          </div>
          {body}
        </section>
      ) : null}
    </div>
  );
}
