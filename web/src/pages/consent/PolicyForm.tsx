import { Save, ShieldCheck, TriangleAlert } from 'lucide-react';
import type { FormEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import type { ConsentOutcome } from './consent-page';
import { POLICIES, POLICY_KEYS } from './consentModel';
import { FormOutcome } from './FormOutcome';
import { reportFieldProblems } from '../../shared/fieldChecks';

export function PolicyForm({
  policy,
  busy,
  outcome,
  onChange,
  onSubmit,
}: {
  policy: string;
  busy: boolean;
  outcome: ConsentOutcome | null;
  onChange: (policy: string) => void;
  onSubmit: () => void;
}) {
  const { t } = useI18n();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!reportFieldProblems(event.currentTarget as HTMLFormElement, t)) return;
    onSubmit();
  };
  return (
    <form className="surface consent-panel consent-policy" onSubmit={submit} noValidate>
      <div className="section-heading">
        <div>
          <h2>
            <ShieldCheck size={18} aria-hidden="true" /> {t('consent.policyHeading')}
          </h2>
          <p>{t('consent.policyHelp')}</p>
        </div>
      </div>
      <label className="consent-field">
        <span>{t('consent.policyLabel')}</span>
        <select value={policy} onChange={(event) => onChange(event.target.value)}>
          {POLICIES.map((value) => (
            <option key={value} value={value}>
              {t(POLICY_KEYS[value])}
            </option>
          ))}
        </select>
      </label>
      <p className="consent-guardrail">
        <TriangleAlert size={16} aria-hidden="true" />
        <span>{t('consent.guardrail')}</span>
      </p>
      <button type="submit" className="button button-primary" disabled={busy}>
        <Save size={15} aria-hidden="true" />
        {busy ? t('common.saving') : t('common.save')}
      </button>
      <FormOutcome outcome={outcome} />
    </form>
  );
}
