import { Clock3, FileText, Pencil, Pin, PinOff, Plus, RotateCcw, Trash2 } from 'lucide-react';
import { useCallback, useState, type FormEvent } from 'react';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { messageKeyText } from '../../shared/errorText';
import { useQuery } from '../../shared/useQuery';
import {
  FILTERS,
  NOTE_TYPES,
  TIMELINE_PAGE_SIZE,
  cursorOf,
  eventSummaryKey,
  kindHeadingKey,
  shownEvents,
  type NoteType,
  type TimelineCursor,
  type TimelineEvent,
  type TimelineFilter,
  type TimelineNote,
  type TimelinePage,
} from './timelineTypes';

const MAX_NOTE = 10_000;

/** A record's merged activity, newest first, with a composer for its notes. */
export function TimelinePanel({
  entityType,
  entityId,
  refreshToken = 0,
  onDraftChange,
}: {
  entityType: string;
  entityId: string;
  refreshToken?: number;
  /** Told whether the composer holds unsaved text, so a dialog around it can keep it. */
  onDraftChange?: (hasDraft: boolean) => void;
}) {
  const { t, formatNumber, formatDate } = useI18n();
  const [filter, setFilter] = useState<TimelineFilter>('all');
  const [working, setWorking] = useState(false);
  const [actionError, setError] = useState('');
  const [noteText, setNoteTextState] = useState('');
  const setNoteText = (text: string) => {
    setNoteTextState(text);
    onDraftChange?.(text.trim() !== '');
  };
  const [noteType, setNoteType] = useState<NoteType>('general');
  const [pinNew, setPinNew] = useState(false);
  const [editing, setEditing] = useState<TimelineNote | null>(null);
  const [undoTarget, setUndoTarget] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  /** Older pages fetched with "load older", kept only while the first page they follow stays. */
  const [older, setOlder] = useState<{ after: TimelinePage; events: TimelineEvent[]; last: TimelinePage } | null>(null);

  const query = useCallback(
    (before: TimelineCursor | null) => {
      const q: Record<string, unknown> = { entityType, entityId, filter, limit: TIMELINE_PAGE_SIZE };
      if (before) {
        q.beforeOccurredAt = before.occurredAt;
        q.beforeId = before.id;
      }
      return AppClient.listTimeline(q).then((page): TimelinePage => page);
    },
    [entityType, entityId, filter],
  );

  const first = useQuery(
    // refreshToken and reload are request keys: a change of either reads the first page again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    useCallback(() => query(null), [query, refreshToken, reload]),
  );
  const base = first.data;
  const more = older && base && older.after === base ? older : null;
  const events = shownEvents(base ? (more ? [...base.data, ...more.events] : base.data) : [], filter);
  const lastPage = more?.last ?? base;
  const hasMore = lastPage?.hasMore ?? false;
  const cursor = lastPage ? cursorOf(lastPage) : null;
  const loading = base === undefined && first.loading;
  const error = actionError || (first.error ? messageKeyText(t, first.error) : '');

  const loadOlder = async () => {
    if (!cursor || working || !base) return;
    setWorking(true);
    try {
      const page = await query(cursor);
      setOlder({ after: base, events: [...(more?.events ?? []), ...page.data], last: page });
    } catch (failure) {
      setError(messageKeyText(t, failure));
    } finally {
      setWorking(false);
    }
  };

  const run = async (action: () => Promise<unknown>, deletedId: string | null) => {
    setWorking(true);
    setError('');
    try {
      await action();
      setUndoTarget(deletedId);
      setReload((n) => n + 1);
    } catch (failure) {
      setError(messageKeyText(t, failure));
    } finally {
      setWorking(false);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!noteText.trim() || working) return;
    setWorking(true);
    setError('');
    try {
      if (editing) await AppClient.updateNote({ id: editing.id, noteType, body: noteText });
      else await AppClient.createNote({ entityType, entityId, noteType, body: noteText, isPinned: pinNew });
      setNoteText('');
      setEditing(null);
      setPinNew(false);
      setReload((n) => n + 1);
    } catch (failure) {
      setError(messageKeyText(t, failure));
    } finally {
      setWorking(false);
    }
  };

  const removeNote = (note: TimelineNote) => {
    if (!window.confirm(t('timeline.confirmDelete'))) return;
    void run(() => AppClient.deleteNote(note.id, true), note.id);
  };

  return (
    <div className="timeline-panel">
      <form className="note-composer" onSubmit={(event) => void submit(event)}>
        <div className="note-composer-row">
          <label>
            <span>{t('timeline.noteTypeLabel')}</span>
            <select value={noteType} onChange={(event) => setNoteType(event.target.value as NoteType)}>
              {NOTE_TYPES.map(([value, key]) => (
                <option key={value} value={value}>
                  {t(key)}
                </option>
              ))}
            </select>
          </label>
          {editing ? null : (
            <label className="note-pin-new">
              <input type="checkbox" checked={pinNew} onChange={(event) => setPinNew(event.target.checked)} />
              {t('timeline.pinNew')}
            </label>
          )}
        </div>
        <textarea
          rows={3}
          maxLength={MAX_NOTE}
          value={noteText}
          placeholder={t('timeline.placeholder')}
          aria-label={t('timeline.placeholder')}
          onChange={(event) => setNoteText(event.target.value)}
        />
        <div className="note-composer-footer">
          <span className="muted">
            {formatNumber(noteText.length)}
            {t('timeline.lengthMax')}
          </span>
          {editing ? (
            <button
              type="button"
              className="button button-secondary button-small"
              onClick={() => {
                setEditing(null);
                setNoteText('');
              }}
            >
              {t('timeline.cancel')}
            </button>
          ) : null}
          <button type="submit" className="button button-primary button-small" disabled={!noteText.trim() || working}>
            <Plus size={14} aria-hidden="true" />
            {editing ? t('timeline.saveNote') : t('timeline.addNote')}
          </button>
        </div>
      </form>
      {undoTarget ? (
        <p className="inline-info note-undo" role="status">
          {t('timeline.deletedNotice')}
          <button
            type="button"
            className="text-button"
            disabled={working}
            onClick={() => void run(() => AppClient.restoreNote(undoTarget), null)}
          >
            <RotateCcw size={14} aria-hidden="true" />
            {t('timeline.undo')}
          </button>
        </p>
      ) : null}
      <div className="timeline-filters" role="group" aria-label={t('timeline.filterLabel')}>
        {FILTERS.map(([value, key]) => (
          <button
            key={value}
            type="button"
            className={`button button-small ${filter === value ? 'button-primary' : 'button-ghost'}`}
            aria-pressed={filter === value}
            data-filter={value}
            onClick={() => setFilter(value)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      {error ? (
        <p className="inline-error" role="alert">
          {error}
        </p>
      ) : null}
      {loading ? (
        <p className="muted">{t('common.loading')}</p>
      ) : events.length === 0 ? (
        <p className="muted timeline-empty">{t('timeline.empty')}</p>
      ) : (
        <ol className="timeline-events">
          {events.map((event) => {
            const headingKey = kindHeadingKey(event.group);
            const note = event.note;
            return (
              <li key={event.id} className="timeline-event" data-event-id={event.id}>
                <span className={`timeline-event-icon group-${event.group}`} aria-hidden="true">
                  {note ? <FileText size={16} /> : <Clock3 size={16} />}
                </span>
                <div className="timeline-event-body">
                  <div className="timeline-event-head">
                    <strong>{headingKey ? t(headingKey) : event.group}</strong>
                    <time dateTime={new Date(event.occurredAt).toISOString()}>{formatDate(event.occurredAt)}</time>
                    {note?.isPinned ? (
                      <span className="note-pinned">
                        <Pin size={12} aria-hidden="true" />
                        {t('timeline.pinned')}
                      </span>
                    ) : null}
                  </div>
                  <p className="timeline-summary">{event.summary ?? t(eventSummaryKey(event) ?? 'timeline.noDetails')}</p>
                  {note ? (
                    <div className="note-actions">
                      <button
                        type="button"
                        className="text-button edit-note"
                        disabled={working}
                        onClick={() => {
                          setEditing(note);
                          setNoteText(note.body);
                          setNoteType(note.noteType as NoteType);
                        }}
                      >
                        <Pencil size={14} aria-hidden="true" />
                        {t('timeline.editNote')}
                      </button>
                      <button
                        type="button"
                        className="text-button pin-note"
                        disabled={working}
                        onClick={() => void run(() => AppClient.setNotePinned(note.id, !note.isPinned), null)}
                      >
                        {note.isPinned ? <PinOff size={14} aria-hidden="true" /> : <Pin size={14} aria-hidden="true" />}
                        {note.isPinned ? t('timeline.unpinNote') : t('timeline.pinNote')}
                      </button>
                      <button
                        type="button"
                        className="text-button button-danger-ghost delete-note"
                        disabled={working}
                        onClick={() => removeNote(note)}
                      >
                        <Trash2 size={14} aria-hidden="true" />
                        {t('timeline.deleteNote')}
                      </button>
                    </div>
                  ) : null}
                </div>
              </li>
            );
          })}
        </ol>
      )}
      {hasMore ? (
        <button type="button" className="button button-secondary load-older" disabled={working} onClick={() => void loadOlder()}>
          {t('timeline.loadOlder')}
        </button>
      ) : null}
    </div>
  );
}
