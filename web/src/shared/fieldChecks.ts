import { fillPlaceholders } from '../i18n/format';

type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

/** The name a person reads for a field: its own label, else the label around it (its heading span, or its own text). */
function fieldName(field: Field): string {
  const own = field.getAttribute('aria-label');
  if (own) return own;
  const label = field.labels?.[0];
  if (!label) return '';
  const heading = label.querySelector('span')?.textContent;
  const text = heading ?? Array.from(label.childNodes).filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent).join(' ');
  return (text ?? '').replace(/\s*\*\s*$/, '').trim();
}

/**
 * The app's wording of why a field breaks its constraints, or null when it keeps them. A
 * pattern says what it wants through the dictionary key in the field's `data-hint`.
 */
export function fieldProblem(field: Field, t: (key: string) => string): string | null {
  const state = field.validity;
  if (state.valid) return null;
  const values = { field: fieldName(field), min: field.getAttribute('min') ?? '', max: field.getAttribute('max') ?? '' };
  const key = state.valueMissing
    ? 'common.check.required'
    : state.typeMismatch && field.type === 'email'
      ? 'common.check.email'
      : state.patternMismatch
        ? (field.dataset.hint ?? 'common.check.pattern')
        : state.rangeUnderflow
          ? 'common.check.min'
          : state.rangeOverflow
            ? 'common.check.max'
            : state.tooLong || state.tooShort
              ? 'common.check.length'
              : 'common.check.pattern';
  if (key === 'common.check.length') {
    const input = field as HTMLInputElement;
    return fillPlaceholders(t(key), { field: values.field, min: Math.max(0, input.minLength), max: input.maxLength });
  }
  return fillPlaceholders(t(key), values);
}

/**
 * The browser's own hints for required, e-mail, range and pattern fields speak the browser's
 * language, not the app's. A form sets noValidate and calls this first on submit: the first
 * field that breaks its constraints shows the app's text in the browser's hint and takes the
 * focus, and the submit stops (false). The text is dropped as soon as the field is edited.
 */
export function reportFieldProblems(form: HTMLFormElement, t: (key: string) => string): boolean {
  const fields = Array.from(form.elements).filter(
    (element): element is Field =>
      element instanceof HTMLInputElement || element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement,
  );
  // A text left from the last attempt would hide what the field holds now.
  for (const field of fields) field.setCustomValidity('');
  for (const element of fields) {
    if (!element.willValidate) continue;
    const problem = fieldProblem(element, t);
    if (problem === null) continue;
    element.setCustomValidity(problem);
    element.addEventListener('input', () => element.setCustomValidity(''), { once: true });
    element.addEventListener('change', () => element.setCustomValidity(''), { once: true });
    element.reportValidity();
    element.focus();
    return false;
  }
  return true;
}
