import { RefreshCcw, TriangleAlert } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { StatusPill } from '../../shared/StatusPill';
import type { CampaignPreview } from './campaignTypes';
import { exclusionKey } from './editorModel';

export function PreviewStep({ preview, busy, onRefresh }: { preview: CampaignPreview; busy: boolean; onRefresh: () => void }) {
  const { t, formatNumber } = useI18n();
  const figures: Array<[string, number, string]> = [
    ['campaigns.total', preview.summary.total, ''],
    ['campaigns.included', preview.included, 'highlight'],
    ['reports.excluded', preview.excluded, preview.excluded > 0 ? 'warning' : ''],
    ['campaigns.previewLimit', preview.recipients.length, ''],
  ];
  return (
    <div className="campaign-preview-step">
      <div className="section-heading">
        <div>
          <span className="eyebrow">{t('campaigns.previewEyebrow')}</span>
          <h2>{t('campaigns.preview')}</h2>
          <p>{t('campaigns.previewHelp')}</p>
        </div>
        <button type="button" className="button button-secondary" disabled={busy} onClick={onRefresh}>
          <RefreshCcw size={15} aria-hidden="true" /> {t('campaigns.refreshPreview')}
        </button>
      </div>
      <div className="campaign-preview-summary">
        {figures.map(([key, value, tone]) => (
          <div key={key} className={tone || undefined}>
            <span>{t(key)}</span>
            <strong>{formatNumber(value)}</strong>
          </div>
        ))}
      </div>
      <p className="inline-warning">
        <TriangleAlert size={16} aria-hidden="true" />
        <span>{t('campaigns.previewDeliveryBoundary')}</span>
      </p>
      {preview.variants.length > 0 ? (
        <div className="variant-preview-summary" aria-label={t('campaigns.variants.preview')}>
          {preview.variants.map((variant) => (
            <div key={variant.id}>
              <span>{variant.name}</span>
              <strong>{formatNumber(variant.assigned)}</strong>
              <small>{t('campaigns.variants.assigned')}</small>
            </div>
          ))}
        </div>
      ) : null}
      <div className="campaign-preview-table">
      <table className="preview-table">
        <thead>
          <tr>
            <th>{t('campaigns.recipient')}</th>
            <th>{t('campaigns.renderedMessage')}</th>
          </tr>
        </thead>
        <tbody>
          {preview.recipients.map((recipient, index) => (
            <tr key={`${recipient.destination}-${index}`} className={recipient.exclusionReason ? 'is-excluded' : undefined}>
              <td>
                <strong>{recipient.displayName || recipient.destination}</strong>
                <small>
                  {recipient.destination} ·{' '}
                  {recipient.exclusionReason ? t(exclusionKey(recipient.exclusionReason)) : t('campaigns.included')}
                </small>
                {recipient.variantName ? (
                  <StatusPill tone="info">
                    {t('campaigns.variants.variant')} {recipient.variantName}
                  </StatusPill>
                ) : null}
              </td>
              <td className="campaign-rendered-body">{recipient.renderedBody}</td>
            </tr>
          ))}
        </tbody>
      </table>
      </div>
    </div>
  );
}
