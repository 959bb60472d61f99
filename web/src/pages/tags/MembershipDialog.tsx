import { Check, Plus, Search, Tag, Trash2, UsersRound } from 'lucide-react';
import { useCallback, useDeferredValue, useMemo, useState } from 'react';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { messageKeyText } from '../../shared/errorText';
import { FormDialog } from '../../shared/FormDialog';
import { useMutation } from '../../shared/useMutation';
import { useQuery } from '../../shared/useQuery';
import { filterMembers, initials, memberEntries, toggleShown, type MemberEntry, type TagTarget } from './tagTypes';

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
  const { t, formatNumber } = useI18n();
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const availableQuery = useQuery(
    useCallback(
      () =>
        AppClient.listContacts({ search: deferredSearch, lifecycleState: 'active', page: 1, pageSize: 50, sort: 'name_asc' }).then(
          memberEntries,
        ),
      [deferredSearch],
    ),
  );
  const membersQuery = useQuery(
    useCallback(() => AppClient.listTagContacts({ collectionId: tag.id, page: 1, pageSize: 100 }).then(memberEntries), [tag.id]),
  );
  const reloadMembers = membersQuery.reload;
  const mutation = useMutation(async (ids: string[], action: 'add' | 'remove') => {
    await AppClient.changeTagMembership(tag.id, ids, action, true);
    setSelected(new Set());
    reloadMembers();
    onChanged();
  });
  const change = mutation.run;
  const working = mutation.busy;
  const available = availableQuery.data ?? NO_ENTRIES;
  const members = membersQuery.data ?? NO_ENTRIES;
  const loadingAvailable = availableQuery.data === undefined && availableQuery.loading;
  const loadingMembers = membersQuery.data === undefined && membersQuery.loading;
  const failure = mutation.error ?? membersQuery.error ?? availableQuery.error;
  const error = failure ? messageKeyText(t, failure) : '';

  const memberIds = useMemo(() => new Set(members.map((m) => m.id)), [members]);
  const shownAvailable = useMemo(() => available.filter((c) => !memberIds.has(c.id)), [available, memberIds]);
  const shownMembers = useMemo(() => filterMembers(members, deferredSearch), [members, deferredSearch]);
  const shownIds = shownAvailable.map((c) => c.id);
  const allShownSelected = shownIds.length > 0 && shownIds.every((id) => selected.has(id));

  return (
    <FormDialog
      className="membership-dialog"
      title={
        <>
          <Tag size={18} aria-hidden="true" /> {t('collections.manageContacts')}
        </>
      }
      subtitle={`${tag.name} · ${formatNumber(members.length)} ${t('collections.contactsAssigned')}`}
      dirty={selected.size > 0}
      closeLabel={t('collections.close')}
      onClose={onClose}
    >
        {error ? (
          <p className="inline-error" role="alert">
            {error}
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
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        <div className="membership-panels">
          <section className="membership-panel available-panel" aria-labelledby="available-title">
            <header>
              <h3 id="available-title">{t('collections.available')}</h3>
              <span className="muted">
                {formatNumber(shownAvailable.length)} {t('collections.contactsShown')}
              </span>
              {shownAvailable.length > 0 ? (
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
            ) : shownAvailable.length === 0 ? (
              <div className="membership-empty">
                <Check size={18} aria-hidden="true" />
                <strong>{t('collections.noAvailable')}</strong>
                <span className="muted">{t('collections.noAvailableDetail')}</span>
              </div>
            ) : (
              <ul className="member-list">
                {shownAvailable.map((entry) => (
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
            <footer>
              <span className="muted">
                {formatNumber(selected.size)} {t('collections.selected')}
              </span>
              <button
                type="button"
                className="button button-primary button-small add-selected"
                disabled={working || selected.size === 0}
                onClick={() => void change([...selected], 'add')}
              >
                <Plus size={14} aria-hidden="true" />
                {t('collections.addSelected')}
              </button>
            </footer>
          </section>
          <section className="membership-panel members-panel" aria-labelledby="members-title">
            <header>
              <h3 id="members-title">
                <UsersRound size={16} aria-hidden="true" /> {t('collections.members')}
              </h3>
              <span className="muted">
                {formatNumber(members.length)} {t('collections.contactsAssigned')}
              </span>
            </header>
            {loadingMembers ? (
              <p className="muted">{t('common.loading')}</p>
            ) : members.length === 0 ? (
              <div className="membership-empty">
                <UsersRound size={18} aria-hidden="true" />
                <strong>{t('collections.noMembers')}</strong>
                <span className="muted">{t('collections.noMembersDetail')}</span>
              </div>
            ) : shownMembers.length === 0 ? (
              <p className="muted">{t('collections.noMemberMatch')}</p>
            ) : (
              <ul className="member-list">
                {shownMembers.map((entry) => (
                  <li key={entry.id} className="member-row" data-contact-id={entry.id}>
                    <MemberLine entry={entry} />
                    <button
                      type="button"
                      className="icon-button button-danger-ghost"
                      aria-label={`${t('collections.removeMember')} ${entry.displayName}`}
                      disabled={working}
                      onClick={() => void change([entry.id], 'remove')}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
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
