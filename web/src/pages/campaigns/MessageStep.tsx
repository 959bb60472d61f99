import { CircleCheck, Circle, ExternalLink, FileText, Image, MapPin, Search, TriangleAlert, Video } from 'lucide-react';
import { Fragment } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { ShownOfTotal } from '../../shared/Pager';
import { languageName, type MetaTemplateConfig } from '../../shared/meta-template-model';
import { StatusPill } from '../../shared/StatusPill';
import {
  formatSegments, previewBody, searchTemplates, templateProblemText, type ReplyTemplateRecord, type TemplateProblem,
} from './editorModel';

function FormattedText({ text }: { text: string }) {
  return (
    <>
      {formatSegments(text).map((segment, index) => {
        switch (segment.kind) {
          case 'code':
            return <code key={index}>{segment.text}</code>;
          case 'bold':
            return <strong key={index}>{segment.text}</strong>;
          case 'italic':
            return <em key={index}>{segment.text}</em>;
          case 'strike':
            return <s key={index}>{segment.text}</s>;
          default:
            return <Fragment key={index}>{segment.text}</Fragment>;
        }
      })}
    </>
  );
}

const mediaIcons = { image: Image, video: Video, document: FileText } as const;

function TemplatePreview({
  template, body, config, attachmentId,
}: {
  template: ReplyTemplateRecord | null;
  body: string;
  config: MetaTemplateConfig;
  attachmentId: string;
}) {
  const { t } = useI18n();
  if (!template) {
    return (
      <aside className="campaign-template-preview is-empty">
        <FileText size={22} aria-hidden="true" />
        <strong>{t('campaigns.selectReviewedTemplate')}</strong>
        <p>{t('campaigns.selectReviewedTemplateHelp')}</p>
      </aside>
    );
  }
  const header = config.header;
  const media = header.type === 'image' || header.type === 'video' || header.type === 'document';
  const MediaIcon = media ? mediaIcons[header.type as keyof typeof mediaIcons] : null;
  return (
    <aside className="campaign-template-preview">
      <div className="campaign-template-preview-title">
        <strong>{template.name}</strong>
        <small>{languageName(template.language)}</small>
        <StatusPill tone="success">{t('templates.status.reviewed')}</StatusPill>
      </div>
      <div className="message-bubble message-outbound">
        {header.type !== 'none' ? (
          <div className={`template-preview-header ${header.type}`}>
            {header.type === 'text' ? <strong>{header.text}</strong> : null}
            {header.type === 'location' ? (
              <span>
                <MapPin size={16} aria-hidden="true" /> {header.locationName}
              </span>
            ) : null}
            {MediaIcon ? (
              <span>
                <MediaIcon size={18} aria-hidden="true" /> {template.attachment?.fileName ?? t(`campaigns.header.${header.type}`)}
              </span>
            ) : null}
          </div>
        ) : null}
        <p className="template-preview-body">
          <FormattedText text={previewBody(body, config.bodyParameters)} />
        </p>
        {config.footer ? <small className="template-preview-footer">{config.footer}</small> : null}
      </div>
      {config.buttons.length > 0 ? (
        <div className="template-preview-buttons">
          {config.buttons.map((button, index) => (
            <span key={index}>{button.text}</span>
          ))}
        </div>
      ) : null}
      {media && !attachmentId ? (
        <p className="inline-warning" role="alert">
          <span>{t('campaigns.templateMediaRequired')}</span>
        </p>
      ) : null}
    </aside>
  );
}

/** Why Continue is closed for the chosen template, with the way to the template that needs the change. */
function TemplateBlocked({ problem, config, onOpen }: { problem: TemplateProblem; config: MetaTemplateConfig; onOpen: () => void }) {
  const { t } = useI18n();
  return (
    <div className="inline-warning campaign-template-blocked" role="status">
      <TriangleAlert size={16} aria-hidden="true" />
      <span>
        <strong>{t('campaigns.blocked.title')}</strong> {templateProblemText(problem, config.buttons, t)}
      </span>
      <button type="button" className="button button-secondary button-small" onClick={onOpen}>
        <ExternalLink size={14} aria-hidden="true" /> {t('campaigns.blocked.openTemplate')}
      </button>
    </div>
  );
}

export function MessageStep({
  templates, loadedTemplates, templateTotal, search, selectedId, body, config, attachmentId, problem, onSearch, onChoose, onOpenTemplate,
}: {
  templates: ReplyTemplateRecord[];
  /** How many of the account's templates the first read holds, and how many the core has: a search finds the others. */
  loadedTemplates: number;
  templateTotal: number;
  search: string;
  selectedId: string | null;
  body: string;
  config: MetaTemplateConfig;
  attachmentId: string;
  /** Why Continue is closed for the chosen template; null when it is not. */
  problem: TemplateProblem | null;
  onSearch: (search: string) => void;
  onChoose: (template: ReplyTemplateRecord) => void;
  onOpenTemplate: (template: ReplyTemplateRecord) => void;
}) {
  const { t } = useI18n();
  const shown = searchTemplates(templates, search);
  const selected = templates.find((template) => template.id === selectedId) ?? null;
  return (
    <div className="campaign-template-step">
      <section className="campaign-template-browser">
        <h2>{t('campaigns.message')}</h2>
        <p className="muted">{t('campaigns.reviewedTemplateOnly')}</p>
        <label className="search-field">
          <Search size={16} aria-hidden="true" />
          <span className="sr-only">{t('campaigns.searchTemplates')}</span>
          <input type="search" value={search} placeholder={t('campaigns.searchTemplates')} onChange={(event) => onSearch(event.target.value)} />
        </label>
        <ShownOfTotal shown={loadedTemplates} total={templateTotal} textKey="campaigns.moreTemplates" />
        {shown.length === 0 ? (
          <div className="campaign-template-empty">
            <FileText size={20} aria-hidden="true" />
            <strong>{t('campaigns.noReviewedTemplates')}</strong>
            <p>{t('campaigns.noReviewedTemplatesHelp')}</p>
          </div>
        ) : (
          <div className="campaign-template-list" role="radiogroup" aria-label={t('campaigns.selectReviewedTemplate')}>
            {shown.map((template) => {
              const checked = template.id === selectedId;
              return (
                <button
                  type="button"
                  role="radio"
                  aria-checked={checked}
                  key={template.id}
                  className={checked ? 'is-selected' : undefined}
                  onClick={() => onChoose(template)}
                >
                  <span className="campaign-template-radio" aria-hidden="true">
                    {checked ? <CircleCheck size={18} /> : <Circle size={18} />}
                  </span>
                  <span className="campaign-template-text">
                    <strong>{template.name}</strong>
                    <small title={template.body}>{template.body}</small>
                  </span>
                  <span className="campaign-template-meta">
                    <StatusPill tone="success">{t('templates.status.reviewed')}</StatusPill>
                    <small>{languageName(template.language)}</small>
                  </span>
                </button>
              );
            })}
          </div>
        )}
        {/* A missing attachment is named beside the preview already. */}
        {selected && problem && problem.kind !== 'media' ? (
          <TemplateBlocked problem={problem} config={config} onOpen={() => onOpenTemplate(selected)} />
        ) : null}
      </section>
      <TemplatePreview template={selected} body={body} config={config} attachmentId={attachmentId} />
    </div>
  );
}
