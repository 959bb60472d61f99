import { useRef } from 'react';
import { useEscapeToClose } from '../../shared/FormDialog';
import { useI18n } from '../../i18n/I18nProvider';
import type { TagTarget } from './tagTypes';

export function DeleteTagDialog({
  tag,
  busy,
  onCancel,
  onConfirm,
}: {
  tag: TagTarget;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useI18n();
  const card = useRef<HTMLElement>(null);
  useEscapeToClose(card, onCancel);
  return (
    <div className="modal-backdrop">
      <section
        ref={card}
        className="modal-card delete-tag-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="delete-tag-title"
        aria-describedby="delete-tag-detail"
      >
        <h2 id="delete-tag-title">{t('collections.deleteTitle')}</h2>
        <p className="delete-tag-name">
          <strong>{tag.name}</strong>
        </p>
        <p id="delete-tag-detail" className="muted">
          {t('collections.deleteDetail')}
        </p>
        <div className="dialog-actions">
          <button type="button" className="button button-secondary" onClick={onCancel}>
            {t('collections.cancel')}
          </button>
          <button type="button" className="button button-danger" disabled={busy} onClick={onConfirm}>
            {t('collections.delete')}
          </button>
        </div>
      </section>
    </div>
  );
}
