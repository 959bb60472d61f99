import { useRef } from 'react';
import { useEscapeToClose } from '../../shared/FormDialog';
import { useI18n } from '../../i18n/I18nProvider';
import { ACTION_TEXT, type PendingAction } from './contactModel';

export function ConfirmContactAction({
  action,
  busy,
  onCancel,
  onConfirm,
}: {
  action: PendingAction;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useI18n();
  const card = useRef<HTMLElement>(null);
  useEscapeToClose(card, onCancel);
  const text = ACTION_TEXT[action];
  return (
    <div className="modal-backdrop">
      <section
        ref={card}
        className="modal-card contact-confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="contact-confirm-title"
        aria-describedby="contact-confirm-detail"
      >
        <h2 id="contact-confirm-title">{t(text.heading)}</h2>
        <p id="contact-confirm-detail" className="muted">
          {t(text.detail)}
        </p>
        <div className="dialog-actions">
          <button type="button" className="button button-secondary" onClick={onCancel}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            className={`button ${action === 'archive' ? 'button-primary' : 'button-danger'} contact-confirm-button`}
            disabled={busy}
            onClick={onConfirm}
          >
            {t(text.heading)}
          </button>
        </div>
      </section>
    </div>
  );
}
