import { Bot, Sparkles, Trash2, X } from 'lucide-react';
import { useId, useRef, useState, type FormEvent } from 'react';
import { AppClientError } from '../../client/errors';
import type { AiProviderSettingsDto } from '../../client/types';
import { useI18n } from '../../i18n/I18nProvider';
import { useEscapeToClose } from '../../shared/FormDialog';
import { templateLanguages } from '../../shared/meta-template-model';
import { templateCategories } from './templateModel';
import { templateApi, type GeneratedAiTemplate, type ReplyTemplate } from './templateTypes';
import { reportFieldProblems } from '../../shared/fieldChecks';

export function DeleteTemplateDialog({
  record,
  deleting,
  onCancel,
  onConfirm,
}: {
  record: ReplyTemplate;
  deleting: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useI18n();
  const titleId = useId();
  const card = useRef<HTMLElement>(null);
  useEscapeToClose(card, () => {
    if (!deleting) onCancel();
  });
  return (
    <div className="modal-backdrop" role="presentation">
      <section ref={card} className="modal-card confirmation-card" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{t('templates.deleteConfirmTitle')}</h2>
        <p>
          <strong>{record.name}</strong>
        </p>
        <p className="muted">{t('templates.deleteConfirmDetail')}</p>
        <div className="confirmation-actions">
          <button type="button" className="button button-secondary" disabled={deleting} onClick={onCancel}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button-danger" disabled={deleting} onClick={onConfirm}>
            <Trash2 size={16} aria-hidden="true" />
            {deleting ? t('templates.deleting') : t('common.delete')}
          </button>
        </div>
      </section>
    </div>
  );
}

export const providerName = (provider: string) =>
  provider === 'openai' ? 'OpenAI' : provider === 'claude' ? 'Claude' : 'Gemini';

/** The text a failed AI request shows: the provider's refusal of the key, its limits, or a retry hint. */
export function aiErrorKey(failure: unknown): string {
  const code = failure instanceof AppClientError ? failure.dto.code : '';
  if (code === 'AUTHENTICATION_REQUIRED') return 'ai.generator.authError';
  if (code === 'RATE_LIMITED') return 'ai.generator.rateLimitError';
  return 'ai.generator.error';
}

export function AiTemplateDialog({
  settings,
  onClose,
  onGenerated,
}: {
  settings: AiProviderSettingsDto;
  onClose: () => void;
  onGenerated: (draft: GeneratedAiTemplate) => void;
}) {
  const { t } = useI18n();
  const titleId = useId();
  const card = useRef<HTMLElement>(null);
  const [input, setInput] = useState({ description: '', language: 'en_US', category: 'MARKETING' });
  const [generating, setGenerating] = useState(false);
  const [error, setError] = useState('');
  useEscapeToClose(card, () => {
    if (!generating) onClose();
  });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!reportFieldProblems(event.currentTarget as HTMLFormElement, t)) return;
    setGenerating(true);
    setError('');
    try {
      const draft = await templateApi.generate(input);
      onGenerated(draft);
    } catch (failure) {
      setError(aiErrorKey(failure));
    } finally {
      setGenerating(false);
    }
  };

  return (
    <div className="modal-backdrop ai-template-backdrop" role="presentation">
      <section ref={card} className="modal-card ai-template-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="ai-template-dialog-header">
          <span className="ai-template-dialog-icon">
            <Sparkles size={22} aria-hidden="true" />
          </span>
          <div>
            <h2 id={titleId}>{t('ai.generator.title')}</h2>
            <p>{t('ai.generator.description')}</p>
          </div>
          <button type="button" className="icon-button" aria-label={t('common.close')} disabled={generating} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <form className="ai-template-form" onSubmit={(event) => void submit(event)} noValidate>
          <span className="ai-template-provider-chip">
            <Bot size={14} aria-hidden="true" />
            {providerName(settings.provider)} <code>{settings.model}</code>
          </span>
          <label>
            <span>{t('ai.generator.prompt')}</span>
            <textarea
              required
              minLength={10}
              maxLength={2000}
              rows={7}
              autoFocus
              value={input.description}
              placeholder={t('ai.generator.promptPlaceholder')}
              onChange={(event) => {
                const description = event.target.value;
                setInput((current) => ({ ...current, description }));
              }}
            />
            <small>
              {input.description.length}/2000 · {t('ai.generator.promptHelp')}
            </small>
          </label>
          <div className="ai-template-options">
            <label>
              <span>{t('templates.category')}</span>
              <select
                value={input.category}
                onChange={(event) => {
                  const category = event.target.value;
                  setInput((current) => ({ ...current, category }));
                }}
              >
                {templateCategories.map((item) => (
                  <option key={item.value} value={item.value}>
                    {t(item.key)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              <span>{t('templates.language')}</span>
              <select
                value={input.language}
                onChange={(event) => {
                  const language = event.target.value;
                  setInput((current) => ({ ...current, language }));
                }}
              >
                {templateLanguages.map((item) => (
                  <option key={item.code} value={item.code}>
                    {item.name}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <div className="ai-template-review-note">
            <strong>{t('ai.generator.reviewTitle')}</strong>
            <p>{t('ai.generator.reviewDetail')}</p>
          </div>
          {error ? (
            <p className="form-error" role="alert">
              {t(error)}
            </p>
          ) : null}
          <div className="ai-template-actions">
            <button type="button" className="button button-secondary" disabled={generating} onClick={onClose}>
              {t('common.cancel')}
            </button>
            <button type="submit" className="button button-primary" disabled={generating}>
              <Sparkles size={16} aria-hidden="true" />
              {generating ? t('ai.generator.generating') : t('ai.generator.generate')}
            </button>
          </div>
        </form>
      </section>
    </div>
  );
}
