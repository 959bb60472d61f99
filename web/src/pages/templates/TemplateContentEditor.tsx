import { ArrowRight, Plus, TriangleAlert } from 'lucide-react';
import { useId, useMemo } from 'react';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import {
  hasBoundaryVariable,
  type MetaTemplateConfig,
  type MetaTemplateHeader,
  type ParameterFormat,
} from '../../shared/meta-template-model';
import { ButtonRow } from './ButtonRow';
import {
  addVariable,
  applyFormatting,
  buttonOfType,
  changeBody,
  changeHeaderText,
  changeHeaderType,
  changeParameterFormat,
  MAX_BUTTONS,
  offeredNames,
  type Formatting,
} from './contentModel';
import { CrmFieldControl } from './CrmFieldControl';
import { ATTACHMENT_LIBRARY_BOUND, type CustomFieldDefinition, type ReusableAttachment } from './templateTypes';

const headerTypes: MetaTemplateHeader['type'][] = ['none', 'text', 'image', 'video', 'document', 'location'];
const formattingButtons: { kind: Formatting; key: string }[] = [
  { kind: 'bold', key: 'campaigns.richText.bold' },
  { kind: 'italic', key: 'campaigns.richText.italic' },
  { kind: 'strike', key: 'campaigns.richText.strike' },
  { kind: 'monospace', key: 'campaigns.richText.monospace' },
];
const locationFields = [
  ['latitude', 'campaigns.header.latitude'],
  ['longitude', 'campaigns.header.longitude'],
  ['locationName', 'campaigns.header.locationName'],
  ['locationAddress', 'campaigns.header.locationAddress'],
] as const;

function SectionHeading({ title, help }: { title: string; help?: string }) {
  return (
    <div className="meta-template-section-heading">
      <h3>{title}</h3>
      {help ? <p>{help}</p> : null}
    </div>
  );
}

/** Header, body with its mappings, footer and buttons of a WhatsApp template. */
export function TemplateContentEditor({
  body,
  config,
  customFields,
  attachments,
  attachmentId,
  onBodyChange,
  onConfigChange,
  onAttachmentChange,
}: {
  body: string;
  config: MetaTemplateConfig;
  customFields: readonly CustomFieldDefinition[];
  attachments: readonly ReusableAttachment[];
  attachmentId: string;
  onBodyChange: (body: string) => void;
  onConfigChange: (config: MetaTemplateConfig) => void;
  onAttachmentChange: (attachmentId: string) => void;
}) {
  const { t, formatNumber } = useI18n();
  const warningId = useId();
  const bodyId = useId();
  const names = useMemo(() => offeredNames(customFields), [customFields]);
  const boundary = hasBoundaryVariable(body);
  const header = config.header;

  const report = (change: { body: string; config: MetaTemplateConfig }) => {
    onBodyChange(change.body);
    onConfigChange(change.config);
  };
  const setHeader = (next: MetaTemplateHeader) => onConfigChange({ ...config, header: next });
  const setButtons = (buttons: MetaTemplateConfig['buttons']) => onConfigChange({ ...config, buttons });

  return (
    <div className="meta-template-content-stack">
      <section className="meta-template-section">
        <SectionHeading title={t('campaigns.variableFormat')} help={t('campaigns.variableFormatHelp')} />
        <label>
          <span className="sr-only">{t('campaigns.variableFormat')}</span>
          <select
            aria-label={t('campaigns.variableFormat')}
            value={config.parameterFormat}
            onChange={(event) =>
              report(changeParameterFormat(body, config, event.target.value as ParameterFormat, names))
            }
          >
            <option value="numbered">{t('campaigns.variableFormat.numbered')}</option>
            <option value="named">{t('campaigns.variableFormat.named')}</option>
          </select>
        </label>
      </section>

      <section className="meta-template-section">
        <SectionHeading title={t('campaigns.header.title')} help={t('campaigns.header.help')} />
        <label>
          <span>{t('campaigns.header.type')}</span>
          <select
            value={header.type}
            onChange={(event) => {
              const type = event.target.value as MetaTemplateHeader['type'];
              if (type !== header.type) onAttachmentChange('');
              setHeader(changeHeaderType(header, type));
            }}
          >
            {headerTypes.map((type) => (
              <option key={type} value={type}>
                {t(`campaigns.header.${type}`)}
              </option>
            ))}
          </select>
        </label>
        {header.type === 'text' ? (
          <>
            <label>
              <span>{t('campaigns.header.text')}</span>
              <input
                value={header.text}
                maxLength={60}
                placeholder={t('campaigns.header.textPlaceholder')}
                onChange={(event) => setHeader(changeHeaderText(header, event.target.value))}
              />
            </label>
            {header.parameter ? (
              <CrmFieldControl
                label={t('campaigns.header.variableValue')}
                value={header.parameter.value}
                customFields={customFields}
                onChange={(value) => setHeader({ ...header, parameter: { key: header.parameter!.key, value } })}
              />
            ) : null}
          </>
        ) : null}
        {header.type === 'location' ? (
          <div className="location-fields">
            {locationFields.map(([field, key]) => (
              <label key={field}>
                <span>{t(key)}</span>
                <input value={header[field]} onChange={(event) => setHeader({ ...header, [field]: event.target.value })} />
              </label>
            ))}
          </div>
        ) : null}
        {header.type === 'image' || header.type === 'video' || header.type === 'document' ? (
          <label>
            <span>{t('campaigns.attachment')}</span>
            <select value={attachmentId} onChange={(event) => onAttachmentChange(event.target.value)}>
              <option value="">{t('campaigns.noAttachment')}</option>
              {attachments
                .filter((attachment) => attachment.kind === header.type)
                .map((attachment) => (
                  <option key={attachment.id} value={attachment.id}>
                    {attachment.fileName}
                  </option>
                ))}
            </select>
            <small>{t('campaigns.metaTemplateAttachmentHelp')}</small>
            {attachments.length >= ATTACHMENT_LIBRARY_BOUND ? (
              <small className="muted">{fillPlaceholders(t('templates.newestAttachments'), { shown: formatNumber(attachments.length) })}</small>
            ) : null}
          </label>
        ) : null}
      </section>

      <section className="meta-template-section">
        <div className="meta-template-section-title-row">
          <SectionHeading title={t('templates.body')} help={t('campaigns.metaTemplateParametersHelp')} />
          <button
            type="button"
            className="button button-secondary button-small"
            onClick={() => report(addVariable(body, config, names))}
          >
            <Plus size={14} aria-hidden="true" />
            {t('campaigns.addVariable')}
          </button>
        </div>
        <label htmlFor={bodyId} className="sr-only">
          {t('templates.body')}
        </label>
        <textarea
          id={bodyId}
          required
          rows={9}
          maxLength={4096}
          value={body}
          aria-invalid={boundary}
          aria-describedby={boundary ? warningId : undefined}
          onChange={(event) => report(changeBody(event.target.value, config, names))}
        />
        {boundary ? (
          <div id={warningId} className="inline-warning meta-template-body-warning" role="alert">
            <TriangleAlert size={16} aria-hidden="true" />
            <span>{t('templates.bodyVariableBoundaryError')}</span>
          </div>
        ) : null}
        <div className="rich-text-toolbar" role="toolbar" aria-label={t('campaigns.richText')}>
          {formattingButtons.map(({ kind, key }) => (
            <button
              key={kind}
              type="button"
              className="button button-ghost button-small"
              onClick={() => report(changeBody(applyFormatting(body, kind, t(key)), config, names))}
            >
              {t(key)}
            </button>
          ))}
        </div>
        {config.bodyParameters.length > 0 ? (
          <div className="meta-parameter-editor">
            <SectionHeading title={t('templates.mappingTitle')} help={t('templates.mappingLocalOnly')} />
            {config.bodyParameters.map((parameter, index) => (
              <div className="meta-parameter-row" key={`${parameter.key}-${index}`}>
                <div>
                  <small>{t('campaigns.templateVariable')}</small>
                  <code>{`{{${parameter.key}}}`}</code>
                </div>
                <ArrowRight size={16} aria-hidden="true" />
                <CrmFieldControl
                  label={t('campaigns.valueSource')}
                  value={parameter.value}
                  customFields={customFields}
                  onChange={(value) =>
                    onConfigChange({
                      ...config,
                      bodyParameters: config.bodyParameters.map((item, at) => (at === index ? { ...item, value } : item)),
                    })
                  }
                />
              </div>
            ))}
          </div>
        ) : null}
      </section>

      <section className="meta-template-section">
        <SectionHeading title={t('campaigns.footer.title')} />
        <label>
          <span>{t('campaigns.footer.text')}</span>
          <input
            value={config.footer}
            maxLength={60}
            placeholder={t('campaigns.footer.placeholder')}
            onChange={(event) => onConfigChange({ ...config, footer: event.target.value })}
          />
        </label>
      </section>

      <section className="meta-template-section">
        <div className="meta-template-section-title-row">
          <SectionHeading title={t('campaigns.buttons.title')} help={t('campaigns.buttons.help')} />
          <button
            type="button"
            className="button button-secondary button-small"
            disabled={config.buttons.length >= MAX_BUTTONS}
            onClick={() => setButtons([...config.buttons, buttonOfType('quick_reply')])}
          >
            <Plus size={14} aria-hidden="true" />
            {t('campaigns.buttons.add')}
          </button>
        </div>
        {config.buttons.map((button, index) => (
          <ButtonRow
            key={index}
            button={button}
            number={index + 1}
            customFields={customFields}
            onChange={(next) => setButtons(config.buttons.map((item, at) => (at === index ? next : item)))}
            onRemove={() => setButtons(config.buttons.filter((_, at) => at !== index))}
          />
        ))}
      </section>
    </div>
  );
}
