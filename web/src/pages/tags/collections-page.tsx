import { Pencil, Plus, Search, Tag, Trash2, Users } from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useState, type FormEvent } from 'react';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { detailOrMessage, fieldOfError } from '../../shared/errorText';
import { PageHeader } from '../../shared/PageHeader';
import { Pager } from '../../shared/Pager';
import { StatusPill } from '../../shared/StatusPill';
import { useMutation } from '../../shared/useMutation';
import { useQuery } from '../../shared/useQuery';
import { DeleteTagDialog } from './DeleteTagDialog';
import { MembershipDialog } from './MembershipDialog';
import { DEFAULT_TAG_COLOR, TAG_PAGE_SIZE, type TagDto, type TagTarget } from './tagTypes';
import { reportFieldProblems } from '../../shared/fieldChecks';

interface TagForm {
  name: string;
  category: string;
  color: string;
  editingId: string | null;
}

const emptyForm: TagForm = { name: '', category: '', color: DEFAULT_TAG_COLOR, editingId: null };

const TAG_FIELDS = [
  [/colou?r/i, 'color'],
  [/categor/i, 'category'],
  [/name/i, 'name'],
] as const;

export function CollectionsPage() {
  const { t, formatNumber } = useI18n();
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [page, setPage] = useState(1);
  const [form, setForm] = useState<TagForm>(emptyForm);
  const [membershipTarget, setMembershipTarget] = useState<TagTarget | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<TagTarget | null>(null);
  const [notice, setNotice] = useState('');

  const list = useQuery(
    useCallback(
      () => AppClient.listTags({ search: deferredSearch, includeArchived: false, page, pageSize: TAG_PAGE_SIZE }),
      [deferredSearch, page],
    ),
  );
  const { reload } = list;
  const tags: TagDto[] = list.data?.data ?? [];
  const total = list.data?.total ?? 0;
  const loading = list.loading && list.data === undefined;

  useEffect(() => {
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
  }, [reload]);

  const save = useMutation(async (input: Record<string, unknown>) => {
    await AppClient.saveTag(input);
    setForm(emptyForm);
    setNotice(t('collections.saved'));
    reload();
  });
  const remove = useMutation(async (target: TagTarget) => {
    await AppClient.deleteTag(target.id, true);
    setDeleteTarget(null);
    setNotice(t('collections.deleted'));
    reload();
  });
  const busy = save.busy || remove.busy;
  const failure = save.error ?? remove.error ?? list.error;
  const error = failure ? detailOrMessage(t, failure) : '';
  const invalidField = fieldOfError(save.error, TAG_FIELDS);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!reportFieldProblems(event.currentTarget as HTMLFormElement, t)) return;
    // A notice of an earlier save must not stand beside this attempt's outcome.
    setNotice('');
    remove.reset();
    const input: Record<string, unknown> = { name: form.name, category: form.category, color: form.color };
    if (form.editingId) input.id = form.editingId;
    void save.run(input);
  };

  const confirmDelete = () => {
    if (!deleteTarget) return;
    setNotice('');
    save.reset();
    void remove.run(deleteTarget);
  };


  return (
    <div className="collections-page page-stack">
      <PageHeader title={t('nav.tags')} subtitle={t('collections.subtitle')} />
      <section className="surface collections-surface">
        <label className="search-field collections-search">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            value={search}
            placeholder={t('collections.searchPlaceholder')}
            aria-label={t('collections.searchPlaceholder')}
            onChange={(event) => {
              setSearch(event.target.value);
              setPage(1);
            }}
          />
        </label>
        <form className="tag-form" onSubmit={(event) => void submit(event)} noValidate>
          <label>
            <span>{t('collections.name')}</span>
            <input
              name="tag-name"
              aria-invalid={invalidField === 'name' || undefined}
              required
              maxLength={80}
              value={form.name}
              onChange={(event) => setForm({ ...form, name: event.target.value })}
            />
          </label>
          <label>
            <span>{t('collections.category')}</span>
            <input
              name="tag-category"
              aria-invalid={invalidField === 'category' || undefined}
              maxLength={60}
              value={form.category}
              onChange={(event) => setForm({ ...form, category: event.target.value })}
            />
          </label>
          <label className="tag-color-field">
            <span>{t('collections.color')}</span>
            <input
              type="color"
              name="tag-color"
              aria-invalid={invalidField === 'color' || undefined}
              value={form.color}
              onChange={(event) => setForm({ ...form, color: event.target.value })}
            />
          </label>
          <div className="tag-form-actions">
            <button type="submit" className="button button-primary" disabled={busy}>
              <Plus size={16} aria-hidden="true" />
              {form.editingId ? t('collections.save') : t('collections.create')}
            </button>
            {form.editingId ? (
              <button type="button" className="button button-secondary" onClick={() => setForm(emptyForm)}>
                {t('collections.cancel')}
              </button>
            ) : null}
          </div>
        </form>
        {notice ? (
          <p className="inline-success collections-notice" role="status">
            {notice}
          </p>
        ) : null}
        {error ? (
          <p className="inline-error collections-error" role="alert">
            {error}
          </p>
        ) : null}
        {loading ? (
          <p className="muted">{t('common.loading')}</p>
        ) : tags.length === 0 ? (
          search.trim() ? (
          <EmptyState icon={Tag} title={t('collections.emptySearch')} detail={t('collections.emptySearchDetail')} />
        ) : (
          <EmptyState icon={Tag} title={t('collections.empty')} detail={t('collections.emptyDetail')} />
        )
        ) : (
          <ul className="tag-grid">
            {tags.map((tag) => (
              <li key={tag.id} className="tag-card" data-tag-id={tag.id}>
                <span className="tag-swatch" style={{ background: tag.color }} aria-hidden="true" />
                <div className="tag-card-text">
                  <strong className="tag-name" title={tag.name}>{tag.name}</strong>
                  <span className="muted">{tag.category ?? t('collections.uncategorized')}</span>
                </div>
                <StatusPill tone="info">{formatNumber(tag.usageCount)}</StatusPill>
                <div className="tag-card-actions">
                  <button
                    type="button"
                    className="button button-secondary button-small manage-contacts"
                    onClick={() => setMembershipTarget({ id: tag.id, name: tag.name })}
                  >
                    <Users size={14} aria-hidden="true" />
                    {t('collections.manageContacts')}
                  </button>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`${t('collections.edit')} ${tag.name}`}
                    onClick={() =>
                      setForm({ name: tag.name, category: tag.category ?? '', color: tag.color, editingId: tag.id })
                    }
                  >
                    <Pencil size={16} aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className="icon-button button-danger-ghost"
                    aria-label={`${t('collections.delete')} ${tag.name}`}
                    onClick={() => setDeleteTarget({ id: tag.id, name: tag.name })}
                  >
                    <Trash2 size={16} aria-hidden="true" />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
        {!loading ? (
          <Pager
            page={page}
            pageSize={TAG_PAGE_SIZE}
            total={total}
            rangeOf={t('collections.rangeOf')}
            previous={t('collections.previousPage')}
            next={t('collections.nextPage')}
            onPage={setPage}
          />
        ) : null}
      </section>
      {membershipTarget ? (
        <MembershipDialog tag={membershipTarget} onChanged={reload} onClose={() => setMembershipTarget(null)} />
      ) : null}
      {deleteTarget ? (
        <DeleteTagDialog
          tag={deleteTarget}
          busy={busy}
          onCancel={() => setDeleteTarget(null)}
          onConfirm={confirmDelete}
        />
      ) : null}
    </div>
  );
}
