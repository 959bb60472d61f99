import type { ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { DateTimeInput } from '../../shared/DateTimeInput';
import type { Parts } from '../../shared/dateParts';
import { customFieldName, editorValue } from './contactFormModel';
import type { FieldDefinition } from './contactModel';

export function CustomValueEditor({
  definition,
  value,
  onChange,
  date,
  reason,
}: {
  definition: FieldDefinition;
  value: unknown;
  onChange: (value: unknown) => void;
  /** How a date editor keeps its parts in the form and shows that it was refused. */
  date?: { draft: Parts; onDraft: (parts: Parts) => void; invalid: boolean; describedBy?: string };
  reason?: ReactNode;
}) {
  const { t } = useI18n();
  const type = definition.fieldType;
  const name = customFieldName(definition);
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
  } else if (type === 'date') {
    control = <DateTimeInput kind="date" name={name} value={asText} onChange={(text) => onChange(editorValue(type, text))} {...date} />;
  } else {
    const inputType = type === 'number' ? 'number' : 'text';
    control = <input name={name} type={inputType} value={asText} onChange={(e) => onChange(editorValue(type, e.target.value))} />;
  }
  return (
    <label className={`crm-field-control custom-value-field${date?.invalid ? ' field-invalid' : ''}`}>
      <span>{definition.label}</span>
      {control}
      {reason}
    </label>
  );
}
