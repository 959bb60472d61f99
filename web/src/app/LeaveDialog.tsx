import { useId, useRef } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { useEscapeToClose } from '../shared/FormDialog';

/** Asked before another page replaces one that holds unsaved input; Escape stays. */
export function LeaveDialog({ reasonKey, onStay, onLeave }: { reasonKey: string; onStay: () => void; onLeave: () => void }) {
  const { t } = useI18n();
  const titleId = useId();
  const card = useRef<HTMLElement>(null);
  useEscapeToClose(card, onStay);
  return (
    <div className="modal-backdrop" role="presentation">
      <section ref={card} className="modal-card confirmation-card" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{t('common.leaveUnsaved.title')}</h2>
        <p className="muted">{t(reasonKey)}</p>
        <div className="confirmation-actions">
          <button type="button" className="button button-primary" autoFocus onClick={onStay}>
            {t('common.leaveUnsaved.stay')}
          </button>
          <button type="button" className="button button-secondary" onClick={onLeave}>
            {t('common.leaveUnsaved.leave')}
          </button>
        </div>
      </section>
    </div>
  );
}
