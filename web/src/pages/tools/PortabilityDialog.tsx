import { useI18n } from '../../i18n/I18nProvider';
import { FormDialog } from '../../shared/FormDialog';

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
    <FormDialog
      className="portability-dialog"
      id="portability-dialog"
      title={t('portability.title')}
      subtitle={t('portability.subtitle')}
      closeLabel={t('portability.close')}
      onClose={onClose}
    >
      <div className="portability-view">
        <h3>{view === 'export' ? t('portability.export.title') : t('portability.backup.title')}</h3>
        <p className="muted">{view === 'export' ? t('portability.export.help') : t('portability.backup.help')}</p>
      </div>
    </FormDialog>
  );
}
