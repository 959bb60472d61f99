import { Archive, Copy, Ellipsis, Eye, Pause, Pencil, Play, Trash2 } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { closeDisclosureOnEscape } from '../../shared/disclosure';
import { languageName } from '../../shared/meta-template-model';
import { StatusPill } from '../../shared/StatusPill';
import { SideScrollBox } from '../../shared/SideScrollBox';
import { activateAction, formatInZone, statusTone } from './occasionModel';
import type { OccasionDto } from './occasionTypes';

/** A text of a cell that may be cut to its lines: the whole text is its tooltip. */
function CellText({ text, strong = false }: { text: string; strong?: boolean }) {
  const Tag = strong ? 'strong' : 'small';
  return (
    <Tag className="occasion-cell-text" title={text}>
      {text}
    </Tag>
  );
}

/**
 * The rules of one page. The columns share the width they are given and wrap; when they cannot
 * fit even so the table scrolls sideways, the hint above it says so, and the actions stay pinned
 * at the right edge beside the columns, never over them.
 */
export function RulesTable({
  rules,
  onEdit,
  onControl,
  onRemove,
  onHistory,
}: {
  rules: readonly OccasionDto[];
  onEdit: (rule: OccasionDto) => void;
  onControl: (rule: OccasionDto, action: string) => void;
  onRemove: (rule: OccasionDto) => void;
  onHistory: () => void;
}) {
  const { t, locale, formatNumber } = useI18n();
  return (
    <SideScrollBox className="occasion-table-wrap" hint={t('occasions.scrollSideways')}>
      <table className="occasion-table occasion-rules-table">
        <colgroup>
          <col className="occasion-rules-name" />
          <col className="occasion-rules-audience" />
          <col className="occasion-rules-template" />
          <col className="occasion-rules-schedule" />
          <col className="occasion-rules-next" />
          <col className="occasion-rules-status" />
          <col className="occasion-rules-actions" />
        </colgroup>
        <thead>
          <tr>
            <th>{t('occasions.occasion')}</th>
            <th>{t('occasions.audience')}</th>
            <th>{t('occasions.template')}</th>
            <th>{t('occasions.scheduleLabel')}</th>
            <th>{t('occasions.nextRun')}</th>
            <th>{t('occasions.status')}</th>
            <th>
              <span className="sr-only">{t('common.actions')}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rules.map((rule) => {
            const next = formatInZone(locale, rule.nextRunAt, rule.schedule.timeZone);
            return (
              <tr key={rule.id}>
                <td>
                  <CellText strong text={rule.name} />
                  <small>{t(`occasions.type.${rule.occasionType}`)}</small>
                </td>
                <td>
                  <strong>
                    {rule.audience.contactIds.length > 0 ? formatNumber(rule.audience.contactIds.length) : t('occasions.allMatching')}
                  </strong>
                  <small>
                    {rule.audience.tagIds.length > 0
                      ? `${formatNumber(rule.audience.tagIds.length)} ${t('occasions.tags')}`
                      : t('occasions.consentOptedIn')}
                  </small>
                </td>
                <td>
                  <CellText strong text={rule.templateName} />
                  <small>{languageName(rule.templateLanguage)}</small>
                </td>
                <td>
                  <strong>{rule.schedule.sendTime}</strong>
                  <CellText text={rule.schedule.timeZone} />
                </td>
                <td className="occasion-next-run">
                  <strong>{next.time}</strong>
                  {next.zone && rule.nextRunAt != null ? <CellText text={next.zone} /> : null}
                </td>
                <td>
                  <StatusPill tone={statusTone(rule.status)}>{t(`occasions.status.${rule.status}`)}</StatusPill>
                </td>
                <td>
                  <details className="occasion-actions" onKeyDown={closeDisclosureOnEscape}>
                    <summary aria-label={t('common.actions')} title={t('common.actions')}>
                      <Ellipsis size={18} aria-hidden="true" />
                    </summary>
                    <div className="occasion-actions-menu">
                      <button type="button" onClick={() => onEdit(rule)}>
                        <Pencil size={15} aria-hidden="true" />
                        {t('common.edit')}
                      </button>
                      {rule.status === 'active' ? (
                        <button type="button" onClick={() => onControl(rule, 'pause')}>
                          <Pause size={15} aria-hidden="true" />
                          {t('occasions.pause')}
                        </button>
                      ) : (
                        <button type="button" onClick={() => onControl(rule, activateAction(rule.status))}>
                          <Play size={15} aria-hidden="true" />
                          {t('occasions.activate')}
                        </button>
                      )}
                      <button type="button" onClick={() => onControl(rule, 'clone')}>
                        <Copy size={15} aria-hidden="true" />
                        {t('common.clone')}
                      </button>
                      <button type="button" onClick={onHistory}>
                        <Eye size={15} aria-hidden="true" />
                        {t('occasions.viewHistory')}
                      </button>
                      <button type="button" onClick={() => onControl(rule, 'archive')}>
                        <Archive size={15} aria-hidden="true" />
                        {t('common.archive')}
                      </button>
                      <button type="button" className="danger" onClick={() => onRemove(rule)}>
                        <Trash2 size={15} aria-hidden="true" />
                        {t('common.delete')}
                      </button>
                    </div>
                  </details>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </SideScrollBox>
  );
}
