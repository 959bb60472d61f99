import { Archive, FileText, Send, Trash2, Upload } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { hasBoundaryVariable, languageName, templateLanguages, type MetaTemplateConfig } from '../../shared/meta-template-model';
import { TemplateContentEditor } from './TemplateContentEditor';
import { TemplatePreview } from './TemplatePreview';
import {
  digitsOnly,
  formProblems,
  isMediaHeader,
  metaStatusKey,
  metaStatusOf,
  normalizeTemplateName,
  templateCategories,
} from './templateModel';
import type { CustomFieldDefinition, ReplyTemplate, ReusableAttachment, TemplateForm } from './templateTypes';

export interface EditorFlags {
  submitting: boolean;
  saving: boolean;
  importing: boolean;
}

export function TemplateEditor({
  record,
  form,
  setForm,
  customFields,
  attachments,
  appId,
  onAppId,
  flags,
  onSubmit,
  onSave,
  onCancel,
  onArchive,
  onDelete,
  onImport,
}: {
  record: ReplyTemplate | null;
  form: TemplateForm;
  setForm: (update: (form: TemplateForm) => TemplateForm) => void;
  customFields: readonly CustomFieldDefinition[];
  attachments: readonly ReusableAttachment[];
  appId: string;
  onAppId: (appId: string) => void;
  flags: EditorFlags;
  onSubmit: () => void;
  onSave: () => void;
  onCancel: () => void;
  onArchive: (record: ReplyTemplate) => void;
  onDelete: (record: ReplyTemplate) => void;
  onImport: () => void;
}) {
  const { t, formatDate } = useI18n();
  const [problems, setProblems] = useState<{ name?: string; body?: string }>({});
  const linked = Boolean(record?.metaTemplateId);
  const archived = record?.archivedAt != null;
  const busy = flags.submitting || flags.saving || flags.importing;
  const language = form.language || 'en_US';
  const config = form.metaTemplateConfig;
  const attachment = attachments.find((item) => item.id === form.attachmentId) ?? record?.attachment ?? null;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  const save = () => {
    if (!linked) {
      const found = formProblems(form);
      setProblems(found);
      if (found.name || found.body) return;
    }
    onSave();
  };

  return (
    <form className="surface template-editor" onSubmit={submit} noValidate>
      <header className="template-editor-header">
        <div>
          <h2>{record ? record.name : t('templates.newTemplate')}</h2>
          <small>
            {record ? `${t('templates.updated')} ${formatDate(record.updatedAt)}` : t('templates.localDraft')}
          </small>
        </div>
        {record ? (
          <div className="template-record-actions">
            {!archived ? (
              <button type="button" className="button button-secondary" onClick={() => onArchive(record)}>
                <Archive size={16} aria-hidden="true" />
                {t('templates.archive')}
              </button>
            ) : null}
            <button type="button" className="button button-danger-ghost" onClick={() => onDelete(record)}>
              <Trash2 size={16} aria-hidden="true" />
              {t('common.delete')}
            </button>
          </div>
        ) : null}
      </header>

      <div className="meta-template-overview">
        <FileText size={20} aria-hidden="true" />
        <div>
          <strong>{form.name || t('templates.newTemplate')}</strong>
          <small>
            {languageName(language)} ·{' '}
            {record ? t(metaStatusKey(metaStatusOf(record))) : t('templates.metaStatus.LOCAL_DRAFT')}
          </small>
        </div>
      </div>

      <div className="template-editor-layout">
        <div className="template-editor-main">
          <section className="meta-template-section meta-template-identity-section">
            <div className="meta-template-section-heading">
              <h3>{t('templates.nameLanguage')}</h3>
              <p>{t('templates.nameLanguageHelp')}</p>
            </div>
            <div className="meta-template-name-grid">
              <label>
                <span>{t('templates.name')}</span>
                <input
                  required
                  maxLength={512}
                  pattern="[a-z0-9_]+"
                  placeholder="order_update"
                  value={form.name}
                  disabled={linked}
                  aria-invalid={Boolean(problems.name)}
                  onChange={(event) => {
                    const name = normalizeTemplateName(event.target.value);
                    setProblems((current) => ({ ...current, name: undefined }));
                    setForm((current) => ({ ...current, name }));
                  }}
                />
                {problems.name ? (
                  <small className="field-error" role="alert">
                    {t(problems.name)}
                  </small>
                ) : (
                  <small>{t('templates.metaNameHelp')}</small>
                )}
              </label>
              <label>
                <span>{t('templates.language')}</span>
                <select
                  value={language}
                  disabled={linked}
                  onChange={(event) => {
                    const value = event.target.value;
                    setForm((current) => ({ ...current, language: value }));
                  }}
                >
                  {templateLanguages.map((item) => (
                    <option key={item.code} value={item.code}>
                      {item.name}
                    </option>
                  ))}
                </select>
                <small>
                  {t('templates.metaLanguageCode')}: {language}
                </small>
              </label>
              <label>
                <span>{t('templates.category')}</span>
                <select
                  value={form.category}
                  onChange={(event) => {
                    const value = event.target.value;
                    setForm((current) => ({ ...current, category: value }));
                  }}
                >
                  {templateCategories.map((item) => (
                    <option key={item.value} value={item.value}>
                      {t(item.key)}
                    </option>
                  ))}
                </select>
                <small>{t('templates.categoryHelp')}</small>
              </label>
            </div>
          </section>

          <div className="meta-template-import-row">
            <p>{t('templates.mediaLibraryHelp')}</p>
            <button type="button" className="button button-secondary" disabled={busy} onClick={onImport}>
              <Upload size={16} aria-hidden="true" />
              {flags.importing ? t('templates.importing') : t('templates.importAttachment')}
            </button>
          </div>

          <TemplateContentEditor
            body={form.body}
            config={config}
            customFields={customFields}
            attachments={attachments}
            attachmentId={form.attachmentId ?? ''}
            onBodyChange={(body) => {
              setProblems((current) => ({ ...current, body: undefined }));
              setForm((current) => ({ ...current, body }));
            }}
            onConfigChange={(next: MetaTemplateConfig) => setForm((current) => ({ ...current, metaTemplateConfig: next }))}
            onAttachmentChange={(id) => setForm((current) => ({ ...current, attachmentId: id || undefined }))}
          />
          {problems.body ? (
            <p className="field-error" role="alert">
              {t(problems.body)}
            </p>
          ) : null}

          {isMediaHeader(config.header.type) ? (
            <section className="meta-template-section">
              <label>
                <span>{t('templates.metaAppId')}</span>
                <input
                  inputMode="numeric"
                  pattern="[0-9]{5,32}"
                  placeholder="123456789012345"
                  value={appId}
                  onChange={(event) => onAppId(digitsOnly(event.target.value))}
                />
                <small>{t('templates.metaAppIdHelp')}</small>
              </label>
            </section>
          ) : null}

          <p className="muted">{t('templates.localUpdateHelp')}</p>
        </div>
        <TemplatePreview body={form.body} config={config} customFields={customFields} attachment={attachment} />
      </div>

      <footer className="template-editor-footer">
        <button type="button" className="button button-ghost" onClick={onCancel}>
          {t('common.cancel')}
        </button>
        <button type="button" className="button button-secondary" disabled={busy || archived} onClick={save}>
          {flags.saving ? t('common.saving') : record ? t('templates.updateMapping') : t('templates.saveDraft')}
        </button>
        <button
          type="submit"
          className="button button-primary"
          disabled={busy || archived || hasBoundaryVariable(form.body)}
        >
          <Send size={16} aria-hidden="true" />
          {flags.submitting ? t('templates.submitting') : t('templates.submitToMeta')}
        </button>
      </footer>
    </form>
  );
}
