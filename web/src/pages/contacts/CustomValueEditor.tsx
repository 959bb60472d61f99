import { useI18n } from '../../i18n/I18nProvider';
import { editorValue } from './contactFormModel';
import type { FieldDefinition } from './contactModel';

export function CustomValueEditor({
  definition,
  value,
  onChange,
}: {
  definition: FieldDefinition;
  value: unknown;
  onChange: (value: unknown) => void;
}) {
  const { t } = useI18n();
  const type = definition.fieldType;
  const name = `custom-${definition.fieldKey}`;
  const asText = value === null || value === undefined ? '' : String(value);
  let control;
  if (type === 'boolean') {
    control = (
      <select name={name} value={value === true ? 'true' : value === false ? 'false' : ''} onChange={(e) => onChange(editorValue(type, e.target.value))}>
        <option value="">{t('variables.notSet')}</option>
        <option value="true">{t('variables.yes')}</option>
        <option value="false">{t('variables.no')}</option>
      </select>
    );
  } else if (type === 'single_select') {
    control = (
      <select name={name} value={asText} onChange={(e) => onChange(editorValue(type, e.target.value))}>
        <option value="">{t('variables.notSet')}</option>
        {definition.options.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    );
  } else if (type === 'multi_select') {
    const chosen = Array.isArray(value) ? (value as unknown[]).map(String) : [];
    control = (
      <select
        name={name}
        multiple
        value={chosen}
        onChange={(e) => onChange(editorValue(type, Array.from(e.target.selectedOptions, (o) => o.value)))}
      >
        {definition.options.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    );
  } else {
    const inputType = type === 'number' ? 'number' : type === 'date' ? 'date' : 'text';
    control = <input name={name} type={inputType} value={asText} onChange={(e) => onChange(editorValue(type, e.target.value))} />;
  }
  return (
    <label className="crm-field-control custom-value-field">
      <span>{definition.label}</span>
      {control}
    </label>
  );
}
