import type { ConsentOutcome } from './consent-page';

/** The notice or error of the last action, shown inside the form that started it. */
export function FormOutcome({ outcome }: { outcome: ConsentOutcome | null }) {
  if (!outcome) return null;
  return outcome.kind === 'notice' ? (
    <p className="inline-success consent-notice" role="status">
      {outcome.text}
    </p>
  ) : (
    <p className="inline-error consent-error" role="alert">
      {outcome.text}
    </p>
  );
}

/** Which field of a consent form a failure's detail names ("destination must include…"). */
export const CONSENT_FIELDS = [
  [/destination|phone/i, 'destination'],
  [/provenance/i, 'provenance'],
  [/note/i, 'notes'],
  [/contact/i, 'contactId'],
  [/state/i, 'state'],
  [/source/i, 'source'],
  [/reason/i, 'reason'],
] as const;
