import { Archive, Pencil, Plus, RotateCcw, Trash2 } from 'lucide-react';
import { useCallback, useState, type FormEvent } from 'react';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { detailOrMessage, fieldOfError, messageKeyText } from '../../shared/errorText';
import { FormDialog } from '../../shared/FormDialog';
import { useQuery } from '../../shared/useQuery';
import { BLANK_VARIABLE, FIELD_TYPES, splitOptions, withFieldType, withLabel, type VariableForm } from './contactFormModel';
import type { FieldDefinition } from './contactModel';

type VariableField = 'label' | 'fieldKey' | 'fieldType' | 'options';

/** Which input a failure's detail is about ("custom field key must…", "options are required…"). */
const VARIABLE_FIELDS: ReadonlyArray<readonly [RegExp, VariableField]> = [
  [/option|choice/i, 'options'],
  [/type/i, 'fieldType'],
  [/key/i, 'fieldKey'],
  [/label|name/i, 'label'],
];

function typeName(t: (key: string) => string, fieldType: string): string {
  const found = FIELD_TYPES.find(([type]) => type === fieldType);
  return found ? t(found[1]) : fieldType;
}

export function CustomVariablesDialog({
  definitions: initial,
  onChanged,
  onClose,
}: {
  definitions: FieldDefinition[];
  onChanged: () => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const [tab, setTab] = useState<'active' | 'archived'>('active');
  const [form, setForm] = useState<VariableForm>(BLANK_VARIABLE);
  const [saved, setSaved] = useState<VariableForm>(BLANK_VARIABLE);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [invalid, setInvalid] = useState<VariableField | null>(null);
  const [removing, setRemoving] = useState<FieldDefinition | null>(null);

  // Every definition, archived ones included; the page's active list shows until it answers.
  const all = useQuery(useCallback(() => AppClient.listContactCustomFields(true), []));
  const definitions: FieldDefinition[] = all.data ?? initial;
  const loadError = all.error ? messageKeyText(t, all.error) : '';
  const reload = all.reload;
  const dirty = JSON.stringify(form) !== JSON.stringify(saved);
  const startForm = (next: VariableForm) => {
    setForm(next);
    setSaved(next);
    setInvalid(null);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setError('');
    setInvalid(null);
    try {
      const input: Record<string, unknown> = {
        fieldKey: form.fieldKey,
        label: form.label,
        fieldType: form.fieldType,
        options: splitOptions(form.optionsText),
        sortOrder: form.sortOrder,
      };
      if (form.id) input.id = form.id;
      await AppClient.saveContactCustomField(input);
      onChanged();
      reload();
      startForm(BLANK_VARIABLE);
    } catch (failure) {
      setError(detailOrMessage(t, failure));
      setInvalid(fieldOfError(failure, VARIABLE_FIELDS));
    } finally {
      setSaving(false);
    }
  };

  const confirmRemove = async () => {
    if (!removing) return;
    try {
      if (removing.isActive) await AppClient.deactivateContactCustomField(removing.id, true);
      else await AppClient.permanentlyDeleteContactCustomField(removing.id, true);
      if (form.id === removing.id) startForm(BLANK_VARIABLE);
      setRemoving(null);
      onChanged();
      reload();
    } catch (failure) {
      setError(detailOrMessage(t, failure));
    }
  };

  const restore = async (definition: FieldDefinition) => {
    try {
      await AppClient.restoreContactCustomField(definition.id);
      onChanged();
      reload();
    } catch (failure) {
      setError(detailOrMessage(t, failure));
    }
  };

  const edit = (definition: FieldDefinition) => {
    startForm({
      id: definition.id,
      fieldKey: definition.fieldKey,
      label: definition.label,
      fieldType: definition.fieldType,
      options: definition.options,
      sortOrder: definition.sortOrder,
      optionsText: definition.options.join(', '),
    });
    setError('');
  };

  const shown = definitions.filter((d) => d.isActive === (tab === 'active'));
  const isSelect = form.fieldType.includes('select');

  return (
    <FormDialog
      className="custom-variables-dialog"
      headerClassName="contact-form-header"
      title={t('contacts.manageVariables')}
      dirty={dirty}
      closeLabel={t('common.close')}
      onClose={onClose}
    >
        <div className="custom-variables-layout">
          <div className="custom-variables-list">
            <div className="custom-variables-tabs" role="tablist">
              {(['active', 'archived'] as const).map((key) => (
                <button key={key} type="button" role="tab" aria-selected={tab === key} onClick={() => setTab(key)}>
                  {t(key === 'active' ? 'contacts.view.active' : 'contacts.view.archived')}
                </button>
              ))}
            </div>
            {shown.length === 0 ? (
              <p className="muted">{t('variables.emptyActive')}</p>
            ) : (
              <ul className="custom-variable-items">
                {shown.map((definition) => (
                  <li key={definition.id} className="custom-variable-item">
                    <div>
                      <strong>{definition.label}</strong>
                      <small className="muted">{`${definition.fieldKey} · ${typeName(t, definition.fieldType)}`}</small>
                    </div>
                    <div className="custom-variable-actions">
                      {definition.isActive ? (
                        <button type="button" className="icon-button" aria-label={`${t('contacts.action.edit')} ${definition.label}`} onClick={() => edit(definition)}>
                          <Pencil size={14} aria-hidden="true" />
                        </button>
                      ) : (
                        <button type="button" className="icon-button" aria-label={`${t('contacts.action.restore')} ${definition.label}`} onClick={() => void restore(definition)}>
                          <RotateCcw size={14} aria-hidden="true" />
                        </button>
                      )}
                      <button type="button" className="icon-button button-danger-ghost" aria-label={`${t('variables.remove')} ${definition.label}`} onClick={() => setRemoving(definition)}>
                        {definition.isActive ? <Archive size={14} aria-hidden="true" /> : <Trash2 size={14} aria-hidden="true" />}
                      </button>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </div>
          <form className="custom-variable-form" onSubmit={(event) => void submit(event)}>
            <h3>{t(form.id ? 'variables.editTitle' : 'variables.addTitle')}</h3>
            {form.id ? (
              <button type="button" className="button button-secondary button-small" onClick={() => startForm(BLANK_VARIABLE)}>
                <Plus size={14} aria-hidden="true" />
                {t('variables.new')}
              </button>
            ) : null}
            <label className="crm-field-control">
              <span>{t('variables.label')}</span>
              <input name="variable-label" aria-invalid={invalid === 'label' || undefined} value={form.label} placeholder={t('variables.labelPlaceholder')} onChange={(e) => setForm(withLabel(form, e.target.value))} />
            </label>
            <label className="crm-field-control">
              <span>{t('variables.key')}</span>
              <input name="variable-key" aria-invalid={invalid === 'fieldKey' || undefined} value={form.fieldKey} readOnly={Boolean(form.id)} placeholder={t('variables.keyPlaceholder')} onChange={(e) => setForm({ ...form, fieldKey: e.target.value })} />
            </label>
            <label className="crm-field-control">
              <span>{t('variables.type')}</span>
              <select name="variable-type" aria-invalid={invalid === 'fieldType' || undefined} value={form.fieldType} onChange={(e) => setForm(withFieldType(form, e.target.value))}>
                {FIELD_TYPES.map(([type, key]) => (
                  <option key={type} value={type}>
                    {t(key)}
                  </option>
                ))}
              </select>
            </label>
            {isSelect ? (
              <label className="crm-field-control">
                <span>{t('variables.options')}</span>
                <input name="variable-options" aria-invalid={invalid === 'options' || undefined} value={form.optionsText} placeholder={t('variables.optionsPlaceholder')} onChange={(e) => setForm({ ...form, optionsText: e.target.value })} />
              </label>
            ) : null}
            {error || loadError ? (
              <p className="inline-error custom-variable-error" role="alert">
                {error || loadError}
              </p>
            ) : null}
            <button type="submit" className="button button-primary" disabled={saving}>
              {saving ? t('common.loading') : t('common.save')}
            </button>
          </form>
        </div>
        {removing ? (
          <div className="custom-remove-confirm" role="alertdialog" aria-label={t('variables.removeLabel')}>
            <p>
              {removing.isActive
                ? `${t('variables.archiveVariable')} “${removing.label}”? ${t('variables.archiveDetail')}`
                : `${t('variables.deleteVariable')} “${removing.label}”? ${t('variables.deleteDetail')}`}
            </p>
            <div className="dialog-actions">
              <button type="button" className="button button-secondary" onClick={() => setRemoving(null)}>
                {t('common.cancel')}
              </button>
              <button type="button" className="button button-danger" onClick={() => void confirmRemove()}>
                {t(removing.isActive ? 'variables.archiveVariable' : 'contacts.action.delete')}
              </button>
            </div>
          </div>
        ) : null}
    </FormDialog>
  );
}
