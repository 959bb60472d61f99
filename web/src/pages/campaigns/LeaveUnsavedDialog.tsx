import { ExternalLink } from 'lucide-react';
import { useId, useRef } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { useEscapeToClose } from '../../shared/FormDialog';

/** Why the campaign cannot be kept before the editor gives way to another page. */
export type UnsavedReason = 'scheduled' | 'template';

/**
 * Asked before the editor gives way to the template page when the campaign cannot be kept as a draft:
 * a scheduled campaign has no draft to hold its changes, and a draft is refused while its template
 * breaks a rule. Leaving drops what was entered here; staying keeps the editor as it is.
 */
export function LeaveUnsavedDialog({ reason, onStay, onLeave }: { reason: UnsavedReason; onStay: () => void; onLeave: () => void }) {
  const { t } = useI18n();
  const titleId = useId();
  const card = useRef<HTMLElement>(null);
  useEscapeToClose(card, onStay);
  return (
    <div className="modal-backdrop" role="presentation">
      <section ref={card} className="modal-card confirmation-card" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{t('campaigns.leaveUnsaved.title')}</h2>
        <p className="muted">{t(`campaigns.leaveUnsaved.${reason}`)}</p>
        <div className="confirmation-actions">
          <button type="button" className="button button-secondary" onClick={onStay}>
            {t('campaigns.leaveUnsaved.stay')}
          </button>
          <button type="button" className="button button-primary" onClick={onLeave}>
            <ExternalLink size={16} aria-hidden="true" />
            {t('campaigns.leaveUnsaved.leave')}
          </button>
        </div>
      </section>
    </div>
  );
}
