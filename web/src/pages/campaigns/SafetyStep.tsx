import { CircleCheck, ShieldCheck, TriangleAlert } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { fillPlaceholders } from '../../i18n/format';
import { StatusPill } from '../../shared/StatusPill';
import type { CampaignPreview } from './campaignTypes';
import { blockReasonKeys, consentPolicyKeys, safetyVerdict } from './editorModel';

const checklist: Array<[string, string, boolean]> = [
  ['campaigns.snapshotReady', 'campaigns.snapshotHelp', false],
  ['campaigns.finalCheck', 'campaigns.finalCheckHelp', false],
  ['campaigns.crashSafe', 'campaigns.crashSafeHelp', false],
  ['campaigns.desktopRequirement', 'campaigns.desktopRequirementHelp', true],
];

export function SafetyStep({
  preview, policy, workspacePolicy, acknowledged, onAcknowledge,
}: {
  preview: CampaignPreview;
  /** The unknown-consent policy stored with this draft (what the final check applies). */
  policy: string;
  /** The workspace's policy now, which a draft saved earlier may differ from. */
  workspacePolicy: string;
  acknowledged: boolean;
  onAcknowledge: (value: boolean) => void;
}) {
  const { t, formatNumber } = useI18n();
  const verdict = safetyVerdict(preview, policy);
  const policyName = (value: string) => t(consentPolicyKeys[value] ?? consentPolicyKeys.exclude);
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
        <StatusPill tone={verdict === 'passed' ? 'success' : verdict === 'warning' ? 'warning' : 'danger'}>
          {verdict === 'warning' ? <TriangleAlert size={13} aria-hidden="true" /> : <ShieldCheck size={13} aria-hidden="true" />}{' '}
          {t(verdict === 'passed' ? 'campaigns.checksPassed' : verdict === 'warning' ? 'campaigns.checksPassedWarning' : 'campaigns.blocked')}
        </StatusPill>
      </div>
      <p className="safety-policy">
        <strong>{t('campaigns.draftPolicy')}</strong> {policyName(policy)}
        {policy !== workspacePolicy ? (
          <small className="muted">{fillPlaceholders(t('campaigns.draftPolicyDiffers'), { policy: policyName(workspacePolicy) })}</small>
        ) : null}
      </p>
      {preview.blockReasons.length > 0 ? (
        <div className="safety-block-reasons" role="alert">
          <strong>{t('campaigns.safetyBlockedTitle')}</strong>
          <span>{preview.blockReasons.map((reason) => (blockReasonKeys[reason] ? t(blockReasonKeys[reason]) : reason)).join(' · ')}</span>
        </div>
      ) : verdict === 'warning' ? (
        <div className="safety-consent-warning" role="alert">
          <strong>
            <TriangleAlert size={15} aria-hidden="true" />{' '}
            {fillPlaceholders(t('campaigns.unknownConsentWarningTitle'), {
              count: formatNumber(preview.summary.unknownConsent),
              total: formatNumber(preview.summary.total),
            })}
          </strong>
          <span>{t('campaigns.unknownConsentWarningHelp')}</span>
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
