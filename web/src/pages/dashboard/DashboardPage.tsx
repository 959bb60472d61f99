import { CalendarHeart, CircleCheck, Megaphone, Plus, RefreshCw, TriangleAlert, UserPlus } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useApp } from '../../app/context';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import type { DashboardAnalyticsDto } from '../../client/types';
import { useI18n } from '../../i18n/I18nProvider';
import { PageHeader } from '../../shared/PageHeader';
import { StatusPill } from '../../shared/StatusPill';
import { useQuery } from '../../shared/useQuery';
import { campaignTone, greetingKey, timezoneOffsetMinutes, urgencyTone } from './chart';
import { LineChart } from './LineChart';
import { runErrorKey } from '../occasions/occasionModel';

export function DashboardPage() {
  const { t, locale, formatNumber, formatDate, count } = useI18n();
  const { snapshot, setRoute } = useApp();
  const [greeting, setGreeting] = useState(() => greetingKey(new Date().getHours()));
  const query = useQuery(
    useCallback(() => AppClient.getDashboardAnalytics({ rangeDays: 7, timezoneOffsetMinutes: timezoneOffsetMinutes() }), []),
  );
  const { reload, loading } = query;
  const answer: DashboardAnalyticsDto | null = query.data ?? null;
  const failed = Boolean(query.error);

  useEffect(() => {
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
  }, [reload]);

  useEffect(() => {
    const update = () => setGreeting(greetingKey(new Date().getHours()));
    const timer = window.setInterval(update, 60_000);
    window.addEventListener('focus', update);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('focus', update);
    };
  }, []);

  const connected = snapshot.account.connectionState === 'connected';
  const dayLabel = (ms: number) => new Intl.DateTimeFormat(locale, { weekday: 'short', day: 'numeric' }).format(new Date(ms));
  // Failed campaigns, and occasion rules the app paused because a run failed (their detail is the run's error code).
  const attentionItems = answer ? answer.attentionItems.filter((item) => item.kind === 'campaign' || item.kind === 'occasion') : [];
  const activity = answer
    ? answer.recentActivity.filter((item) => item.kind === 'contact_created' || item.kind === 'campaign_activity')
    : [];

  return (
    <div className="dashboard-page page-stack">
      <PageHeader
        title={t(greeting)}
        subtitle={t('dashboard.subtitle')}
        actions={
          <button type="button" className="button button-secondary" disabled={loading} onClick={reload}>
            <RefreshCw size={15} aria-hidden="true" className={loading ? 'spin' : undefined} />
            {t('analytics.refresh')}
          </button>
        }
      />
      {failed ? (
        <div className="inline-warning" role="alert">
          <TriangleAlert size={18} aria-hidden="true" />
          <span>{t('analytics.loadError')}</span>
          <button type="button" className="text-button" onClick={reload}>
            {t('common.retry')}
          </button>
        </div>
      ) : null}
      {loading && !answer ? (
        <section className="surface analytics-loading" role="status">
          {t('analytics.loading')}
        </section>
      ) : null}
      {answer ? (
        <>
          <section className="metric-strip" aria-label={t('dashboard.attentionSummary')}>
            <div className="metric-item">
              <span className="metric-icon metric-purple">
                <Megaphone size={22} aria-hidden="true" />
              </span>
              <div>
                <strong>{formatNumber(answer.attention.activeCampaigns)}</strong>
                <span>{t('dashboard.activeCampaigns')}</span>
              </div>
            </div>
            <div className="metric-item">
              <span className="metric-icon metric-orange">
                <TriangleAlert size={22} aria-hidden="true" />
              </span>
              <div>
                <strong>{formatNumber(answer.attention.recentFailures)}</strong>
                <span>{t('dashboard.recentFailures')}</span>
              </div>
            </div>
            <div className="connection-summary">
              <div className="connection-summary-head">
                <strong>{t('dashboard.connection')}</strong>
                <StatusPill tone={connected ? 'success' : 'warning'}>
                  {connected ? t('common.connected') : t('common.notConfigured')}
                </StatusPill>
              </div>
              <p className={snapshot.database.status === 'healthy' ? 'connection-db' : 'connection-db connection-db-attention'}>
                <CircleCheck size={15} aria-hidden="true" />
                {snapshot.database.status === 'healthy' ? t('dashboard.databaseHealthy') : t('dashboard.databaseAttention')}
              </p>
              <p className="muted">{snapshot.account.displayName || t('common.notConfigured')}</p>
              {connected ? null : (
                // A first run has no account: the way to add one starts here, not in the sidebar.
                <button type="button" className="button button-primary button-small dashboard-account-action" onClick={() => setRoute('accounts')}>
                  <Plus size={15} aria-hidden="true" />
                  {snapshot.accounts.length === 0 ? t('dashboard.addAccount') : t('dashboard.openAccounts')}
                </button>
              )}
            </div>
          </section>

          <section className="dashboard-context-strip" aria-label={t('dashboard.weekSummary')}>
            <div>
              <strong>{formatNumber(answer.attention.newContacts)}</strong>
              <span>{t('dashboard.newContactsWeek')}</span>
            </div>
            <div>
              <strong>{formatNumber(answer.attention.activeCampaigns)}</strong>
              <span>{t('dashboard.activeCampaigns')}</span>
            </div>
            <div>
              <strong>{formatNumber(answer.attention.recentFailures)}</strong>
              <span>{t('analytics.failures')}</span>
            </div>
          </section>

          <div className="dashboard-grid">
            <section className="surface attention-panel">
              <div className="section-heading">
                <div>
                  <h2>{t('dashboard.attentionQueue')}</h2>
                  <p>
                    {count('dashboard.itemsNeedAction', attentionItems.length)}
                  </p>
                </div>
              </div>
              {attentionItems.length === 0 ? (
                <p className="dashboard-empty">{t('dashboard.noAttention')}</p>
              ) : (
                <div className="attention-list">
                  {attentionItems.map((item) => {
                    const occasion = item.kind === 'occasion';
                    const label = t(occasion ? 'dashboard.attention.occasion' : 'dashboard.attention.campaign');
                    const detail = occasion ? t(runErrorKey(item.detail) ?? 'occasions.runError.OCCASION_PREPARE_FAILED') : item.detail;
                    return (
                    <button
                      type="button"
                      key={`${item.kind}-${item.entityId}`}
                      className="attention-row"
                      data-kind={item.kind}
                      onClick={() => setRoute(occasion ? 'occasions' : 'campaigns')}
                    >
                      <span className="attention-kind-icon">
                        {occasion ? <CalendarHeart size={16} aria-hidden="true" /> : <Megaphone size={16} aria-hidden="true" />}
                      </span>
                      <span className="attention-text">
                        <strong title={item.title || t('dashboard.untitledItem')}>{item.title || t('dashboard.untitledItem')}</strong>
                        <small title={detail || label}>{detail || label}</small>
                      </span>
                      <StatusPill tone={urgencyTone(item.urgency)}>{label}</StatusPill>
                      <span className="attention-time">{formatDate(item.occurredAt)}</span>
                      <span className="button button-small">{t('common.open')}</span>
                    </button>
                    );
                  })}
                </div>
              )}
            </section>

            <section className="surface campaigns-panel">
              <div className="section-heading">
                <div>
                  <h2>{t('dashboard.activeCampaigns')}</h2>
                  <p>{t('dashboard.campaignSafety')}</p>
                </div>
                <button type="button" className="text-button" onClick={() => setRoute('campaigns')}>
                  {t('common.viewAll')}
                </button>
              </div>
              {answer.activeCampaigns.length === 0 ? (
                <p className="dashboard-empty">{t('dashboard.noActiveCampaigns')}</p>
              ) : (
                <div className="compact-table" role="table" aria-label={t('dashboard.activeCampaigns')}>
                  <div className="compact-table-header" role="row">
                    <span role="columnheader">{t('dashboard.campaign')}</span>
                    <span role="columnheader">{t('common.status')}</span>
                    <span role="columnheader">{t('dashboard.recipients')}</span>
                    <span role="columnheader">{t('dashboard.progress')}</span>
                  </div>
                  {answer.activeCampaigns.map((campaign) => (
                    <button
                      type="button"
                      role="row"
                      key={campaign.id}
                      className="compact-table-row dashboard-campaign-row"
                      onClick={() => setRoute('campaigns')}
                    >
                      <strong role="cell" title={campaign.name}>{campaign.name}</strong>
                      <span role="cell">
                        <StatusPill tone={campaignTone(campaign.status)}>
                          {t(`dashboard.campaignStatus.${campaign.status}`)}
                        </StatusPill>
                      </span>
                      <span role="cell">{formatNumber(campaign.recipientCount)}</span>
                      <span role="cell" className="progress-cell">
                        <span className="progress-track">
                          <span style={{ width: `${campaign.progressPercent}%` }} />
                        </span>
                        {formatNumber(campaign.progressPercent)}%
                      </span>
                    </button>
                  ))}
                </div>
              )}
            </section>

            <section className="surface activity-panel">
              <div className="section-heading">
                <div>
                  <h2>{t('dashboard.recentActivity')}</h2>
                  <p>{t('dashboard.lastSevenDays')}</p>
                </div>
              </div>
              <div className="activity-body">
                <LineChart
                  title={t('dashboard.sendingTrend')}
                  labels={answer.trend.map((point) => dayLabel(point.dayStart))}
                  formatValue={formatNumber}
                  series={[
                    {
                      label: t('analytics.outboundAcknowledged'),
                      color: 'var(--accent-primary)',
                      values: answer.trend.map((point) => point.outboundAcknowledged),
                    },
                  ]}
                />
                <div className="activity-list">
                  {activity.length === 0 ? (
                    <p className="dashboard-empty">{t('dashboard.noRecentActivity')}</p>
                  ) : (
                    activity.map((item) => (
                      <p key={`${item.kind}-${item.entityId}-${item.occurredAt}`}>
                        {item.kind === 'contact_created' ? (
                          <UserPlus size={17} aria-hidden="true" />
                        ) : (
                          <Megaphone size={17} aria-hidden="true" />
                        )}
                        <span>
                          <strong>{t(`dashboard.activity.${item.kind}`)}</strong>
                          <small>
                            {item.title || t('dashboard.untitledItem')} · {formatDate(item.occurredAt)}
                          </small>
                        </span>
                      </p>
                    ))
                  )}
                </div>
              </div>
            </section>
          </div>
        </>
      ) : null}
    </div>
  );
}
