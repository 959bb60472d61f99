import { ChevronLeft, ChevronRight, Play, X } from 'lucide-react';
import { useDeferredValue, useEffect, useId, useMemo, useRef, useState } from 'react';
import { AppClientError } from '../../client/errors';
import { useI18n } from '../../i18n/I18nProvider';
import { detailOrKey } from '../../shared/errorText';
import { useEscapeToClose } from '../../shared/FormDialog';
import {
  changeAccount,
  changeType,
  draftBlocked,
  LAST_STEP,
  offeredTemplates,
  PREVIEW_DAYS,
  stepIds,
  stepProblem,
} from './occasionModel';
import { DetailsStep, MessageStep, PreviewStep, RecipientsStep, ScheduleStep } from './OccasionSteps';
import { useContactSearch } from './useContactSearch';
import {
  occasionApi,
  type AccountOption,
  type ContactOption,
  type FieldOption,
  type OccasionPreview,
  type OccasionRule,
  type TagOption,
  type TemplateOption,
} from './occasionTypes';

/** A failed preview or save: the core's detail, else the validation text; other failures are internal. */
const failureText = (t: (key: string) => string, failure: unknown) =>
  failure instanceof AppClientError ? detailOrKey(t, failure, 'errors.validation') : t('errors.internal');

export function OccasionEditor({
  initial,
  accounts,
  tags,
  templates,
  contacts,
  fields,
  onClose,
  onSaved,
  onManageTemplates,
}: {
  initial: OccasionRule;
  accounts: readonly AccountOption[];
  tags: readonly TagOption[];
  templates: readonly TemplateOption[];
  contacts: readonly ContactOption[];
  fields: readonly FieldOption[];
  onClose: () => void;
  onSaved: () => void;
  onManageTemplates: () => void;
}) {
  const { t } = useI18n();
  const titleId = useId();
  const card = useRef<HTMLElement>(null);
  const mounted = useRef(true);
  const [rule, setRule] = useState<OccasionRule>(initial);
  const [step, setStep] = useState(0);
  const [templateSearch, setTemplateSearch] = useState('');
  const [contactSearch, setContactSearch] = useState('');
  const deferredTemplateSearch = useDeferredValue(templateSearch);
  const [testSearch, setTestSearch] = useState('');
  // The preview and the time it was asked at: its window of days starts that day.
  const [preview, setPreview] = useState<{ answer: OccasionPreview; askedAt: number } | null>(null);
  const [testContact, setTestContact] = useState<ContactOption | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [testStatus, setTestStatus] = useState('');
  useEscapeToClose(card, onClose);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const offered = useMemo(
    () => offeredTemplates(templates, rule.accountId, deferredTemplateSearch),
    [templates, rule.accountId, deferredTemplateSearch],
  );
  const people = useContactSearch(contactSearch, contacts);
  const testPeople = useContactSearch(testSearch, contacts);
  const account = accounts.find((item) => item.id === rule.accountId) ?? null;
  const template = templates.find((item) => item.id === rule.defaultTemplateId) ?? null;
  const accountHasTemplates = templates.some((item) => item.accountId === rule.accountId);

  /** A change of the rule itself invalidates the message shown and the preview held. */
  const changeRule = (next: OccasionRule) => {
    setRule(next);
    setError('');
    setPreview(null);
  };

  const runPreview = async (draft: OccasionRule) => {
    setBusy(true);
    try {
      const answer = await occasionApi.preview(draft, PREVIEW_DAYS);
      if (!mounted.current) return;
      setPreview(answer);
      setError('');
    } catch (failure) {
      if (mounted.current) setError(failureText(t, failure));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const goTo = (target: number) => {
    const problem = stepProblem(rule, target);
    if (problem) {
      setError(t(problem));
      return;
    }
    setError('');
    setStep(target);
    if (target === LAST_STEP) void runPreview(rule);
  };

  const save = async (status: 'draft' | 'active') => {
    setBusy(true);
    try {
      await occasionApi.save({ ...rule, status });
      if (mounted.current) onSaved();
    } catch (failure) {
      if (mounted.current) setError(failureText(t, failure));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const sendTest = async () => {
    if (!testContact) return;
    try {
      await occasionApi.test(rule, testContact.id);
      if (!mounted.current) return;
      setError('');
      setTestStatus(t('occasions.testQueued'));
    } catch (failure) {
      if (!mounted.current) return;
      setTestStatus('');
      setError(failure instanceof AppClientError ? detailOrKey(t, failure, 'errors.internal') : t('errors.internal'));
    }
  };

  const blocked = draftBlocked(rule);

  return (
    <div className="modal-backdrop" role="presentation">
      <section ref={card} className="occasion-editor" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <header className="occasion-editor-header">
          <div>
            <span className="eyebrow">{t('occasions.editor.eyebrow')}</span>
            <h2 id={titleId}>{rule.id ? t('occasions.editor.edit') : t('occasions.editor.create')}</h2>
          </div>
          <button type="button" className="icon-button" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="occasion-editor-body">
          <nav className="occasion-steps" aria-label={t('occasions.editor.steps')}>
            {stepIds.map((id, index) => (
              <button
                key={id}
                type="button"
                className={index === step ? 'active' : undefined}
                aria-current={index === step ? 'step' : undefined}
                onClick={() => goTo(index)}
              >
                <span className="occasion-step-number">{index + 1}</span>
                {t(`occasions.step.${id}`)}
              </button>
            ))}
          </nav>
          <div className="occasion-step-content">
            <div className="occasion-account-context">
              <label>
                <span>{t('occasions.account')}</span>
                <select
                  value={rule.accountId}
                  onChange={(event) => {
                    changeRule(changeAccount(rule, event.target.value, templates));
                    setTemplateSearch('');
                  }}
                >
                  <option value="">{t('occasions.chooseAccount')}</option>
                  {accounts.map((item) => (
                    <option key={item.id} value={item.id}>
                      {item.displayName}
                    </option>
                  ))}
                </select>
              </label>
              <div>
                <strong>{account?.displayName ?? t('occasions.noAccountSelected')}</strong>
                <small>{t('occasions.accountHelp')}</small>
              </div>
            </div>
            {error ? (
              <p className="form-error" role="alert">
                {error}
              </p>
            ) : null}
            {step === 0 ? (
              <DetailsStep
                rule={rule}
                fields={fields}
                onChange={(patch) => changeRule({ ...rule, ...patch })}
                onType={(type) => changeRule(changeType(rule, type, fields))}
              />
            ) : null}
            {step === 1 ? (
              <RecipientsStep
                audience={rule.audience}
                tags={tags}
                contacts={people.offered}
                contactTotal={people.total}
                contactSearch={contactSearch}
                onContactSearch={setContactSearch}
                onAudience={(audience) => setRule((current) => ({ ...current, audience }))}
              />
            ) : null}
            {step === 2 ? (
              <MessageStep
                rule={rule}
                offered={offered}
                accountHasTemplates={accountHasTemplates}
                templateSearch={templateSearch}
                onTemplateSearch={setTemplateSearch}
                onChange={(patch) => changeRule({ ...rule, ...patch })}
                onManageTemplates={onManageTemplates}
              />
            ) : null}
            {step === 3 ? (
              <ScheduleStep schedule={rule.schedule} onSchedule={(schedule) => setRule((current) => ({ ...current, schedule }))} />
            ) : null}
            {step === 4 ? (
              <PreviewStep
                rule={rule}
                accountName={account?.displayName ?? null}
                templateName={template?.name ?? null}
                preview={preview?.answer ?? null}
                previewAskedAt={preview?.askedAt ?? 0}
                busy={busy}
                contacts={testPeople.offered}
                contactTotal={testPeople.total}
                contactSearch={testSearch}
                onContactSearch={setTestSearch}
                testContact={testContact}
                onTestContact={setTestContact}
                onSendTest={() => void sendTest()}
                testStatus={testStatus}
              />
            ) : null}
          </div>
        </div>
        <footer className="occasion-editor-footer">
          <button type="button" className="button button-secondary" disabled={step === 0} onClick={() => goTo(step - 1)}>
            <ChevronLeft size={16} aria-hidden="true" />
            {t('common.back')}
          </button>
          <div className="occasion-editor-footer-actions">
            <button
              type="button"
              className="button button-secondary"
              disabled={busy || blocked}
              title={blocked ? t('occasions.draftRequirements') : undefined}
              onClick={() => void save('draft')}
            >
              {t('occasions.saveDraft')}
            </button>
            {step < LAST_STEP ? (
              <button type="button" className="button button-primary" onClick={() => goTo(step + 1)}>
                {t('common.next')}
                <ChevronRight size={16} aria-hidden="true" />
              </button>
            ) : (
              <button
                type="button"
                className="button button-primary"
                disabled={busy || !preview?.answer.canActivate}
                onClick={() => void save('active')}
              >
                <Play size={16} aria-hidden="true" />
                {t('occasions.activate')}
              </button>
            )}
          </div>
        </footer>
      </section>
    </div>
  );
}
