import { X } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';

export type PortabilityView = 'export' | 'backup';

/** Frame of the data-portability dialog; its export and backup views live in their own module. */
export function PortabilityDialog({
  view,
  onClose,
}: {
  view: PortabilityView;
  onClose: () => void;
  onJobsChanged: () => void;
}) {
  const { t } = useI18n();
  return (
    <div
      className="modal-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <section
        className="modal-card portability-dialog"
        id="portability-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="portability-title"
      >
        <header className="modal-header">
          <div>
            <h2 id="portability-title">{t('portability.title')}</h2>
            <p>{t('portability.subtitle')}</p>
          </div>
          <button type="button" className="icon-button" aria-label={t('portability.close')} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="portability-view">
          <h3>{view === 'export' ? t('portability.export.title') : t('portability.backup.title')}</h3>
          <p className="muted">{view === 'export' ? t('portability.export.help') : t('portability.backup.help')}</p>
        </div>
      </section>
    </div>
  );
}
