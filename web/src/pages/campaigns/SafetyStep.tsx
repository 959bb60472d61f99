import { CircleCheck, ShieldCheck, TriangleAlert } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { StatusPill } from '../../shared/StatusPill';
import type { CampaignPreview } from './campaignTypes';
import { blockReasonKeys } from './editorModel';

const checklist: Array<[string, string, boolean]> = [
  ['campaigns.snapshotReady', 'campaigns.snapshotHelp', false],
  ['campaigns.finalCheck', 'campaigns.finalCheckHelp', false],
  ['campaigns.crashSafe', 'campaigns.crashSafeHelp', false],
  ['campaigns.desktopRequirement', 'campaigns.desktopRequirementHelp', true],
];

export function SafetyStep({
  preview, acknowledged, onAcknowledge,
}: {
  preview: CampaignPreview;
  acknowledged: boolean;
  onAcknowledge: (value: boolean) => void;
}) {
  const { t, formatNumber } = useI18n();
  const figures: Array<[string, number]> = [
    ['campaigns.total', preview.summary.total],
    ['campaigns.included', preview.included],
    ['campaigns.unknown', preview.summary.unknownConsent],
    ['campaigns.optedOut', preview.summary.optedOut],
    ['campaigns.suppressed', preview.summary.suppressed],
    ['campaigns.duplicates', preview.summary.duplicates],
    ['campaigns.invalid', preview.summary.invalid],
    ['campaigns.variants.unassigned', preview.unassigned],
  ];
  return (
    <div className="safety-layout">
      <div className="section-heading">
        <div>
          <h2>{t('campaigns.safetyReview')}</h2>
          <p>{t('campaigns.safetyHelp')}</p>
        </div>
        <StatusPill tone={preview.canFinalize ? 'success' : 'danger'}>
          <ShieldCheck size={13} aria-hidden="true" /> {t(preview.canFinalize ? 'campaigns.checksPassed' : 'campaigns.blocked')}
        </StatusPill>
      </div>
      {preview.blockReasons.length > 0 ? (
        <div className="safety-block-reasons" role="alert">
          <strong>{t('campaigns.safetyBlockedTitle')}</strong>
          <span>{preview.blockReasons.map((reason) => (blockReasonKeys[reason] ? t(blockReasonKeys[reason]) : reason)).join(' · ')}</span>
        </div>
      ) : (
        <div className="safety-ready-banner">
          <strong>{t('campaigns.safetyReadyTitle')}</strong>
          <span>{t('campaigns.safetyReadyHelp')}</span>
        </div>
      )}
      <div className="safety-stats">
        {figures.map(([key, value]) => (
          <div key={key}>
            <span>{t(key)}</span>
            <strong>{formatNumber(value)}</strong>
          </div>
        ))}
      </div>
      <ul className="safety-checklist">
        {checklist.map(([title, help, warning]) => (
          <li key={title} className={warning ? 'is-warning' : undefined}>
            {warning ? <TriangleAlert size={16} aria-hidden="true" /> : <CircleCheck size={16} aria-hidden="true" />}
            <span>
              <strong>{t(title)}</strong>
              <small>{t(help)}</small>
            </span>
          </li>
        ))}
      </ul>
      <label className="acknowledgement">
        <input type="checkbox" checked={acknowledged} onChange={(event) => onAcknowledge(event.target.checked)} />
        <span>{t('campaigns.acknowledge')}</span>
      </label>
    </div>
  );
}
