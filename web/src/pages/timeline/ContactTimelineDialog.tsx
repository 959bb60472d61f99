import { useEffect } from 'react';
import { X } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { TimelinePanel } from './TimelinePanel';

/** The timeline and notes of one contact in a modal dialog (opened from the contacts page). */
export function ContactTimelineDialog({
  contactId,
  displayName,
  onClose,
}: {
  contactId: string;
  displayName: string;
  onClose: () => void;
}) {
  const { t } = useI18n();
  // Escape closes the dialog, as it does every other dialog of the interface.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div
      className="modal-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <section
        className="modal-card timeline-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="timeline-dialog-title"
      >
        <header className="modal-header">
          <div>
            <span className="eyebrow">{t('timeline.eyebrow')}</span>
            <h2 id="timeline-dialog-title">{displayName}</h2>
          </div>
          <button type="button" className="icon-button" aria-label={t('timeline.close')} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <TimelinePanel entityType="contact" entityId={contactId} />
      </section>
    </div>
  );
}
