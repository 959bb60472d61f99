import { ArrowLeft, ExternalLink, Plus, RefreshCw, Sparkles } from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useRef, useState } from 'react';
import { useApp } from '../../app/context';
import { CONTACT_SYNC_APPLIED_EVENT, clearTemplateOpenRequest, peekTemplateOpenRequest } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { openExternalUrl } from '../../client/bridge';
import type { AiProviderSettingsDto } from '../../client/types';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { detailOrMessage } from '../../shared/errorText';
import { hasBoundaryVariable } from '../../shared/meta-template-model';
import { PageHeader } from '../../shared/PageHeader';
import { fetchNonEmptyPage } from '../../shared/paging';
import { usePageFor } from '../../shared/usePageFor';
import { useQuery } from '../../shared/useQuery';
import { AiTemplateDialog, DeleteTemplateDialog } from './TemplateDialogs';
import { TemplateEditor } from './TemplateEditor';
import { TemplateLibrary } from './TemplateLibrary';
import {
  formFromAiDraft,
  formFromRecord,
  listQuery,
  mappingInput,
  newTemplateForm,
  saveInput,
  submitInput,
} from './templateModel';
import {
  templateApi,
  type CustomFieldDefinition,
  type GeneratedAiTemplate,
  type ReplyTemplate,
  type ReplyTemplatePage,
  type ReusableAttachment,
  type TemplateForm,
} from './templateTypes';

const META_TEMPLATE_MANAGER = 'https://business.facebook.com/wa/manage/message-templates/';

export function TemplatesPage() {
  const { t } = useI18n();
  const { snapshot } = useApp();
  const activeAccountId = snapshot.accountContext.activeAccountId;

  // A template another page asked to open: searched for by name, opened once the list shows it.
  const [openRequest, setOpenRequest] = useState(peekTemplateOpenRequest);
  const [search, setSearch] = useState(() => openRequest?.name ?? '');
  const deferredSearch = useDeferredValue(search);
  const [category, setCategory] = useState('');
  const [showArchived, setShowArchived] = useState(false);
  const [editorOpen, setEditorOpen] = useState(false);
  const [selected, setSelected] = useState<ReplyTemplate | null>(null);
  const [form, setFormState] = useState<TemplateForm>(() => newTemplateForm(activeAccountId));
  const [customFields, setCustomFields] = useState<CustomFieldDefinition[]>([]);
  const [attachments, setAttachments] = useState<ReusableAttachment[]>([]);
  const [aiSettings, setAiSettings] = useState<AiProviderSettingsDto | null>(null);
  const [aiOpen, setAiOpen] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [importing, setImporting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [appId, setAppId] = useState('');
  const [deleteCandidate, setDeleteCandidate] = useState<ReplyTemplate | null>(null);
  const [error, setError] = useState('');
  const [status, setStatus] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const lastAutoSynced = useRef<string | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const [listPage, setListPage] = usePageFor(JSON.stringify([activeAccountId, deferredSearch, category, showArchived]));
  const list = useQuery(
    useCallback(
      () =>
        fetchNonEmptyPage<ReplyTemplate, ReplyTemplatePage>(
          (at) => templateApi.list(listQuery({ accountId: activeAccountId, search: deferredSearch, category, includeArchived: showArchived, page: at })),
          listPage,
        ),
      [activeAccountId, deferredSearch, category, showArchived, listPage],
    ),
  );
  const { reload } = list;
  const fail = useCallback((failure: unknown) => {
    if (mounted.current) setError(detailOrMessage(t, failure));
  }, [t]);

  useEffect(() => {
    if (list.error) fail(list.error);
  }, [list.error, fail]);

  const loadCustomFields = useCallback(
    (quiet: boolean) =>
      templateApi.customFields().then(
        (fields) => mounted.current && setCustomFields(fields.filter((field) => field.isActive)),
        (failure: unknown) => {
          if (!quiet) fail(failure);
        },
      ),
    [fail],
  );

  useEffect(() => {
    void loadCustomFields(false);
    templateApi.attachments().then((items) => mounted.current && setAttachments(items), fail);
    AppClient.getAiProviderSettings().then(
      (settings) => mounted.current && setAiSettings(settings),
      () => undefined,
    );
  }, [loadCustomFields, fail]);

  useEffect(() => {
    const onSync = () => {
      reload();
      void loadCustomFields(true);
    };
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
  }, [reload, loadCustomFields]);

  // Each visit pulls the active account's templates from Meta once, and again when the
  // active account changes while the page is open.
  useEffect(() => {
    if (!activeAccountId || lastAutoSynced.current === activeAccountId) return;
    lastAutoSynced.current = activeAccountId;
    setSyncing(true);
    templateApi
      .sync(activeAccountId)
      .then(() => reload(), fail)
      .finally(() => mounted.current && setSyncing(false));
  }, [activeAccountId, reload, fail]);

  useEffect(() => {
    if (editorOpen) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== '/' || event.ctrlKey || event.metaKey) return;
      const target = event.target as HTMLElement | null;
      if (target && ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName)) return;
      event.preventDefault();
      searchRef.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [editorOpen]);

  const setForm = useCallback((update: (current: TemplateForm) => TemplateForm) => setFormState(update), []);

  const openRecord = (record: ReplyTemplate) => {
    setSelected(record);
    setFormState(formFromRecord(record));
    setEditorOpen(true);
    setStatus('');
    setError('');
  };
  const openNew = () => {
    setSelected(null);
    setFormState(newTemplateForm(activeAccountId));
    setEditorOpen(true);
    setStatus('');
    setError('');
  };
  useEffect(() => {
    if (!openRequest || list.loading) return;
    const record = list.data?.data.find((template) => template.id === openRequest.id);
    // The request is answered by the first list that could show it, whether or not it does.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setOpenRequest(null);
    clearTemplateOpenRequest();
    if (record) openRecord(record);
  }, [openRequest, list.loading, list.data]);
  const closeEditor = () => {
    setEditorOpen(false);
    setSelected(null);
    setFormState(newTemplateForm(activeAccountId));
    setError('');
  };

  const submit = async () => {
    if (!activeAccountId) {
      setError(t('templates.accountRequired'));
      return;
    }
    if (hasBoundaryVariable(form.body)) {
      setError(t('templates.bodyVariableBoundaryError'));
      return;
    }
    setSubmitting(true);
    setError('');
    setStatus('');
    try {
      await templateApi.submit(submitInput(form, activeAccountId, appId));
      if (!mounted.current) return;
      setStatus(t('templates.submitted'));
      reload();
      closeEditor();
    } catch (failure) {
      fail(failure);
    } finally {
      if (mounted.current) setSubmitting(false);
    }
  };

  const save = async () => {
    setSaving(true);
    setError('');
    setStatus('');
    const linked = selected?.metaTemplateId ? selected : null;
    try {
      const saved = linked
        ? await templateApi.updateMapping(mappingInput(linked.id, form))
        : await templateApi.save(saveInput(form, activeAccountId));
      if (!mounted.current) return;
      setSelected(saved);
      setFormState(formFromRecord(saved));
      setStatus(t(linked ? 'templates.mappingUpdated' : 'templates.saved'));
      reload();
    } catch (failure) {
      fail(failure);
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const syncNow = async () => {
    if (!activeAccountId) {
      setError(t('templates.accountRequired'));
      return;
    }
    setSyncing(true);
    setError('');
    setStatus('');
    try {
      const result = await templateApi.sync(activeAccountId);
      if (!mounted.current) return;
      setStatus(fillPlaceholders(t('templates.syncComplete'), { imported: result.imported, updated: result.updated }));
      reload();
    } catch (failure) {
      fail(failure);
    } finally {
      if (mounted.current) setSyncing(false);
    }
  };

  const archive = async (record: ReplyTemplate) => {
    if (!window.confirm(t('templates.archiveConfirm'))) return;
    try {
      await templateApi.archive(record.id);
      if (!mounted.current) return;
      if (selected?.id === record.id) closeEditor();
      setStatus(t('templates.archived'));
      reload();
    } catch (failure) {
      fail(failure);
    }
  };

  const confirmDelete = async () => {
    if (!deleteCandidate) return;
    setDeleting(true);
    try {
      await templateApi.remove(deleteCandidate.id);
      if (!mounted.current) return;
      if (selected?.id === deleteCandidate.id) closeEditor();
      setStatus(t('templates.deleted'));
      setDeleteCandidate(null);
      reload();
    } catch (failure) {
      fail(failure);
    } finally {
      if (mounted.current) setDeleting(false);
    }
  };

  const importAttachment = async () => {
    setImporting(true);
    setError('');
    try {
      const attachment = await templateApi.importAttachment();
      if (!mounted.current || !attachment) return;
      setAttachments((current) => [attachment, ...current.filter((item) => item.id !== attachment.id)]);
      setFormState((current) => ({ ...current, attachmentId: attachment.id }));
      setStatus(t('templates.attachmentImported'));
    } catch (failure) {
      fail(failure);
    } finally {
      if (mounted.current) setImporting(false);
    }
  };

  const acceptAiDraft = (draft: GeneratedAiTemplate) => {
    setSelected(null);
    setFormState(formFromAiDraft(draft, activeAccountId));
    setEditorOpen(true);
    setAiOpen(false);
    setError('');
    setStatus(t(draft.warnings.includes('media_sample_required') ? 'ai.generator.mediaWarning' : 'ai.generator.generated'));
  };

  const aiReady = aiSettings !== null && aiSettings.enabled && aiSettings.configured;
  const actions = editorOpen ? (
    <button type="button" className="button button-secondary template-back-button" onClick={closeEditor}>
      <ArrowLeft size={16} aria-hidden="true" />
      {t('common.back')}
    </button>
  ) : (
    <div className="template-page-actions">
      {aiReady ? (
        <button
          type="button"
          className="button button-secondary ai-template-launch"
          disabled={!activeAccountId}
          onClick={() => setAiOpen(true)}
        >
          <Sparkles size={16} aria-hidden="true" />
          {t('ai.generator.open')}
        </button>
      ) : null}
      <button type="button" className="button button-secondary" disabled={syncing || !activeAccountId} onClick={() => void syncNow()}>
        <RefreshCw size={16} aria-hidden="true" className={syncing ? 'spin' : undefined} />
        {syncing ? t('templates.syncing') : t('templates.syncFromMeta')}
      </button>
      <button
        type="button"
        className="button button-secondary"
        onClick={() => void openExternalUrl(META_TEMPLATE_MANAGER).catch(fail)}
      >
        <ExternalLink size={16} aria-hidden="true" />
        {t('templates.openMetaTemplate')}
      </button>
      <button type="button" className="button button-primary" disabled={!activeAccountId} onClick={openNew}>
        <Plus size={16} aria-hidden="true" />
        {t('templates.newTemplate')}
      </button>
    </div>
  );

  return (
    <div className="templates-page page-stack">
      <PageHeader title={t('templates.title')} subtitle={t('templates.variables')} actions={actions} />
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {status ? (
        <p className="save-confirmation" role="status">
          {status}
        </p>
      ) : null}
      {editorOpen ? (
        <TemplateEditor
          record={selected}
          form={form}
          setForm={setForm}
          customFields={customFields}
          attachments={attachments}
          appId={appId}
          onAppId={setAppId}
          flags={{ submitting, saving, importing }}
          onSubmit={() => void submit()}
          onSave={() => void save()}
          onCancel={closeEditor}
          onArchive={(record) => void archive(record)}
          onDelete={setDeleteCandidate}
          onImport={() => void importAttachment()}
        />
      ) : (
        <TemplateLibrary
          page={list.data}
          search={search}
          category={category}
          showArchived={showArchived}
          searchRef={searchRef}
          onSearch={setSearch}
          onCategory={setCategory}
          onShowArchived={setShowArchived}
          onArchive={(record) => void archive(record)}
          onEdit={openRecord}
          onDelete={setDeleteCandidate}
          onPage={setListPage}
        />
      )}
      {deleteCandidate ? (
        <DeleteTemplateDialog
          record={deleteCandidate}
          deleting={deleting}
          onCancel={() => setDeleteCandidate(null)}
          onConfirm={() => void confirmDelete()}
        />
      ) : null}
      {aiOpen && aiSettings ? (
        <AiTemplateDialog settings={aiSettings} onClose={() => setAiOpen(false)} onGenerated={acceptAiDraft} />
      ) : null}
    </div>
  );
}
