import {
  ChartColumn, CircleCheck, CircleX, Copy, Eye, FileText, Megaphone, Pause, Pencil, Play, Plus, RefreshCcw, Trash2, TriangleAlert,
} from 'lucide-react';
import { useRef, useState } from 'react';
import { useApp } from '../../app/context';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { detailOrKey } from '../../shared/errorText';
import { useEscapeToClose } from '../../shared/FormDialog';
import { PageHeader } from '../../shared/PageHeader';
import { StatusPill } from '../../shared/StatusPill';
import { CampaignReportView, LocalExclusionNotice, MetaErrorNotice } from '../reports/campaign-report';
import { isLocalExclusion } from '../reports/metaErrors';
import { CampaignEditor } from './CampaignEditor';
import {
  CAMPAIGN_LIST_SIZE, cloneName, listAccountFilter, listStatusTone, progressPercent, rowButtons, safetyState, sourceKey, statusKey, upsertRow, variantModeKey,
} from './campaignModel';
import type { CampaignDraftInput, CampaignDto, CampaignReportDetail, CampaignVariantReport } from './campaignTypes';
import { useCampaignList } from './useCampaignList';
import { Pager } from '../../shared/Pager';
import { usePageFor } from '../../shared/usePageFor';
import { VariantReportView } from './VariantReportView';

interface EditorTarget {
  draft: CampaignDraftInput | null;
  row: CampaignDto | null;
}

type Confirmation = { kind: 'restart' | 'delete'; row: CampaignDto } | null;

export function CampaignsPage() {
  const { t, locale } = useI18n();
  const { snapshot, setRoute } = useApp();
  const listAccount = listAccountFilter(snapshot.accountContext);
  const [listPage, setListPage] = usePageFor(listAccount ?? '');
  const list = useCampaignList(listAccount, listPage);
  const [actionError, setActionError] = useState('');
  const [reportError, setReportError] = useState('');
  const [busyRow, setBusyRow] = useState<string | null>(null);
  const [reportRow, setReportRow] = useState<string | null>(null);
  const [editor, setEditor] = useState<EditorTarget | null>(null);
  const [variantReport, setVariantReport] = useState<CampaignVariantReport | null>(null);
  const [campaignReport, setCampaignReport] = useState<CampaignReportDetail | null>(null);
  const [confirmation, setConfirmation] = useState<Confirmation>(null);

  // A failed action stays on screen until the next action: the 2-second list read only
  // clears the error of a failed read.
  const rowAction = async (row: CampaignDto, action: () => Promise<void>) => {
    setActionError('');
    setBusyRow(row.id);
    try {
      await action();
    } catch (failure) {
      setActionError(detailOrKey(t, failure, 'errors.conflict'));
    } finally {
      setBusyRow((current) => (current === row.id ? null : current));
    }
  };

  const edit = (row: CampaignDto) =>
    rowAction(row, async () => {
      const draft = (await AppClient.getCampaignDraft(row.id)) as unknown as CampaignDraftInput;
      setEditor({ draft, row });
    });

  const clone = (row: CampaignDto) =>
    rowAction(row, async () => {
      const draft = (await AppClient.cloneCampaign(row.id, cloneName(row.name, t('campaigns.cloneSuffix')))) as unknown as CampaignDraftInput;
      setEditor({ draft, row: null });
    });

  const control = (row: CampaignDto, action: 'pause' | 'resume' | 'restart') =>
    rowAction(row, async () => {
      const input = action === 'restart' ? { campaignId: row.id, action, confirmed: true } : { campaignId: row.id, action };
      const updated = (await AppClient.controlCampaign(input)) as unknown as CampaignDto;
      list.change((rows) => upsertRow(rows, updated));
      if (action === 'restart') setConfirmation(null);
    });

  const remove = (row: CampaignDto) =>
    rowAction(row, async () => {
      await AppClient.deleteCampaign(row.id, true);
      list.change((rows) => rows.filter((item) => item.id !== row.id));
      setConfirmation(null);
    });

  const readReport = async (row: CampaignDto, kind: 'variant' | 'campaign') => {
    setReportRow(row.id);
    setReportError('');
    try {
      if (kind === 'variant') {
        setVariantReport((await AppClient.getCampaignVariantReport(row.id, 1, 100)) as unknown as CampaignVariantReport);
      } else {
        setCampaignReport((await AppClient.getCampaignReport(row.id, 1, 100)) as unknown as CampaignReportDetail);
      }
    } catch (failure) {
      setReportError(detailOrKey(t, failure, 'errors.validation'));
    } finally {
      setReportRow((current) => (current === row.id ? null : current));
    }
  };

  if (editor) {
    return (
      <div className="campaigns-page">
        <CampaignEditor
          draft={editor.draft}
          initialStatus={editor.row?.status ?? null}
          initialScheduledAt={editor.row?.scheduledAt ?? null}
          onSaved={(saved) => list.change((rows) => upsertRow(rows, saved))}
          onClose={() => {
            setEditor(null);
            list.reload();
          }}
        />
      </div>
    );
  }
  if (variantReport) {
    return (
      <div className="campaigns-page">
        <VariantReportView report={variantReport} onClose={() => setVariantReport(null)} />
      </div>
    );
  }
  if (campaignReport) {
    return (
      <div className="campaigns-page">
        <CampaignReportView
          report={campaignReport}
          // The report's way back names the reports, so it leads there; the sidebar's Campaigns leads back to this list.
          onClose={() => setRoute('reports')}
        />
      </div>
    );
  }

  const listError = list.readError ? detailOrKey(t, list.readError, 'errors.database') : '';
  const created = new Intl.DateTimeFormat(locale, { dateStyle: 'medium' });
  const createButton = (
    <button type="button" className="button button-primary" onClick={() => setEditor({ draft: null, row: null })}>
      <Plus size={16} aria-hidden="true" /> {t('campaigns.create')}
    </button>
  );

  return (
    <div className="campaigns-page page-stack">
      <PageHeader title={t('campaigns.title')} subtitle={t('campaigns.subtitle')} actions={createButton} />
      {reportError ? (
        <p className="form-error" role="alert">
          {reportError}
        </p>
      ) : null}
      {listError ? (
        <p className="form-error" role="alert">
          {listError}
        </p>
      ) : null}
      {actionError ? (
        <p className="form-error campaign-action-error" role="alert">
          {actionError}
        </p>
      ) : null}
      {!list.loading && list.rows.length === 0 ? (
        <section className="surface">
          <EmptyState icon={Megaphone} title={t('campaigns.empty')} detail={t('campaigns.emptyDetail')} action={createButton} />
        </section>
      ) : (
        <section className="surface campaigns-list" aria-busy={list.loading}>
          <div className="campaign-list-header">
            <span>{t('campaigns.campaign')}</span>
            <span>{t('common.status')}</span>
            <span>{t('campaigns.recipients')}</span>
            <span>{t('campaigns.progress')}</span>
            <span>{t('campaigns.safety')}</span>
            <span />
          </div>
          {list.rows.map((row) => (
            <CampaignRow
              key={row.id}
              row={row}
              createdText={created.format(new Date(row.createdAt))}
              busy={busyRow === row.id}
              reportLoading={reportRow === row.id}
              onEdit={() => void edit(row)}
              onClone={() => void clone(row)}
              onPauseResume={() => void control(row, row.status === 'paused' ? 'resume' : 'pause')}
              onRestart={() => setConfirmation({ kind: 'restart', row })}
              onDelete={() => setConfirmation({ kind: 'delete', row })}
              onReport={() => void readReport(row, 'campaign')}
              onVariantReport={() => void readReport(row, 'variant')}
            />
          ))}
          <Pager page={list.page} pageSize={CAMPAIGN_LIST_SIZE} total={list.total} onPage={setListPage} />
        </section>
      )}
      {confirmation ? (
        <ConfirmCampaignAction
          kind={confirmation.kind}
          name={confirmation.row.name}
          busy={busyRow === confirmation.row.id}
          onCancel={() => setConfirmation(null)}
          onConfirm={() =>
            void (confirmation.kind === 'restart' ? control(confirmation.row, 'restart') : remove(confirmation.row))
          }
        />
      ) : null}
    </div>
  );
}

function CampaignRow({
  row, createdText, busy, reportLoading, onEdit, onClone, onPauseResume, onRestart, onDelete, onReport, onVariantReport,
}: {
  row: CampaignDto;
  createdText: string;
  busy: boolean;
  reportLoading: boolean;
  onEdit: () => void;
  onClone: () => void;
  onPauseResume: () => void;
  onRestart: () => void;
  onDelete: () => void;
  onReport: () => void;
  onVariantReport: () => void;
}) {
  const { t, formatNumber } = useI18n();
  const buttons = rowButtons(row);
  const progress = progressPercent(row);
  const safety = safetyState(row);
  const identityLine = [row.accountName, createdText, t(sourceKey(row.sourceType))].join(' · ');
  return (
    <article className="campaign-list-row" data-campaign-id={row.id}>
      <div className="campaign-list-identity">
        <strong title={row.name}>{row.name}</strong>
        <small title={identityLine}>{identityLine}</small>
        {row.variantCount > 0 ? (
          <small>
            {t(variantModeKey(row.variantMode))} · {formatNumber(row.variantCount)}
          </small>
        ) : null}
      </div>
      <div className="campaign-list-status">
        <StatusPill tone={listStatusTone(row.status)}>{t(statusKey(row.status))}</StatusPill>
      </div>
      <div className="campaign-recipient-count">{formatNumber(row.totalRecipients)}</div>
      <div className="campaign-progress">
        <i>
          <b style={{ width: `${progress}%` }} />
        </i>
        <span>{progress}%</span>
      </div>
      <div className="campaign-safety">
        {safety === 'attention' ? (
          <>
            <span className="campaign-safety-line">
              <CircleX size={15} className="text-danger" aria-hidden="true" /> {t('campaigns.needsAttention')}
            </span>
            {row.lastErrorCode && !isLocalExclusion(row.lastErrorCode) ? <MetaErrorNotice code={row.lastErrorCode} /> : null}
          </>
        ) : safety === 'completed' ? (
          <span className="campaign-safety-line">
            <CircleCheck size={15} className="text-success" aria-hidden="true" /> {t('campaigns.status.completed')}
          </span>
        ) : (
          <span className="campaign-safety-line">
            <CircleCheck size={15} aria-hidden="true" /> {t('campaigns.guardsActive')}
          </span>
        )}
        {row.lastErrorCode && isLocalExclusion(row.lastErrorCode) ? <LocalExclusionNotice code={row.lastErrorCode} /> : null}
      </div>
      <div className="campaign-row-actions">
        {buttons.edit ? (
          <button type="button" className="icon-button" title={t('common.edit')} aria-label={`${t('common.edit')} ${row.name}`} disabled={busy} onClick={onEdit}>
            <Pencil size={15} aria-hidden="true" />
          </button>
        ) : null}
        {buttons.viewDetails ? (
          <button type="button" className="icon-button" title={t('campaigns.viewDetails')} aria-label={`${t('campaigns.viewDetails')} ${row.name}`} disabled={reportLoading} onClick={onReport}>
            <Eye size={15} aria-hidden="true" />
          </button>
        ) : null}
        <button type="button" className="icon-button" title={t('campaigns.clone')} aria-label={t('campaigns.clone')} disabled={busy} onClick={onClone}>
          <Copy size={15} aria-hidden="true" />
        </button>
        {buttons.variantReport ? (
          <button type="button" className="icon-button" title={t('campaigns.variants.viewReport')} aria-label={t('campaigns.variants.viewReport')} disabled={reportLoading || busy} onClick={onVariantReport}>
            <ChartColumn size={15} aria-hidden="true" />
          </button>
        ) : null}
        {buttons.viewReport ? (
          <button type="button" className="icon-button" title={t('campaigns.viewReport')} aria-label={`${t('campaigns.viewReport')} ${row.name}`} disabled={reportLoading} onClick={onReport}>
            <FileText size={15} aria-hidden="true" />
          </button>
        ) : null}
        {buttons.restart ? (
          <button type="button" className="icon-button" title={t('campaigns.restart')} aria-label={t('campaigns.restart')} disabled={busy} onClick={onRestart}>
            <RefreshCcw size={15} aria-hidden="true" />
          </button>
        ) : null}
        {buttons.pauseResume ? (
          <button
            type="button"
            className="icon-button"
            title={t(buttons.pauseResume === 'resume' ? 'common.resume' : 'common.pause')}
            aria-label={t(buttons.pauseResume === 'resume' ? 'common.resume' : 'common.pause')}
            disabled={busy}
            onClick={onPauseResume}
          >
            {buttons.pauseResume === 'resume' ? <Play size={15} aria-hidden="true" /> : <Pause size={15} aria-hidden="true" />}
          </button>
        ) : null}
        <button type="button" className="icon-button icon-button-danger" title={t('campaigns.delete')} aria-label={t('campaigns.delete')} disabled={busy} onClick={onDelete}>
          <Trash2 size={15} aria-hidden="true" />
        </button>
      </div>
    </article>
  );
}

function ConfirmCampaignAction({
  kind, name, busy, onCancel, onConfirm,
}: {
  kind: 'restart' | 'delete';
  name: string;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useI18n();
  const card = useRef<HTMLElement>(null);
  useEscapeToClose(card, onCancel);
  const restart = kind === 'restart';
  return (
    <div className="modal-backdrop" role="presentation">
      <section
        ref={card}
        className="modal-card confirmation-card"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="campaign-confirm-title"
        aria-describedby="campaign-confirm-detail"
      >
        {restart ? (
          <span className="confirmation-icon confirmation-icon-warning" aria-hidden="true">
            <TriangleAlert size={20} />
          </span>
        ) : null}
        <h2 id="campaign-confirm-title">{t(restart ? 'campaigns.restartConfirmTitle' : 'campaigns.deleteConfirmTitle')}</h2>
        <p>
          <strong>{name}</strong>
        </p>
        <p id="campaign-confirm-detail" className="muted">
          {t(restart ? 'campaigns.restartConfirmDetail' : 'campaigns.deleteConfirmDetail')}
        </p>
        <div className="dialog-actions">
          <button type="button" className="button button-secondary" disabled={busy} onClick={onCancel}>
            {t('common.cancel')}
          </button>
          {restart ? (
            <button type="button" className="button button-primary" disabled={busy} onClick={onConfirm}>
              <RefreshCcw size={15} aria-hidden="true" /> {t('campaigns.restartConfirmAction')}
            </button>
          ) : (
            <button type="button" className="button button-danger" disabled={busy} onClick={onConfirm}>
              <Trash2 size={15} aria-hidden="true" /> {t('common.delete')}
            </button>
          )}
        </div>
      </section>
    </div>
  );
}
