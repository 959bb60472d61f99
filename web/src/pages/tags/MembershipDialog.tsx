import { Check, ListPlus, LoaderCircle, Plus, Search, Tag, Trash2, UsersRound } from 'lucide-react';
import { useCallback, useDeferredValue, useState } from 'react';
import { AppClient } from '../../client/appClient';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { messageKeyText } from '../../shared/errorText';
import { FormDialog } from '../../shared/FormDialog';
import { Pager } from '../../shared/Pager';
import { fetchNonEmptyPage } from '../../shared/paging';
import { useMutation } from '../../shared/useMutation';
import { useQuery } from '../../shared/useQuery';
import {
  entryName,
  initials,
  MAX_MEMBERSHIP_IDS,
  MEMBER_PAGE_SIZE,
  memberPage,
  toggleShown,
  type MemberEntry,
  type TagTarget,
} from './tagTypes';

const NO_ENTRIES: MemberEntry[] = [];

function MemberLine({ entry }: { entry: MemberEntry }) {
  return (
    <>
      <span className="member-avatar" aria-hidden="true">
        {initials(entry.displayName)}
      </span>
      <span className="member-text">
        <strong>{entry.displayName}</strong>
        <span className="muted">{entry.company ?? entry.phone ?? ''}</span>
      </span>
    </>
  );
}

export function MembershipDialog({
  tag,
  onChanged,
  onClose,
}: {
  tag: TagTarget;
  onChanged: () => void;
  onClose: () => void;
}) {
  const { t, formatNumber, count: countText } = useI18n();
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [availablePageNo, setAvailablePageNo] = useState(1);
  const [memberPageNo, setMemberPageNo] = useState(1);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [confirmAll, setConfirmAll] = useState(false);
  const [notice, setNotice] = useState('');
  // Both lists are pages the core cuts and searches: a book of thousands never fits one answer.
  const availableQuery = useQuery(
    useCallback(
      () =>
        fetchNonEmptyPage(
          (page) =>
            AppClient.listContacts({
              search: deferredSearch,
              lifecycleState: 'active',
              withoutTagId: tag.id,
              page,
              pageSize: MEMBER_PAGE_SIZE,
              sort: 'name_asc',
            }),
          availablePageNo,
        ).then((answer) => ({ ...memberPage(answer), page: answer.page, search: deferredSearch })),
      [deferredSearch, tag.id, availablePageNo],
    ),
  );
  const membersQuery = useQuery(
    useCallback(
      () =>
        fetchNonEmptyPage(
          (page) => AppClient.listTagContacts({ collectionId: tag.id, search: deferredSearch, page, pageSize: MEMBER_PAGE_SIZE }),
          memberPageNo,
        ).then((answer) => ({ ...memberPage(answer), page: answer.page })),
      [tag.id, deferredSearch, memberPageNo],
    ),
  );
  // The member count of the whole tag, whatever the search.
  const countQuery = useQuery(
    useCallback(() => AppClient.listTagContacts({ collectionId: tag.id, page: 1, pageSize: 1 }).then(memberPage), [tag.id]),
  );
  const reloadAvailable = availableQuery.reload;
  const reloadMembers = membersQuery.reload;
  const reloadCount = countQuery.reload;
  const afterChange = (added: number | null) => {
    setSelected(new Set());
    setConfirmAll(false);
    setNotice(added === null ? '' : fillPlaceholders(t('collections.added'), { count: formatNumber(added) }));
    reloadAvailable();
    reloadMembers();
    reloadCount();
    onChanged();
  };
  const mutation = useMutation(async (ids: string[], action: 'add' | 'remove') => {
    setNotice('');
    const result = await AppClient.changeTagMembership(tag.id, ids, action, true);
    afterChange(action === 'add' ? result.affected : null);
  });
  const tagTotal = () => AppClient.listTagContacts({ collectionId: tag.id, page: 1, pageSize: 1 }).then((answer) => memberPage(answer).total);
  const addAll = useMutation(async (matching: string) => {
    setNotice('');
    const before = await tagTotal();
    try {
      const result = await AppClient.addMatchingContactsToTag(tag.id, matching, true);
      afterChange(result.affected);
    } catch (failure) {
      // The core adds a large book in batches: those committed before a failure stay,
      // and running the action again adds the rest. Say how many made it.
      const after = await tagTotal().catch(() => before);
      afterChange(null);
      if (after > before) setNotice(fillPlaceholders(t('collections.addedBeforeStop'), { count: formatNumber(after - before) }));
      throw failure;
    }
  });
  const change = mutation.run;
  const working = mutation.busy || addAll.busy;
  const available = availableQuery.data?.entries ?? NO_ENTRIES;
  const availableTotal = availableQuery.data?.total ?? 0;
  const members = membersQuery.data?.entries ?? NO_ENTRIES;
  const membersTotal = membersQuery.data?.total ?? 0;
  const assignedTotal = countQuery.data?.total ?? 0;
  const loadingAvailable = availableQuery.data === undefined && availableQuery.loading;
  const loadingMembers = membersQuery.data === undefined && membersQuery.loading;
  const failure = mutation.error ?? addAll.error ?? membersQuery.error ?? availableQuery.error ?? countQuery.error;
  const error = failure ? messageKeyText(t, failure) : '';

  const shownIds = available.map((c) => c.id);
  const allShownSelected = shownIds.length > 0 && shownIds.every((id) => selected.has(id));
  const tooMany = selected.size > MAX_MEMBERSHIP_IDS;
  // "Add all matching" adds what the list answered for, not a search typed since.
  const matchingSearch = availableQuery.data?.search ?? '';
  const pagerWords = { rangeOf: t('collections.rangeOf'), previous: t('collections.previousPage'), next: t('collections.nextPage') };

  return (
    <FormDialog
      className="membership-dialog"
      title={
        <>
          <Tag size={18} aria-hidden="true" /> {t('collections.manageContacts')}
        </>
      }
      subtitle={`${tag.name} · ${countText('collections.assigned', assignedTotal)}`}
      dirty={selected.size > 0}
      closeLabel={t('collections.close')}
      onClose={onClose}
    >
        {error ? (
          <p className="inline-error" role="alert">
            {error}
          </p>
        ) : null}
        {notice ? (
          <p className="inline-success membership-notice" role="status">
            {notice}
          </p>
        ) : null}
        <label className="search-field">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            data-dialog-initial-focus
            value={search}
            placeholder={t('collections.searchContacts')}
            aria-label={t('collections.searchContacts')}
            onChange={(event) => {
              setSearch(event.target.value);
              setAvailablePageNo(1);
              setMemberPageNo(1);
              setConfirmAll(false);
            }}
          />
        </label>
        <div className="membership-panels">
          <section className="membership-panel available-panel" aria-labelledby="available-title">
            <header>
              <h3 id="available-title">{t('collections.available')}</h3>
              <span className="muted">
                {countText('collections.shown', available.length)}
              </span>
              {available.length > 0 ? (
                <label className="select-shown">
                  <input
                    type="checkbox"
                    checked={allShownSelected}
                    onChange={() => setSelected(toggleShown(selected, shownIds))}
                  />
                  {t('collections.selectShown')}
                </label>
              ) : null}
            </header>
            {loadingAvailable ? (
              <p className="muted">{t('common.loading')}</p>
            ) : available.length === 0 ? (
              <div className="membership-empty">
                <Check size={18} aria-hidden="true" />
                <strong>{t('collections.noAvailable')}</strong>
                <span className="muted">{t('collections.noAvailableDetail')}</span>
              </div>
            ) : (
              <ul className="member-list">
                {available.map((entry) => (
                  <li key={entry.id}>
                    <label className="member-row" data-contact-id={entry.id}>
                      <input
                        type="checkbox"
                        checked={selected.has(entry.id)}
                        onChange={() => {
                          const next = new Set(selected);
                          if (next.has(entry.id)) next.delete(entry.id);
                          else next.add(entry.id);
                          setSelected(next);
                        }}
                      />
                      <MemberLine entry={entry} />
                    </label>
                  </li>
                ))}
              </ul>
            )}
            <Pager
              page={availableQuery.data?.page ?? availablePageNo}
              pageSize={MEMBER_PAGE_SIZE}
              total={availableTotal}
              label={t('collections.available')}
              {...pagerWords}
              onPage={setAvailablePageNo}
            />
            {tooMany ? <p className="inline-error selection-limit">{t('collections.selectionLimit')}</p> : null}
            {addAll.busy ? (
              <p className="add-all-progress muted" role="status">
                <LoaderCircle size={14} aria-hidden="true" className="spin" />{' '}
                {fillPlaceholders(t('collections.addingAll'), { tag: tag.name })}
              </p>
            ) : null}
            {confirmAll && !addAll.busy ? (
              <div className="add-all-confirm" role="group" aria-label={t('collections.addAll')}>
                <p>
                  {countText('collections.addAllConfirm', availableTotal, { tag: tag.name })}
                  {matchingSearch.trim() ? (
                    <span className="muted"> {fillPlaceholders(t('collections.addAllSearchNote'), { search: matchingSearch.trim() })}</span>
                  ) : null}
                </p>
                <div className="add-all-actions">
                  <button type="button" className="button button-secondary button-small" onClick={() => setConfirmAll(false)}>
                    {t('collections.cancel')}
                  </button>
                  <button
                    type="button"
                    className="button button-primary button-small confirm-add-all"
                    disabled={working}
                    onClick={() => void addAll.run(matchingSearch)}
                  >
                    <ListPlus size={14} aria-hidden="true" />
                    {t('collections.addAll')}
                  </button>
                </div>
              </div>
            ) : null}
            <footer>
              <span className="muted">
                {fillPlaceholders(t('collections.selected'), { count: formatNumber(selected.size) })}
              </span>
              <div className="membership-add-actions">
                <button
                  type="button"
                  className="button button-secondary button-small add-all-matching"
                  disabled={working || availableTotal === 0 || confirmAll}
                  onClick={() => setConfirmAll(true)}
                >
                  <ListPlus size={14} aria-hidden="true" />
                  {fillPlaceholders(t('collections.addAllMatching'), { count: formatNumber(availableTotal) })}
                </button>
                <button
                  type="button"
                  className="button button-primary button-small add-selected"
                  disabled={working || selected.size === 0 || tooMany}
                  onClick={() => void change([...selected], 'add')}
                >
                  <Plus size={14} aria-hidden="true" />
                  {t('collections.addSelected')}
                </button>
              </div>
            </footer>
          </section>
          <section className="membership-panel members-panel" aria-labelledby="members-title">
            <header>
              <h3 id="members-title">
                <UsersRound size={16} aria-hidden="true" /> {t('collections.members')}
              </h3>
              <span className="muted">
                {countText('collections.assigned', assignedTotal)}
              </span>
            </header>
            {loadingMembers ? (
              <p className="muted">{t('common.loading')}</p>
            ) : assignedTotal === 0 && membersTotal === 0 ? (
              <div className="membership-empty">
                <UsersRound size={18} aria-hidden="true" />
                <strong>{t('collections.noMembers')}</strong>
                <span className="muted">{t('collections.noMembersDetail')}</span>
              </div>
            ) : members.length === 0 ? (
              <p className="muted">{t('collections.noMemberMatch')}</p>
            ) : (
              <ul className="member-list">
                {members.map((entry) => (
                  <li key={entry.id} className="member-row" data-contact-id={entry.id}>
                    <MemberLine entry={entry} />
                    <button
                      type="button"
                      className="icon-button button-danger-ghost"
                      aria-label={`${t('collections.removeMember')} ${entryName(entry)}`}
                      disabled={working}
                      onClick={() => void change([entry.id], 'remove')}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <Pager
              page={membersQuery.data?.page ?? memberPageNo}
              pageSize={MEMBER_PAGE_SIZE}
              total={membersTotal}
              label={t('collections.members')}
              {...pagerWords}
              onPage={setMemberPageNo}
            />
          </section>
        </div>
        <div className="dialog-actions">
          <button type="button" className="button button-secondary" onClick={onClose}>
            {t('collections.done')}
          </button>
        </div>
    </FormDialog>
  );
}
