import { ChevronLeft, ChevronRight, Pencil, Plus, Search, Tag, Trash2, Users } from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useState, type FormEvent } from 'react';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { messageKeyText } from '../../shared/errorText';
import { PageHeader } from '../../shared/PageHeader';
import { StatusPill } from '../../shared/StatusPill';
import { useLatestRequest } from '../../shared/useLatestRequest';
import { DeleteTagDialog } from './DeleteTagDialog';
import { MembershipDialog } from './MembershipDialog';
import { DEFAULT_TAG_COLOR, TAG_PAGE_SIZE, type TagDto, type TagTarget } from './tagTypes';

interface TagForm {
  name: string;
  category: string;
  color: string;
  editingId: string | null;
}

const emptyForm: TagForm = { name: '', category: '', color: DEFAULT_TAG_COLOR, editingId: null };

export function CollectionsPage() {
  const { t, formatNumber } = useI18n();
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [page, setPage] = useState(1);
  const [total, setTotal] = useState(0);
  const [tags, setTags] = useState<TagDto[]>([]);
  const [form, setForm] = useState<TagForm>(emptyForm);
  const [membershipTarget, setMembershipTarget] = useState<TagTarget | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<TagTarget | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [reload, setReload] = useState(0);
  const begin = useLatestRequest();
  const bump = useCallback(() => setReload((n) => n + 1), []);

  useEffect(() => {
    const isCurrent = begin();
    setLoading(true);
    AppClient.listTags({ search: deferredSearch, includeArchived: false, page, pageSize: TAG_PAGE_SIZE })
      .then((answer) => {
        if (!isCurrent()) return;
        const result = answer as { data: TagDto[]; total: number };
        setTags(result.data);
        setTotal(result.total);
        setError('');
      })
      .catch((failure) => {
        if (isCurrent()) setError(messageKeyText(t, failure));
      })
      .finally(() => {
        if (isCurrent()) setLoading(false);
      });
  }, [begin, deferredSearch, page, reload, t]);

  useEffect(() => {
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, bump);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, bump);
  }, [bump]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError('');
    try {
      const input: Record<string, unknown> = { name: form.name, category: form.category, color: form.color };
      if (form.editingId) input.id = form.editingId;
      await AppClient.saveTag(input);
      setForm(emptyForm);
      setNotice(t('collections.saved'));
      bump();
    } catch (failure) {
      setError(messageKeyText(t, failure));
    } finally {
      setBusy(false);
    }
  };

  const confirmDelete = async () => {
    if (!deleteTarget) return;
    setBusy(true);
    setError('');
    try {
      await AppClient.deleteTag(deleteTarget.id, true);
      setDeleteTarget(null);
      setNotice(t('collections.deleted'));
      bump();
    } catch (failure) {
      setError(messageKeyText(t, failure));
    } finally {
      setBusy(false);
    }
  };

  const first = (page - 1) * TAG_PAGE_SIZE + 1;
  const last = Math.min(total, page * TAG_PAGE_SIZE);

  return (
    <div className="collections-page page-stack">
      <PageHeader title={t('nav.tags')} subtitle={t('collections.subtitle')} />
      <section className="surface collections-surface">
        <label className="search-field">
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
        <form className="tag-form" onSubmit={(event) => void submit(event)}>
          <label>
            <span>{t('collections.name')}</span>
            <input
              name="tag-name"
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
          <p className="inline-success" role="status">
            {notice}
          </p>
        ) : null}
        {error ? (
          <p className="inline-error" role="alert">
            {error}
          </p>
        ) : null}
        {loading ? (
          <p className="muted">{t('common.loading')}</p>
        ) : tags.length === 0 ? (
          <EmptyState icon={Tag} title={t('collections.empty')} detail={t('collections.emptyDetail')} />
        ) : (
          <ul className="tag-grid">
            {tags.map((tag) => (
              <li key={tag.id} className="tag-card" data-tag-id={tag.id}>
                <span className="tag-swatch" style={{ background: tag.color }} aria-hidden="true" />
                <div className="tag-card-text">
                  <strong className="tag-name">{tag.name}</strong>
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
        {!loading && total > 0 ? (
          <footer className="pagination">
            <span>
              {formatNumber(first)}–{formatNumber(last)} {t('collections.rangeOf')} {formatNumber(total)}
            </span>
            <div className="pagination-controls">
              <button
                type="button"
                className="icon-button"
                aria-label={t('collections.previousPage')}
                disabled={page <= 1}
                onClick={() => setPage(page - 1)}
              >
                <ChevronLeft size={16} aria-hidden="true" />
              </button>
              <span>{formatNumber(page)}</span>
              <button
                type="button"
                className="icon-button"
                aria-label={t('collections.nextPage')}
                disabled={page * TAG_PAGE_SIZE >= total}
                onClick={() => setPage(page + 1)}
              >
                <ChevronRight size={16} aria-hidden="true" />
              </button>
            </div>
          </footer>
        ) : null}
      </section>
      {membershipTarget ? (
        <MembershipDialog tag={membershipTarget} onChanged={bump} onClose={() => setMembershipTarget(null)} />
      ) : null}
      {deleteTarget ? (
        <DeleteTagDialog
          tag={deleteTarget}
          busy={busy}
          onCancel={() => setDeleteTarget(null)}
          onConfirm={() => void confirmDelete()}
        />
      ) : null}
    </div>
  );
}
