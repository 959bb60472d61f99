import { useState } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { FormDialog } from '../../shared/FormDialog';
import { TimelinePanel } from './TimelinePanel';

/** The timeline and notes of one contact in a modal dialog (opened from the contacts page). */
export function ContactTimelineDialog({
  contactId,
  displayName,
  onClose,
}: {
  contactId: string;
  displayName: string;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const [hasDraft, setHasDraft] = useState(false);
  return (
    <FormDialog
      className="timeline-dialog"
      eyebrow={t('timeline.eyebrow')}
      title={displayName}
      dirty={hasDraft}
      closeLabel={t('timeline.close')}
      onClose={onClose}
    >
      <TimelinePanel entityType="contact" entityId={contactId} onDraftChange={setHasDraft} />
    </FormDialog>
  );
}
