import { Trash2 } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { buttonProblem, buttonUrlType, type MetaTemplateButtonConfig } from '../../shared/meta-template-model';
import { buttonOfType, buttonTypes, changeButtonUrl } from './contentModel';
import { CrmFieldControl } from './CrmFieldControl';
import type { CustomFieldDefinition } from './templateTypes';

const typeLabels: Record<string, string> = {
  quick_reply: 'campaigns.buttons.quickReply',
  url: 'campaigns.buttons.url',
  phone_number: 'campaigns.buttons.phone',
  voice_call: 'campaigns.buttons.voiceCall',
  copy_code: 'campaigns.buttons.copyCode',
  flow: 'campaigns.buttons.flow',
};

/** The value field of the button types that have one plain input. */
function valueField(type: string): { label: string; placeholder: string; hint?: string; max?: number } {
  switch (type) {
    case 'phone_number':
      return { label: 'campaigns.buttons.phoneValue', placeholder: '+60123456789' };
    case 'voice_call':
      return {
        label: 'campaigns.buttons.callPayload',
        placeholder: 'campaigns.buttons.callPayloadPlaceholder',
        hint: 'campaigns.buttons.callHelp',
      };
    case 'copy_code':
      return { label: 'campaigns.buttons.offerCode', placeholder: 'SAVE20', hint: 'campaigns.buttons.copyCodeHelp', max: 20 };
    case 'flow':
      return {
        label: 'campaigns.buttons.flowToken',
        placeholder: 'campaigns.buttons.flowTokenPlaceholder',
        hint: 'campaigns.buttons.flowHelp',
      };
    default:
      return { label: 'campaigns.buttons.payload', placeholder: 'campaigns.buttons.payload' };
  }
}

export function ButtonRow({
  button,
  number,
  customFields,
  onChange,
  onRemove,
}: {
  button: MetaTemplateButtonConfig;
  number: number;
  customFields: readonly CustomFieldDefinition[];
  onChange: (button: MetaTemplateButtonConfig) => void;
  onRemove: () => void;
}) {
  const { t } = useI18n();
  const numbered = (key: string) => `${t(key)} ${number}`;
  // Placeholders that are dictionary keys are translated; sample values are shown as written.
  const text = (keyOrSample: string) => (keyOrSample.startsWith('campaigns.') ? t(keyOrSample) : keyOrSample);
  const urlType = buttonUrlType(button);
  const field = valueField(button.type);
  // WhatsApp's template definitions carry no quick-reply payloads: a synced template arrives
  // without them, and no campaign can send it until each one is filled in here.
  const valueMissing = button.type !== 'url' && button.type !== 'flow' && buttonProblem(button) === 'value';
  const payloadMissing = valueMissing && button.type === 'quick_reply';
  const hintId = `meta-button-${number}-value-hint`;

  return (
    <div className="meta-button-row">
      <label>
        <span>{t('campaigns.buttons.type')}</span>
        <select
          aria-label={numbered('campaigns.buttons.type')}
          value={button.type}
          onChange={(event) => onChange(buttonOfType(event.target.value))}
        >
          {buttonTypes.map((type) => (
            <option key={type} value={type}>
              {t(typeLabels[type])}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span>{t('campaigns.buttons.label')}</span>
        <input
          aria-label={numbered('campaigns.buttons.label')}
          value={button.text}
          placeholder={t('campaigns.buttons.label')}
          maxLength={button.type === 'voice_call' ? 20 : 25}
          disabled={button.type === 'copy_code'}
          onChange={(event) => onChange({ ...button, text: event.target.value })}
        />
      </label>
      {button.type === 'url' ? (
        <>
          <label>
            <span>{t('campaigns.buttons.urlType')}</span>
            <select
              aria-label={numbered('campaigns.buttons.urlType')}
              value={urlType}
              onChange={(event) => onChange({ ...button, urlType: event.target.value, value: '' })}
            >
              <option value="static">{t('campaigns.buttons.static')}</option>
              <option value="dynamic">{t('campaigns.buttons.dynamic')}</option>
            </select>
          </label>
          <label className="meta-button-wide">
            <span>{t('campaigns.buttons.websiteUrl')}</span>
            <input
              aria-label={numbered('campaigns.buttons.websiteUrl')}
              value={button.url ?? (urlType === 'static' ? button.value : '')}
              placeholder={urlType === 'dynamic' ? 'https://example.com/order/{{1}}' : 'https://example.com'}
              onChange={(event) => onChange(changeButtonUrl(button, event.target.value, urlType))}
            />
            <small>{t(urlType === 'dynamic' ? 'campaigns.buttons.dynamicHelp' : 'campaigns.buttons.staticHelp')}</small>
          </label>
          {urlType === 'dynamic' ? (
            <CrmFieldControl
              label={numbered('campaigns.buttons.urlValue')}
              value={button.value}
              customFields={customFields}
              onChange={(value) => onChange({ ...button, value })}
            />
          ) : null}
        </>
      ) : (
        <label className="meta-button-wide">
          <span>{t(field.label)}</span>
          <input
            aria-label={numbered(button.type === 'quick_reply' ? 'campaigns.buttons.value' : field.label)}
            value={button.value}
            placeholder={text(field.placeholder)}
            maxLength={field.max}
            aria-invalid={valueMissing || undefined}
            aria-describedby={payloadMissing ? hintId : undefined}
            onChange={(event) => onChange({ ...button, value: event.target.value })}
          />
          {payloadMissing ? (
            <small id={hintId} className="field-error">
              {t('campaigns.buttons.payloadRequired')}
            </small>
          ) : null}
          {field.hint ? <small>{t(field.hint)}</small> : null}
        </label>
      )}
      <button
        type="button"
        className="icon-button meta-button-remove"
        aria-label={numbered('common.delete')}
        title={t('common.delete')}
        onClick={onRemove}
      >
        <Trash2 size={16} aria-hidden="true" />
      </button>
      {button.type === 'voice_call' ? (
        <label>
          <span>{t('campaigns.buttons.ttlMinutes')}</span>
          <input
            type="number"
            min={1}
            max={43200}
            aria-label={numbered('campaigns.buttons.ttlMinutes')}
            value={button.ttlMinutes ?? ''}
            onChange={(event) => {
              const next = { ...button };
              if (event.target.value === '') delete next.ttlMinutes;
              else next.ttlMinutes = Number(event.target.value);
              onChange(next);
            }}
          />
        </label>
      ) : null}
      {button.type === 'flow' ? (
        <div className="meta-button-flow-fields">
          <label>
            <span>{t('campaigns.buttons.flowId')}</span>
            <input
              inputMode="numeric"
              aria-label={numbered('campaigns.buttons.flowId')}
              value={button.flowId ?? ''}
              onChange={(event) => onChange({ ...button, flowId: event.target.value.replace(/[^0-9]/g, '') })}
            />
          </label>
          <label>
            <span>{t('campaigns.buttons.flowAction')}</span>
            <select
              aria-label={numbered('campaigns.buttons.flowAction')}
              value={button.flowAction ?? 'NAVIGATE'}
              onChange={(event) => onChange({ ...button, flowAction: event.target.value })}
            >
              <option value="NAVIGATE">NAVIGATE</option>
              <option value="DATA_EXCHANGE">DATA_EXCHANGE</option>
            </select>
          </label>
          {(button.flowAction ?? 'NAVIGATE') === 'NAVIGATE' ? (
            <label>
              <span>{t('campaigns.buttons.navigateScreen')}</span>
              <input
                aria-label={numbered('campaigns.buttons.navigateScreen')}
                value={button.navigateScreen ?? ''}
                onChange={(event) => onChange({ ...button, navigateScreen: event.target.value })}
              />
            </label>
          ) : null}
          <label>
            <span>{t('campaigns.buttons.flowActionData')}</span>
            <input
              aria-label={numbered('campaigns.buttons.flowActionData')}
              value={button.flowActionData ?? '{}'}
              placeholder={'{"contact":"{{phone}}"}'}
              onChange={(event) => onChange({ ...button, flowActionData: event.target.value })}
            />
          </label>
        </div>
      ) : null}
    </div>
  );
}
