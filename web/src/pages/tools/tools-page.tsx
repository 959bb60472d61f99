import {
  ArchiveRestore,
  ClipboardList,
  DatabaseBackup,
  Download,
  HardDrive,
  ShieldCheck,
  Upload,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { clearImportWorkspaceRequest, peekImportWorkspaceRequest } from '../../app/events';
import { useI18n } from '../../i18n/I18nProvider';
import { PageHeader } from '../../shared/PageHeader';
import { AuditTrail } from './AuditTrail';
import { ImportWorkspace } from './ImportWorkspace';
import { JobQueue } from './JobQueue';
import { PortabilityDialog, type PortabilityView } from './PortabilityDialog';

interface PanelProps {
  icon: LucideIcon;
  tone: 'green' | 'blue' | 'purple';
  title: string;
  detail: string;
  button: string;
  active?: boolean;
  controls?: string;
  expanded?: boolean;
  onClick: () => void;
}

function ToolPanel({ icon: Icon, tone, title, detail, button, active, controls, expanded, onClick }: PanelProps) {
  const { t } = useI18n();
  return (
    <article className={active ? 'surface tool-panel tool-panel-active' : 'surface tool-panel'}>
      <span className={`tool-icon tool-icon-${tone}`}>
        <Icon size={22} aria-hidden="true" />
      </span>
      <h2>{title}</h2>
      <p className="tool-detail">{detail}</p>
      <ul className="tool-points">
        <li>
          <ShieldCheck size={15} aria-hidden="true" />
          {t('tools.untrusted')}
        </li>
        <li>
          <HardDrive size={15} aria-hidden="true" />
          {t('tools.staging')}
        </li>
        <li>
          <ArchiveRestore size={15} aria-hidden="true" />
          {t('tools.recovery')}
        </li>
      </ul>
      <button
        type="button"
        className="button button-secondary button-full"
        aria-expanded={expanded}
        aria-controls={controls}
        onClick={onClick}
      >
        {button}
      </button>
    </article>
  );
}

export function ToolsPage() {
  const { t } = useI18n();
  // Opened from the contacts page's Import: the workspace starts open and is brought into view,
  // so its first step is on screen rather than below the tool cards.
  const [importOpen, setImportOpen] = useState(peekImportWorkspaceRequest);
  const [importRequested] = useState(peekImportWorkspaceRequest);
  const importRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    clearImportWorkspaceRequest();
    if (importRequested) importRef.current?.scrollIntoView({ block: 'start' });
  }, [importRequested]);
  const [portability, setPortability] = useState<PortabilityView | null>(null);
  const [auditOpen, setAuditOpen] = useState(false);
  const [queueVersion, setQueueVersion] = useState(0);
  const jobsChanged = () => setQueueVersion((version) => version + 1);

  const togglePortability = (view: PortabilityView) => setPortability((current) => (current === view ? null : view));

  return (
    <div className="tools-page page-stack">
      <PageHeader title={t('tools.title')} subtitle={t('tools.subtitle')} />
      <div className="tool-panels">
        <ToolPanel
          icon={Upload}
          tone="green"
          title={t('tools.import')}
          detail={t('tools.importDetail')}
          button={importOpen ? t('imports.close') : t('imports.open')}
          active={importOpen}
          expanded={importOpen}
          onClick={() => setImportOpen(!importOpen)}
        />
        <ToolPanel
          icon={Download}
          tone="blue"
          title={t('tools.export')}
          detail={t('tools.exportDetail')}
          button={portability === 'export' ? t('portability.close') : t('portability.openExport')}
          active={portability === 'export'}
          expanded={portability === 'export'}
          controls="portability-dialog"
          onClick={() => togglePortability('export')}
        />
        <ToolPanel
          icon={DatabaseBackup}
          tone="purple"
          title={t('tools.backup')}
          detail={t('tools.backupDetail')}
          button={portability === 'backup' ? t('portability.close') : t('portability.openBackup')}
          active={portability === 'backup'}
          expanded={portability === 'backup'}
          controls="portability-dialog"
          onClick={() => togglePortability('backup')}
        />
        <ToolPanel
          icon={ClipboardList}
          tone="blue"
          title={t('audit.title')}
          detail={t('audit.subtitle')}
          button={auditOpen ? t('common.close') : t('common.open')}
          active={auditOpen}
          onClick={() => setAuditOpen(!auditOpen)}
        />
      </div>
      {importOpen ? (
        <div ref={importRef} className="import-workspace-anchor">
          <ImportWorkspace onJobsChanged={jobsChanged} />
        </div>
      ) : null}
      {portability ? (
        <PortabilityDialog
          view={portability}
          onViewChange={setPortability}
          onClose={() => setPortability(null)}
          onJobsChanged={jobsChanged}
        />
      ) : null}
      {auditOpen ? (
        <section className="surface tool-audit">
          <AuditTrail embedded />
        </section>
      ) : null}
      <JobQueue version={queueVersion} />
    </div>
  );
}
