import { Upload } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';

/** Frame of the contact import workspace; the import steps live in their own module. */
export function ImportWorkspace(_props: { onJobsChanged: () => void }) {
  const { t } = useI18n();
  return (
    <section className="surface import-workspace" aria-labelledby="import-workspace-title">
      <div className="section-heading import-heading">
        <div>
          <h2 id="import-workspace-title">
            <Upload size={18} aria-hidden="true" /> {t('imports.title')}
          </h2>
          <p>{t('imports.subtitle')}</p>
        </div>
      </div>
    </section>
  );
}
