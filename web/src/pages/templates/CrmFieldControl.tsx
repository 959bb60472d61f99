import { useId } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { contactVariables } from '../../shared/meta-template-model';
import { contactVariableLabelKey, crmChoiceOf, crmOptionValue, mappingFromOption } from './contentModel';
import type { CustomFieldDefinition } from './templateTypes';

/** Points a template variable at a contact field, a custom field or a fixed text. */
export function CrmFieldControl({
  label,
  value,
  customFields,
  onChange,
}: {
  label: string;
  value: string;
  customFields: readonly Pick<CustomFieldDefinition, 'id' | 'fieldKey' | 'label'>[];
  onChange: (value: string) => void;
}) {
  const { t } = useI18n();
  const textId = useId();
  const choice = crmChoiceOf(value, customFields);
  return (
    <div className="crm-field-control">
      <label>
        <span>{label}</span>
        <select value={crmOptionValue(choice)} onChange={(event) => onChange(mappingFromOption(event.target.value))}>
          <optgroup label={t('campaigns.crmField.contactFields')}>
            {contactVariables.map((name) => (
              <option key={name} value={`contact:${name}`}>
                {t(contactVariableLabelKey(name))}
              </option>
            ))}
          </optgroup>
          {customFields.length > 0 ? (
            <optgroup label={t('campaigns.crmField.customFields')}>
              {customFields.map((field) => (
                <option key={field.id} value={`custom:${field.fieldKey}`}>
                  {field.label}
                </option>
              ))}
            </optgroup>
          ) : null}
          <option value="text">{t('campaigns.crmField.customText')}</option>
        </select>
      </label>
      {choice.kind === 'text' ? (
        <label className="crm-custom-value" htmlFor={textId}>
          <span className="sr-only">{t('campaigns.crmField.customText')}</span>
          <input
            id={textId}
            value={value}
            placeholder={t('campaigns.crmField.customTextPlaceholder')}
            onChange={(event) => onChange(event.target.value)}
          />
        </label>
      ) : null}
    </div>
  );
}
