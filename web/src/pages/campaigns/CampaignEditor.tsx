import { ChevronLeft, ChevronRight, CircleCheck, Play, Save } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useApp } from '../../app/context';
import { requestTemplateOpen } from '../../app/events';
import { LeaveDialog } from '../../app/LeaveDialog';
import { useLeaveGuard } from '../../app/leaveGuard';
import { AppClient } from '../../client/appClient';
import { AppClientError } from '../../client/errors';
import { useI18n } from '../../i18n/I18nProvider';
import { detailOrKey } from '../../shared/errorText';
import { StatusPill } from '../../shared/StatusPill';
import type { CampaignDraftInput, CampaignDto, CampaignPreview } from './campaignTypes';
import { DetailsStep } from './DetailsStep';
import {
  buildDraft, buildFinalizeInput, chooseTemplate, continueBlocked, draftContentKey, emptyPreview, initialEditorState, LAST_STEP, messageStepProblem,
  millisFromLocalInput,
  type EditorState, type EditorStep, type ReplyTemplateRecord,
} from './editorModel';
import { GuideScreen } from './GuideScreen';
import { LeaveUnsavedDialog, type UnsavedReason } from './LeaveUnsavedDialog';
import { MessageStep } from './MessageStep';
import { PreviewStep } from './PreviewStep';
import { RecipientsStep } from './RecipientsStep';
import { SafetyStep } from './SafetyStep';
import { ScheduleStep } from './ScheduleStep';
import { useEditorData } from './useEditorData';
import { useTemplateChoices } from './useTemplateChoices';

const stepKeys = ['campaigns.details', 'campaigns.recipients', 'campaigns.message', 'campaigns.preview', 'campaigns.safety', 'campaigns.schedule'];

/** The full-page wizard in which a campaign is composed, previewed, reviewed and started. */
export function CampaignEditor({
  draft, initialStatus, initialScheduledAt, onSaved, onClose,
}: {
  draft: CampaignDraftInput | null;
  initialStatus: string | null;
  initialScheduledAt: number | null;
  onSaved: (campaign: CampaignDto) => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const { snapshot, setRoute } = useApp();
  const [state, setState] = useState<EditorState>(() => initialEditorState(draft, initialScheduledAt, snapshot.account.id ?? null));
  const [preview, setPreview] = useState<CampaignPreview>(emptyPreview);
  const [inFlight, setInFlight] = useState(0);
  const [error, setError] = useState('');
  const [contactSearch, setContactSearch] = useState('');
  const [templateSearch, setTemplateSearch] = useState('');
  const [started, setStarted] = useState(state.step >= 1);
  // The template the editor was asked to leave for when the campaign cannot be kept, while the user decides.
  const [leaving, setLeaving] = useState<{ template: ReplyTemplateRecord; reason: UnsavedReason } | null>(null);
  const previewTicket = useRef(0);
  const busy = inFlight > 0;

  const policy = draft?.unknownConsentPolicy ?? snapshot.preferences.unknownConsentPolicy;
  const sent = useMemo(() => buildDraft(state, policy), [state, policy]);
  const sentKey = JSON.stringify(sent);
  // What was last kept (or what the editor opened with): anything else would be lost by leaving.
  const [keptKey, setKeptKey] = useState(() => draftContentKey(buildDraft(state, policy)));
  const unsaved = draftContentKey(sent) !== keptKey;
  const [closing, setClosing] = useState(false);
  useLeaveGuard(unsaved ? 'campaigns.leaveUnsaved.draft' : null);
  const update = (patch: Partial<EditorState>) => setState((current) => ({ ...current, ...patch }));

  const onLoadError = useCallback((failure: unknown) => setError(detailOrKey(t, failure, 'errors.validation')), [t]);
  const onTemplates = useCallback(
    (templates: ReplyTemplateRecord[]) => {
      const match = templates.find(
        (template) =>
          template.reviewStatus === 'reviewed' &&
          template.name === draft?.metaTemplateName &&
          template.language === draft?.metaTemplateLanguage,
      );
      if (match) setState((current) => ({ ...current, selectedTemplateId: match.id }));
    },
    [draft],
  );
  const data = useEditorData(
    started,
    state.accountId,
    { search: contactSearch, tagIds: state.selectedTags, consentStates: state.consentStates },
    onLoadError,
  );
  const templateChoices = useTemplateChoices(
    started,
    state.accountId,
    templateSearch,
    draft?.metaTemplateName ?? null,
    onLoadError,
    onTemplates,
  );

  /** One call of the editor: busy while it runs, the error text on failure (also handed to `onFailure`). */
  const perform = async <T,>(call: () => Promise<T>, fallbackKey: string, onFailure?: (failure: unknown) => void): Promise<T | undefined> => {
    setInFlight((n) => n + 1);
    setError('');
    try {
      return await call();
    } catch (failure) {
      setError(detailOrKey(t, failure, fallbackKey));
      onFailure?.(failure);
      return undefined;
    } finally {
      setInFlight((n) => n - 1);
    }
  };

  const runPreview = async (input: CampaignDraftInput) => {
    const ticket = ++previewTicket.current;
    const result = await perform(() => AppClient.previewCampaign(input as unknown as Record<string, unknown>), 'errors.validation');
    // A newer preview overtook this one: its answer is the one that counts.
    if (result !== undefined && ticket === previewTicket.current) setPreview(result as unknown as CampaignPreview);
  };

  const onPreviewStep = state.step === 4 || state.step === 5;
  useEffect(() => {
    if (!onPreviewStep) return undefined;
    const timer = window.setTimeout(() => void runPreview(JSON.parse(sentKey) as CampaignDraftInput), 0);
    return () => window.clearTimeout(timer);
    // runPreview is rebuilt every render; the preview follows the draft and the step only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onPreviewStep, sentKey]);

  /** Keeps the campaign as a draft (nothing is finalised); undefined when the save failed and the editor says why. */
  const storeDraft = async (onFailure?: (failure: unknown) => void): Promise<CampaignDto | undefined> => {
    const saved = (await perform(
      () => AppClient.saveCampaignDraft(sent as unknown as Record<string, unknown>),
      'errors.validation',
      onFailure,
    )) as CampaignDto | undefined;
    if (!saved) return undefined;
    setKeptKey(draftContentKey(sent));
    update({ campaignId: saved.id });
    onSaved(saved);
    return saved;
  };

  const saveDraft = async () => {
    if (await storeDraft()) onClose();
  };

  const goToTemplate = (template: ReplyTemplateRecord) => {
    requestTemplateOpen({ id: template.id, name: template.name });
    // Kept as a draft just now, or the user chose to leave it behind.
    setRoute('templates', { leaving: true });
  };

  // Another page replaces the editor and its unsaved state: the campaign is kept as a draft first,
  // and the editor stays open (with the reason) when that fails. Where no draft can hold it (a
  // scheduled campaign, or a draft refused because its template breaks a rule, which is why the way
  // to the template is offered) the user decides whether to leave what was entered behind.
  const openTemplate = async (template: ReplyTemplateRecord) => {
    if (initialStatus === 'scheduled') {
      setLeaving({ template, reason: 'scheduled' });
      return;
    }
    let refused = false;
    const saved = await storeDraft((failure) => {
      refused = failure instanceof AppClientError && failure.dto.code === 'VALIDATION_ERROR';
    });
    if (saved) goToTemplate(template);
    else if (refused && messageStepProblem(state) !== null) setLeaving({ template, reason: 'template' });
  };

  const finalize = async () => {
    const input = buildFinalizeInput(state, policy);
    const result = (await perform(() => AppClient.finalizeCampaign(input), 'errors.conflict')) as CampaignDto | undefined;
    if (!result) return;
    onSaved(result);
    onClose();
  };

  /** The editor's own way back to the list asks, as leaving through the sidebar does. */
  const close = () => {
    if (unsaved) setClosing(true);
    else onClose();
  };

  if (state.step === 0) {
    return (
      <GuideScreen
        onClose={close}
        onContinue={() => {
          setStarted(true);
          update({ step: 1 });
        }}
      />
    );
  }

  const accountIds = snapshot.accounts.map((account) => account.id);
  const blocked = busy || continueBlocked(state, accountIds, preview);
  // A later start needs a time that names a real local instant; without one the campaign would start at once.
  const laterWithoutTime = state.scheduleMode === 'later' && millisFromLocalInput(state.scheduledTime) === null;
  const step = state.step;

  return (
    <div className="campaign-wizard page-stack">
      <div className="wizard-heading">
        <div>
          <button type="button" className="text-button" onClick={close}>
            <ChevronLeft size={15} aria-hidden="true" /> {t('campaigns.title')}
          </button>
          <h1>{t('campaigns.create')}</h1>
        </div>
        {initialStatus !== 'scheduled' ? (
          <button type="button" className="button button-secondary" disabled={busy} onClick={() => void saveDraft()}>
            <Save size={15} aria-hidden="true" /> {t('campaigns.saveDraft')}
          </button>
        ) : (
          <StatusPill tone="warning">{t('campaigns.editingScheduled')}</StatusPill>
        )}
      </div>
      <ol className="campaign-stepper" aria-label={t('campaigns.steps')}>
        {stepKeys.map((key, index) => {
          const number = index + 1;
          const stateClass = number === step ? 'active' : number < step ? 'complete' : undefined;
          return (
            <li key={key} className={stateClass} aria-current={number === step ? 'step' : undefined} title={t(key)}>
              <span className="campaign-step-number">{number < step ? <CircleCheck size={16} aria-hidden="true" /> : number}</span>
              <span className="campaign-step-name">{t(key)}</span>
            </li>
          );
        })}
      </ol>
      <section className="surface wizard-content">
        {step === 1 ? (
          <DetailsStep
            name={state.name}
            accountId={state.accountId}
            onName={(name) => update({ name })}
            onAccount={(accountId) => update({ accountId })}
          />
        ) : null}
        {step === 2 ? (
          <RecipientsStep
            tags={data.tags}
            contacts={data.contacts}
            contactTotal={data.contactTotal}
            selectedTags={state.selectedTags}
            consentStates={state.consentStates}
            selectedContacts={state.selectedContacts}
            search={contactSearch}
            onTags={(selectedTags) => update({ selectedTags, selectedContacts: [] })}
            onConsent={(consentStates) => update({ consentStates, selectedContacts: [] })}
            onContacts={(selectedContacts) => update({ selectedContacts })}
            onSearch={setContactSearch}
          />
        ) : null}
        {step === 3 ? (
          <MessageStep
            templates={templateChoices.templates}
            loadedTemplates={templateChoices.loaded}
            templateTotal={templateChoices.total}
            search={templateSearch}
            selectedId={state.selectedTemplateId}
            body={state.messageBody}
            config={state.config}
            attachmentId={state.attachmentId}
            problem={messageStepProblem(state)}
            onSearch={setTemplateSearch}
            onChoose={(template) => setState((current) => chooseTemplate(current, template))}
            onOpenTemplate={(template) => {
              if (!busy) void openTemplate(template);
            }}
          />
        ) : null}
        {step === 4 ? <PreviewStep preview={preview} busy={busy} onRefresh={() => void runPreview(sent)} /> : null}
        {step === 5 ? (
          <SafetyStep
            preview={preview}
            policy={policy}
            workspacePolicy={snapshot.preferences.unknownConsentPolicy}
            acknowledged={state.acknowledged}
            onAcknowledge={(acknowledged) => update({ acknowledged })}
          />
        ) : null}
        {step === 6 ? <ScheduleStep fields={state} onChange={update} /> : null}
      </section>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="wizard-footer">
        <button
          type="button"
          className="button button-secondary"
          disabled={busy || step === 1}
          onClick={() => update({ step: Math.max(1, step - 1) as EditorStep })}
        >
          <ChevronLeft size={15} aria-hidden="true" /> {t('common.back')}
        </button>
        <span />
        {step < LAST_STEP ? (
          <button
            type="button"
            className="button button-primary"
            disabled={blocked}
            onClick={() => update({ step: Math.min(LAST_STEP, step + 1) as EditorStep })}
          >
            {t('common.continue')} <ChevronRight size={15} aria-hidden="true" />
          </button>
        ) : (
          <button type="button" className="button button-primary" disabled={busy || laterWithoutTime} onClick={() => void finalize()}>
            <Play size={15} aria-hidden="true" /> {t(state.scheduleMode === 'later' ? 'campaigns.scheduleCampaign' : 'campaigns.start')}
          </button>
        )}
      </div>
      {closing ? <LeaveDialog reasonKey="campaigns.leaveUnsaved.draft" onStay={() => setClosing(false)} onLeave={onClose} /> : null}
      {leaving ? (
        <LeaveUnsavedDialog reason={leaving.reason} onStay={() => setLeaving(null)} onLeave={() => goToTemplate(leaving.template)} />
      ) : null}
    </div>
  );
}
