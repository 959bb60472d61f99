// The campaign report view and the Meta error notice, shared by the reports and campaigns pages.
import { ArrowLeft, CircleCheck, ExternalLink, RefreshCcw, ShieldCheck, Trash2, TriangleAlert, UsersRound } from 'lucide-react';
import { useState } from 'react';
import { AppClient } from '../../client/appClient';
import { openExternalUrl } from '../../client/bridge';
import { useI18n } from '../../i18n/I18nProvider';
import { detailOrKey } from '../../shared/errorText';
import { Pager } from '../../shared/Pager';
import { StatusPill } from '../../shared/StatusPill';
import { recipientStatusKey, recipientStatusTone, reportStatusTone, sourceKey, statusKey } from '../campaigns/campaignModel';
import type { CampaignReportDetail } from '../campaigns/campaignTypes';
import { explainLocalExclusion, explainMetaError, isLocalExclusion, META_ERROR_DOCS_URL } from './metaErrors';

export function MetaErrorNotice({ code, count }: { code: string; count?: number }) {
  const { t, formatNumber } = useI18n();
  const explained = explainMetaError(code);
  return (
    <div className="meta-error-notice">
      <TriangleAlert size={16} aria-hidden="true" />
      <div>
        <strong>{t(explained.titleKey)}</strong>
        <small>{t(explained.adviceKey)}</small>
        <span className="meta-error-code">
          <code>{explained.code}</code>
          {count !== undefined ? ` · ${formatNumber(count)}` : null}
        </span>
      </div>
      <button type="button" className="text-button" onClick={() => void openExternalUrl(META_ERROR_DOCS_URL).catch(() => undefined)}>
        <ExternalLink size={13} aria-hidden="true" /> {t('campaigns.metaError.viewDocs')}
      </button>
    </div>
  );
}

/** A recipient this device left out when its message was due: its own words, and no link to Meta. */
export function LocalExclusionNotice({ code, count }: { code: string; count?: number }) {
  const { t, formatNumber } = useI18n();
  const explained = explainLocalExclusion(code);
  return (
    <div className="meta-error-notice local-exclusion-notice">
      <ShieldCheck size={16} aria-hidden="true" />
      <div>
        <strong>{t(explained.titleKey)}</strong>
        <small>{t(explained.adviceKey)}</small>
        {count !== undefined ? <span className="meta-error-code">{formatNumber(count)}</span> : null}
      </div>
    </div>
  );
}

/** What a recipient's recorded code says: an exclusion made on this device, or Meta's error. */
export function RecordedCodeNotice({ code, count }: { code: string; count?: number }) {
  return isLocalExclusion(code) ? <LocalExclusionNotice code={code} count={count} /> : <MetaErrorNotice code={code} count={count} />;
}

/** Dates of the report: the interface locale, medium date and short time. */
function useReportDate() {
  const { locale, t } = useI18n();
  return (ms: number | null | undefined) =>
    ms == null ? t('common.notAvailable') : new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(ms));
}

export function CampaignReportView({ report: initial, onClose }: { report: CampaignReportDetail; onClose: () => void }) {
  const { t, formatNumber } = useI18n();
  const date = useReportDate();
  const [report, setReport] = useState(initial);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const { summary } = report;
  const campaign = summary.campaign;
  const metaErrors = summary.errors.filter((entry) => !isLocalExclusion(entry.code));
  const localExclusions = summary.errors.filter((entry) => isLocalExclusion(entry.code));
  const paused = campaign.status === 'paused';
  const template = summary.metaTemplateName || t('reports.noTemplate');

  const edit = async (call: () => Promise<unknown>) => {
    setBusy(true);
    setError('');
    try {
      setReport((await call()) as CampaignReportDetail);
    } catch (failure) {
      setError(detailOrKey(t, failure, 'errors.conflict'));
    } finally {
      setBusy(false);
    }
  };

  const metrics: Array<[string, number]> = [
    ['reports.totalRecipients', campaign.totalRecipients],
    ['reports.attempted', summary.attempted],
    ['reports.accepted', summary.acknowledged],
    ['reports.failed', summary.failed],
    ['reports.pending', summary.pending],
    ['reports.excluded', campaign.excluded + summary.excludedAtSend],
  ];
  const facts: Array<[string, string]> = [
    ['reports.source', t(sourceKey(campaign.sourceType))],
    ['reports.template', template],
    ['reports.language', summary.metaTemplateLanguage || t('common.notAvailable')],
    ['reports.created', date(campaign.createdAt)],
    ['reports.started', date(summary.startedAt)],
    ['reports.completed', date(summary.completedAt)],
    ['reports.run', formatNumber(campaign.currentRunNumber)],
    ['reports.nextRestart', date(campaign.nextRestartAt)],
  ];

  return (
    <section className="campaign-report-detail page-stack" aria-labelledby="campaign-report-title">
      <header className="report-detail-heading">
        <div>
          <button type="button" className="text-button" onClick={onClose}>
            <ArrowLeft size={15} aria-hidden="true" /> {t('reports.back')}
          </button>
          <h1 id="campaign-report-title">{campaign.name}</h1>
          <p>
            {campaign.accountName} · {template}
          </p>
        </div>
        <div className="report-detail-actions">
          <StatusPill tone={reportStatusTone(campaign.status)}>{t(statusKey(campaign.status))}</StatusPill>
          {paused ? (
            <button
              type="button"
              className="button button-secondary"
              disabled={busy}
              onClick={() => void edit(() => AppClient.refreshPausedCampaignAudience(campaign.id))}
            >
              <RefreshCcw size={15} aria-hidden="true" /> {t('reports.refreshAudience')}
            </button>
          ) : null}
        </div>
      </header>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <section className="report-metrics" aria-label={t('reports.metrics')}>
        {metrics.map(([key, value]) => (
          <div key={key} className="surface">
            <span>{t(key)}</span>
            <strong>{formatNumber(value)}</strong>
          </div>
        ))}
      </section>
      <div className="report-overview-grid">
        <section className="surface report-facts">
          <h2>{t('reports.campaignDetails')}</h2>
          <dl>
            {facts.map(([key, value]) => (
              <div key={key}>
                <dt>{t(key)}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
        </section>
        <section className="surface report-errors">
          <h2>{t('reports.errors')}</h2>
          {metaErrors.length > 0 ? (
            metaErrors.map((entry) => <MetaErrorNotice key={entry.code} code={entry.code} count={entry.count} />)
          ) : (
            <div className="report-ok">
              <CircleCheck size={18} aria-hidden="true" />
              <div>
                <strong>{t('reports.noErrors')}</strong>
                <small>{t('reports.noErrorsHelp')}</small>
              </div>
            </div>
          )}
          {localExclusions.length > 0 ? (
            <div className="report-local-exclusions">
              <h3>{t('reports.localExclusions')}</h3>
              {localExclusions.map((entry) => (
                <LocalExclusionNotice key={entry.code} code={entry.code} count={entry.count} />
              ))}
            </div>
          ) : null}
        </section>
      </div>
      {report.runs.length > 0 ? (
        <section className="surface report-runs">
          <h2>{t(campaign.recurrence.enabled ? 'reports.runHistory' : 'reports.sendHistory')}</h2>
          <div className="report-run-list">
            {report.runs.map((run) => (
              <article key={run.runNumber}>
                <div>
                  <span>{t('reports.run')}</span> <strong>{formatNumber(run.runNumber)}</strong>
                </div>
                <StatusPill tone={reportStatusTone(run.status)}>{t(statusKey(run.status))}</StatusPill>
                <span>{date(run.completedAt)}</span>
                <small>
                  {formatNumber(run.acknowledged)} {t('reports.accepted')} · {formatNumber(run.failed + run.ambiguous)} {t('reports.failed')}
                </small>
              </article>
            ))}
          </div>
        </section>
      ) : null}
      <section className="surface report-recipients">
        <div className="section-heading">
          <div>
            <h2>{t('reports.recipients')}</h2>
            <p>{t('reports.recipientsHelp')}</p>
          </div>
          <span className="report-count">
            <UsersRound size={15} aria-hidden="true" /> {formatNumber(report.recipientTotal)}
          </span>
        </div>
        <div className="report-recipient-table" role="table" aria-label={t('reports.recipients')}>
          <div role="row" className="report-recipient-head">
            <span role="columnheader">{t('reports.contact')}</span>
            <span role="columnheader">{t('common.status')}</span>
            <span role="columnheader">{t('reports.attempts')}</span>
            <span role="columnheader" />
          </div>
          {report.recipients.map((recipient) => {
            const name = recipient.displayName || recipient.destination;
            const removable = paused && recipient.status === 'pending' && recipient.attemptCount === 0;
            return (
              <div role="row" key={recipient.id} className="report-recipient-row">
                <span role="cell" className="report-recipient-name">
                  <strong>{name}</strong>
                  <small>{recipient.destination}</small>
                </span>
                <span role="cell">
                  <StatusPill tone={recipientStatusTone(recipient.status)}>{t(recipientStatusKey(recipient.status))}</StatusPill>
                </span>
                <span role="cell">{formatNumber(recipient.attemptCount)}</span>
                <span role="cell">
                  {removable ? (
                    <button
                      type="button"
                      className="icon-button icon-button-danger"
                      title={t('reports.removeUnsent')}
                      aria-label={`${t('reports.removeUnsent')} ${name}`}
                      disabled={busy}
                      onClick={() => void edit(() => AppClient.removePausedCampaignRecipient(campaign.id, recipient.id))}
                    >
                      <Trash2 size={15} aria-hidden="true" />
                    </button>
                  ) : null}
                </span>
                {recipient.lastErrorCode ? (
                  <div role="cell" className="report-recipient-error">
                    <RecordedCodeNotice code={recipient.lastErrorCode} />
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
        <Pager
          page={report.page}
          pageSize={report.pageSize}
          total={report.recipientTotal}
          label={t('reports.recipients')}
          onPage={(page) => void edit(() => AppClient.getCampaignReport(campaign.id, page, report.pageSize))}
        />
      </section>
    </section>
  );
}
