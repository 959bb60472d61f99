import { FileText, Image, MapPin, Video } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import type { MetaTemplateConfig } from '../../shared/meta-template-model';
import { WhatsAppText } from '../../shared/WhatsAppText';
import { contactVariableLabelKey, crmChoiceOf, previewText } from './contentModel';
import type { CustomFieldDefinition, ReusableAttachment } from './templateTypes';

const mediaIcons = { image: Image, video: Video, document: FileText, location: MapPin } as const;

/**
 * The message as a recipient would see it, updated as the user types: every variable shows the
 * CRM field it is mapped to (or its fixed text), so a wrong mapping is visible before saving.
 */
export function TemplatePreview({
  body,
  config,
  customFields,
  attachment,
}: {
  body: string;
  config: MetaTemplateConfig;
  customFields: readonly CustomFieldDefinition[];
  attachment: ReusableAttachment | null;
}) {
  const { t } = useI18n();
  const labelOf = (mapping: string) => {
    const choice = crmChoiceOf(mapping, customFields);
    if (choice.kind === 'contact') return `[${t(contactVariableLabelKey(choice.name))}]`;
    if (choice.kind === 'custom') {
      const field = customFields.find((item) => item.fieldKey === choice.key);
      return `[${field?.label ?? choice.key}]`;
    }
    return mapping;
  };
  const header = config.header;
  const headerParameters = header.parameter ? [header.parameter] : [];
  const MediaIcon = header.type in mediaIcons ? mediaIcons[header.type as keyof typeof mediaIcons] : null;

  return (
    <aside className="template-preview" aria-label={t('templates.preview')}>
      <div className="template-preview-title">
        <strong>{t('templates.preview')}</strong>
        <small>{t('templates.previewHelp')}</small>
      </div>
      <div className="template-preview-chat">
        <div className="message-bubble message-outbound" data-testid="template-preview">
          {header.type === 'text' && header.text ? (
            <strong className="template-preview-header">{previewText(header.text, headerParameters, labelOf)}</strong>
          ) : null}
          {MediaIcon ? (
            <div className="template-preview-header template-preview-media">
              <MediaIcon size={22} aria-hidden="true" />
              <span>
                {header.type === 'location'
                  ? header.locationName || t('campaigns.header.location')
                  : (attachment?.fileName ?? t(`campaigns.header.${header.type}`))}
              </span>
            </div>
          ) : null}
          <p className="template-preview-body">
            {body.trim() ? <WhatsAppText text={previewText(body, config.bodyParameters, labelOf)} /> : t('templates.previewEmpty')}
          </p>
          {config.footer ? <small className="template-preview-footer">{config.footer}</small> : null}
        </div>
        {config.buttons.length > 0 ? (
          <div className="template-preview-buttons">
            {config.buttons.map((button, index) => (
              <span key={index}>{button.text || t('campaigns.buttons.label')}</span>
            ))}
          </div>
        ) : null}
      </div>
    </aside>
  );
}
