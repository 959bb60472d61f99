import { BookOpen, ExternalLink, Info, MessageCircle, MessageSquarePlus, ShieldCheck, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { openExternalUrl, supportLinks } from '../../client/bridge';
import { useI18n } from '../../i18n/I18nProvider';

const links: { icon: LucideIcon; labelKey: string; detailKey: string; url: string }[] = [
  { icon: MessageCircle, labelKey: 'about.whatsappSupport', detailKey: 'about.whatsappSupportDetail', url: supportLinks.whatsappSupport },
  { icon: BookOpen, labelKey: 'about.userGuide', detailKey: 'about.userGuideDetail', url: supportLinks.userGuide },
  { icon: MessageSquarePlus, labelKey: 'about.feedback', detailKey: 'about.feedbackDetail', url: supportLinks.feedback },
];

export function AboutTab() {
  const { t } = useI18n();
  const [linkError, setLinkError] = useState(false);

  const open = async (url: string) => {
    setLinkError(false);
    try {
      await openExternalUrl(url);
    } catch {
      setLinkError(true);
    }
  };

  return (
    <div className="about-settings">
      <div className="about-heading">
        <span className="settings-icon">
          <Info size={24} aria-hidden="true" />
        </span>
        <div>
          <span className="eyebrow">{t('about.productLabel')}</span>
          <h2>{t('about.title')}</h2>
          <p>{t('about.introduction')}</p>
        </div>
      </div>
      <section className="about-ownership" aria-label={t('about.ownership')}>
        <ShieldCheck size={20} aria-hidden="true" />
        <div>
          <strong>{t('about.ownership')}</strong>
          <p>{t('about.ownershipNotice')}</p>
        </div>
      </section>
      <section className="about-support" aria-labelledby="about-support-title">
        <h3 id="about-support-title">{t('about.supportTitle')}</h3>
        <p>{t('about.supportDetail')}</p>
        <div className="about-support-actions">
          {links.map((link) => {
            const Icon = link.icon;
            return (
              <button
                type="button"
                key={link.labelKey}
                className="about-support-action"
                title={t(link.detailKey)}
                onClick={() => void open(link.url)}
              >
                <span className="about-support-icon">
                  <Icon size={19} aria-hidden="true" />
                </span>
                <span>
                  <strong>{t(link.labelKey)}</strong>
                  <small>{t(link.detailKey)}</small>
                </span>
                <ExternalLink size={16} aria-hidden="true" />
              </button>
            );
          })}
        </div>
        {linkError ? (
          <p className="error-text" role="alert">
            {t('about.linkError')}
          </p>
        ) : null}
      </section>
    </div>
  );
}
