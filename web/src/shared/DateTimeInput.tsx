import { useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { monthNames, partOrder, partsOf, valueOf, type DatePart, type DateTimeKind, type Parts } from './dateParts';

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, index) => from + index);

/**
 * A date, time or date-and-time field in the app's language (the browser's own picker follows
 * the browser's). The value is "" until every part is chosen. A form that must not lose a
 * half-filled entry holds the parts itself (`draft` and `onDraft`): they then outlive the field
 * (a collapsed section) and the form can refuse to save them.
 */
export function DateTimeInput({
  kind,
  value,
  onChange,
  name,
  maxYear,
  draft: heldDraft,
  onDraft,
  invalid,
  describedBy,
}: {
  kind: DateTimeKind;
  value: string;
  onChange: (value: string) => void;
  name?: string;
  maxYear?: number;
  draft?: Parts;
  onDraft?: (parts: Parts) => void;
  invalid?: boolean;
  describedBy?: string;
}) {
  const { t, locale } = useI18n();
  // Parts chosen so far while the value is still incomplete; a complete value speaks for itself.
  const [ownDraft, setOwnDraft] = useState<Parts>(() => partsOf(value, kind));
  const draft = heldDraft ?? ownDraft;
  const shown = value ? partsOf(value, kind) : draft;
  const set = (part: DatePart, text: string) => {
    const next = { ...shown, [part]: text };
    if (onDraft) onDraft(next);
    else setOwnDraft(next);
    const composed = valueOf(next, kind);
    if (composed !== value) onChange(composed);
  };
  const months = monthNames(locale);
  const field = (part: DatePart) => {
    const label = t(`common.dateParts.${part}`);
    const common = {
      key: part,
      'aria-label': label,
      title: label,
      className: `date-time-${part}`,
      value: shown[part],
      'aria-invalid': invalid || undefined,
      'aria-describedby': describedBy,
    };
    if (part === 'year') {
      return (
        <input
          {...common}
          type="number"
          inputMode="numeric"
          min={1900}
          max={maxYear ?? 2100}
          placeholder={label}
          onChange={(event) => set('year', event.target.value.slice(0, 4))}
        />
      );
    }
    const options =
      part === 'month'
        ? months.map((text, index) => [String(index + 1), text] as const)
        : part === 'day'
          ? range(1, 31).map((n) => [String(n), String(n)] as const)
          : range(0, part === 'hour' ? 23 : 59).map((n) => [String(n).padStart(2, '0'), String(n).padStart(2, '0')] as const);
    return (
      <select {...common} onChange={(event) => set(part, event.target.value)}>
        <option value="">{label}</option>
        {options.map(([optionValue, text]) => (
          <option key={optionValue} value={optionValue}>
            {text}
          </option>
        ))}
      </select>
    );
  };
  return (
    <span className="date-time-input" role="group" data-name={name}>
      {partOrder(locale, kind).map(field)}
      {name ? <input type="hidden" name={name} value={value} /> : null}
    </span>
  );
}
