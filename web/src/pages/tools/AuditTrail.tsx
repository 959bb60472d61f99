import { useI18n } from '../../i18n/I18nProvider';

/** Frame of the audit trail; filters, list and export live in their own module. */
export function AuditTrail(_props: { embedded?: boolean }) {
  const { t } = useI18n();
  return (
    <div className="audit-trail">
      <div className="section-heading">
        <div>
          <h2>{t('audit.title')}</h2>
          <p>{t('audit.subtitle')}</p>
        </div>
      </div>
    </div>
  );
}
