import { RotateCcw } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { Pager } from '../../shared/Pager';
import { StatusPill } from '../../shared/StatusPill';
import type { ConsentOutcome } from './consent-page';
import { CONSENT_PAGE_SIZE, reasonKey, type SuppressionRow } from './consentModel';
import { FormOutcome } from './FormOutcome';

interface Editor {
  id: string;
  note: string;
  confirmed: boolean;
}

export function SuppressionRegister({
  rows,
  total,
  page,
  onPage,
  busy,
  outcome,
  showReversed,
  onShowReversed,
  onReverse,
}: {
  rows: SuppressionRow[];
  total: number;
  page: number;
  onPage: (page: number) => void;
  busy: boolean;
  outcome: ConsentOutcome | null;
  showReversed: boolean;
  onShowReversed: (show: boolean) => void;
  onReverse: (id: string, note: string, confirmed: boolean, close: () => void) => void;
}) {
  const { t, formatDate } = useI18n();
  const [editor, setEditor] = useState<Editor | null>(null);
  const close = () => setEditor(null);
  return (
    <section className="surface consent-panel suppression-register" aria-label={t('consent.registerHeading')}>
      <div className="section-heading">
        <div>
          <h2>{t('consent.registerHeading')}</h2>
          <p>{t('consent.registerHelp')}</p>
        </div>
        <label className="consent-check">
          <input type="checkbox" checked={showReversed} onChange={(event) => onShowReversed(event.target.checked)} />
          <span>{t('consent.showReversed')}</span>
        </label>
      </div>
      <FormOutcome outcome={outcome} />
      {rows.length === 0 ? (
        <p className="consent-empty muted">{t('consent.noSuppressions')}</p>
      ) : (
        <div className="suppression-table" role="table">
          <div className="consent-table-head" role="row">
            <span role="columnheader">{t('consent.destination')}</span>
            <span role="columnheader">{t('consent.reason')}</span>
            <span role="columnheader">{t('common.status')}</span>
            <span role="columnheader">{t('consent.updated')}</span>
            <span role="columnheader">{t('consent.action')}</span>
          </div>
          {rows.map((row) => {
            const reversed = row.removedAt !== null;
            const open = editor?.id === row.id;
            return (
              <div className="suppression-entry" key={row.id} data-suppression-id={row.id}>
                <div className="consent-table-row" role="row">
                  <span role="cell" className="consent-who">
                    <strong title={row.contactName ?? row.normalizedDestination}>{row.contactName ?? row.normalizedDestination}</strong>
                    <small title={row.normalizedDestination}>{row.normalizedDestination}</small>
                  </span>
                  <span role="cell">{t(reasonKey(row.reason))}</span>
                  <span role="cell">
                    <StatusPill tone={reversed ? 'neutral' : 'danger'}>
                      {reversed ? t('consent.reversed') : t('consent.active')}
                    </StatusPill>
                  </span>
                  <span role="cell">{formatDate(row.updatedAt)}</span>
                  <span role="cell">
                    {reversed ? (
                      `${t('consent.reversals')}: ${row.reversalCount}`
                    ) : (
                      <button
                        type="button"
                        className="button button-secondary button-small"
                        onClick={() => setEditor({ id: row.id, note: '', confirmed: false })}
                      >
                        {t('consent.reverse')}
                      </button>
                    )}
                  </span>
                </div>
                {open && editor ? (
                  <div className="consent-reversal">
                    <label className="consent-field">
                      <span>{t('consent.reversalNote')}</span>
                      <textarea
                        value={editor.note}
                        onChange={(event) => setEditor({ ...editor, note: event.target.value })}
                      />
                    </label>
                    <label className="consent-check">
                      <input
                        type="checkbox"
                        checked={editor.confirmed}
                        onChange={(event) => setEditor({ ...editor, confirmed: event.target.checked })}
                      />
                      <span>{t('consent.reversalConfirm')}</span>
                    </label>
                    <div className="consent-reversal-actions">
                      <button type="button" className="button button-secondary" onClick={close}>
                        {t('common.cancel')}
                      </button>
                      <button
                        type="button"
                        className="button button-danger"
                        disabled={busy || !editor.confirmed || editor.note.trim() === ''}
                        onClick={() => onReverse(row.id, editor.note, editor.confirmed, close)}
                      >
                        <RotateCcw size={15} aria-hidden="true" />
                        {t('consent.reverse')}
                      </button>
                    </div>
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
      )}
      <Pager page={page} pageSize={CONSENT_PAGE_SIZE} total={total} label={t('consent.registerHeading')} onPage={onPage} />
    </section>
  );
}
