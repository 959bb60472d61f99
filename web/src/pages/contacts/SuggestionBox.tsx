import { Check, ChevronDown } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { rankSuggestions, type Suggestion } from './contactFormModel';

const CLOSE_DELAY_MS = 120;

export function SuggestionBox({
  label,
  value,
  entries,
  placeholder,
  name,
  onType,
  onPick,
}: {
  label: string;
  value: string;
  entries: Suggestion[];
  placeholder: string;
  name: string;
  onType: (text: string) => void;
  onPick: (entry: Suggestion) => void;
}) {
  const { t } = useI18n();
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const timer = useRef<number | undefined>(undefined);
  const shown = useMemo(() => rankSuggestions(entries, value), [entries, value]);

  useEffect(() => () => window.clearTimeout(timer.current), []);

  const pick = (entry: Suggestion) => {
    onPick(entry);
    setOpen(false);
    setHighlight(-1);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setOpen(true);
      setHighlight((h) => Math.min(h + 1, shown.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === 'Enter' && open && highlight >= 0 && highlight < shown.length) {
      event.preventDefault();
      pick(shown[highlight]);
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    }
  };

  return (
    <div className="suggestion-box">
      <div className="suggestion-input">
        <input
          name={name}
          role="combobox"
          aria-label={label}
          aria-expanded={open}
          aria-controls={listId}
          aria-autocomplete="list"
          autoComplete="off"
          value={value}
          placeholder={placeholder}
          onFocus={() => setOpen(true)}
          onBlur={() => {
            timer.current = window.setTimeout(() => setOpen(false), CLOSE_DELAY_MS);
          }}
          onChange={(event) => {
            onType(event.target.value);
            setOpen(true);
            setHighlight(0);
          }}
          onKeyDown={onKeyDown}
        />
        <ChevronDown size={14} aria-hidden="true" />
      </div>
      {open ? (
        <ul className="suggestion-list" id={listId} role="listbox">
          {shown.length === 0 ? (
            <li className="suggestion-empty">{t('contactForm.noSuggestions')}</li>
          ) : (
            shown.map((entry, index) => (
              <li
                key={entry.code}
                role="option"
                aria-selected={index === highlight}
                className={`suggestion-option${index === highlight ? ' suggestion-active' : ''}`}
                onMouseEnter={() => setHighlight(index)}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => pick(entry)}
              >
                <span>{entry.name}</span>
                <span className="suggestion-code">{entry.code.toUpperCase()}</span>
                {entry.name === value ? <Check size={14} aria-hidden="true" /> : null}
              </li>
            ))
          )}
        </ul>
      ) : null}
    </div>
  );
}
