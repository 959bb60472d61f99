import { ArrowLeft, Info } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { PageHeader } from '../../shared/PageHeader';
import { StatusPill } from '../../shared/StatusPill';
import { recipientStatusKey, variantModeKey, variantShareText } from './campaignModel';
import type { CampaignVariantReport } from './campaignTypes';

const metricColumns = ['assigned', 'attempted', 'acknowledged', 'failed', 'unconfirmed', 'replies', 'optOuts'] as const;
const metricKeys: Record<(typeof metricColumns)[number], string> = {
  assigned: 'campaigns.variants.assigned',
  attempted: 'campaigns.variants.attempted',
  acknowledged: 'campaigns.variants.acknowledged',
  failed: 'campaigns.variants.failed',
  unconfirmed: 'campaigns.variants.unconfirmed',
  replies: 'campaigns.variants.replies',
  optOuts: 'campaigns.variants.optOuts',
};

export function VariantReportView({ report, onClose }: { report: CampaignVariantReport; onClose: () => void }) {
  const { t, formatNumber } = useI18n();
  return (
    <div className="page-stack">
      <PageHeader title={t('campaigns.variants.report')} subtitle={t('campaigns.subtitle')} />
      <section className="surface variant-report" aria-labelledby="variant-report-title">
        <div className="section-heading">
          <div>
            <button type="button" className="text-button" onClick={onClose}>
              <ArrowLeft size={15} aria-hidden="true" /> {t('campaigns.variants.back')}
            </button>
            <h2 id="variant-report-title">{report.campaignName}</h2>
            <p>{t('campaigns.variants.reportHelp')}</p>
          </div>
          <StatusPill tone="info">{t(variantModeKey(report.variantMode))}</StatusPill>
        </div>
        <p className="inline-warning variant-truth-note">
          <Info size={16} aria-hidden="true" />
          <span>{t('campaigns.variants.truthfulMetrics')}</span>
        </p>
        <div className="variant-metric-table" role="table" aria-label={t('campaigns.variants.metrics')}>
          <div role="row" className="variant-metric-head">
            <span role="columnheader">{t('campaigns.variants.variant')}</span>
            {metricColumns.map((column) => (
              <span role="columnheader" key={column}>
                {t(metricKeys[column])}
              </span>
            ))}
          </div>
          {report.variants.map((variant) => (
            <div role="row" key={variant.id} className="variant-metric-row">
              <span role="cell">
                <strong>{variant.name}</strong>
                <small>{variantShareText(variant, report.variantMode, t('campaigns.variants.fallback'))}</small>
              </span>
              {metricColumns.map((column) => (
                <span role="cell" key={column}>
                  {formatNumber(variant[column])}
                </span>
              ))}
            </div>
          ))}
        </div>
        <div className="variant-recipient-sample">
          <h3>{t('campaigns.variants.recipientSample')}</h3>
          <p>{t('campaigns.variants.recipientSampleHelp')}</p>
          {report.recipients.map((recipient) => (
            <article key={recipient.id}>
              <span>
                <strong>{recipient.displayName || recipient.destination}</strong>
                <small>{recipient.destination}</small>
              </span>
              <StatusPill>{recipient.variantName}</StatusPill>
              <span>{t(recipientStatusKey(recipient.status))}</span>
              <span>
                {recipient.optedOut
                  ? t('campaigns.variants.optedOut')
                  : recipient.replied
                    ? t('campaigns.variants.replied')
                    : t('campaigns.variants.noResponse')}
              </span>
            </article>
          ))}
        </div>
      </section>
    </div>
  );
}
