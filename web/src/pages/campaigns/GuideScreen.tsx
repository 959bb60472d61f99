import { ChevronLeft, ChevronRight, ExternalLink, FileText, Image, MapPin, Type, Video } from 'lucide-react';
import { openExternalUrl } from '../../client/bridge';
import { useI18n } from '../../i18n/I18nProvider';

export const TEMPLATE_MANAGER_URL = 'https://business.facebook.com/wa/manage/message-templates/';
export const TEMPLATE_DOCS_URL = 'https://developers.facebook.com/documentation/business-messaging/whatsapp/templates/overview';

const open = (url: string) => void openExternalUrl(url).catch(() => undefined);

const flowKeys = ['campaigns.guide.flow.create', 'campaigns.guide.flow.submit', 'campaigns.guide.flow.approve', 'campaigns.guide.flow.campaign'];
const checkKeys = ['campaigns.guide.checkExact', 'campaigns.guide.checkSamples', 'campaigns.guide.checkApproval', 'campaigns.guide.checkLanguage'];

/** The screen a new campaign starts on: how to get a WhatsApp template approved first. */
export function GuideScreen({ onClose, onContinue }: { onClose: () => void; onContinue: () => void }) {
  const { t } = useI18n();
  return (
    <div className="campaign-template-guide page-stack">
      <div className="wizard-heading">
        <div>
          <button type="button" className="text-button" onClick={onClose}>
            <ChevronLeft size={15} aria-hidden="true" /> {t('campaigns.title')}
          </button>
          <h1>{t('campaigns.guide.title')}</h1>
          <p>{t('campaigns.guide.subtitle')}</p>
        </div>
      </div>
      <section className="surface template-guide-hero">
        <div>
          <span className="eyebrow">{t('campaigns.guide.eyebrow')}</span>
          <h2>{t('campaigns.guide.heroTitle')}</h2>
          <p>{t('campaigns.guide.heroDetail')}</p>
          <div className="template-guide-actions">
            <button type="button" className="button button-primary" onClick={() => open(TEMPLATE_MANAGER_URL)}>
              <ExternalLink size={15} aria-hidden="true" /> {t('campaigns.guide.openManager')}
            </button>
            <button type="button" className="button button-secondary" onClick={() => open(TEMPLATE_DOCS_URL)}>
              <ExternalLink size={15} aria-hidden="true" /> {t('campaigns.guide.readDocs')}
            </button>
          </div>
        </div>
        <ol className="template-guide-flow" aria-label={t('campaigns.guide.flowLabel')}>
          {flowKeys.map((key, index) => (
            <li key={key}>
              <span>{index + 1}</span>
              <strong>{t(key)}</strong>
            </li>
          ))}
        </ol>
      </section>
      <div className="template-guide-grid">
        <section className="surface">
          <Type size={18} aria-hidden="true" />
          <h3>{t('campaigns.guide.numberTitle')}</h3>
          <code>{'Hello {{1}}, order {{2}} is ready.'}</code>
          <p>{t('campaigns.guide.numberDetail')}</p>
        </section>
        <section className="surface">
          <Type size={18} aria-hidden="true" />
          <h3>{t('campaigns.guide.nameTitle')}</h3>
          <code>{'Hello {{customer_name}}, order {{order_id}} is ready.'}</code>
          <p>{t('campaigns.guide.nameDetail')}</p>
        </section>
        <section className="surface">
          <Image size={18} aria-hidden="true" />
          <h3>{t('campaigns.guide.mediaTitle')}</h3>
          <p>{t('campaigns.guide.mediaDetail')}</p>
          <div className="template-guide-chips">
            <span><Image size={13} aria-hidden="true" /> {t('campaigns.header.image')}</span>
            <span><Video size={13} aria-hidden="true" /> {t('campaigns.header.video')}</span>
            <span><FileText size={13} aria-hidden="true" /> {t('campaigns.header.document')}</span>
            <span><MapPin size={13} aria-hidden="true" /> {t('campaigns.header.location')}</span>
          </div>
        </section>
      </div>
      <section className="surface template-guide-checklist">
        <h2>{t('campaigns.guide.checkTitle')}</h2>
        <ul>
          {checkKeys.map((key) => (
            <li key={key}>{t(key)}</li>
          ))}
        </ul>
        <button type="button" className="button button-primary" onClick={onContinue}>
          {t('campaigns.guide.continue')} <ChevronRight size={15} aria-hidden="true" />
        </button>
      </section>
    </div>
  );
}
