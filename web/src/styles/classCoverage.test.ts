import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const srcDir = fileURLToPath(new URL('..', import.meta.url));
const stylesDir = fileURLToPath(new URL('.', import.meta.url));

function files(dir: string, pattern: RegExp): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return files(path, pattern);
    return pattern.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

/** The expression after `className=` (or a `className:` property): a quoted string or a balanced `{…}`. */
function classExpressions(text: string): string[] {
  const found: string[] = [];
  const start = /\b(?:className|[a-z]+ClassName)\s*[=:]\s*/g;
  for (const match of text.matchAll(start)) {
    let at = (match.index ?? 0) + match[0].length;
    const open = text[at];
    if (open === '"' || open === "'") {
      const end = text.indexOf(open, at + 1);
      found.push(text.slice(at, end + 1));
      continue;
    }
    if (open !== '{' && open !== '`') continue;
    let depth = 0;
    const from = at;
    for (; at < text.length; at += 1) {
      const c = text[at];
      if (c === '{') depth += 1;
      if (c === '}') depth -= 1;
      if (depth === 0 && (open === '{' ? c === '}' : at > from && c === '`')) break;
    }
    found.push(text.slice(from, at + 1));
  }
  return found;
}

/** Every whole class name written literally inside a className expression. */
export function classNamesIn(text: string): Set<string> {
  const names = new Set<string>();
  for (const expression of classExpressions(text)) {
    // A literal compared with a value (`state === 'connected' ? … : …`) is data, not a class.
    const classesOnly = expression.replace(/(?:===|!==)\s*(['"])[^'"\n]*\1|(['"])[^'"\n]*\2\s*(?:===|!==)/g, ' ');
    const literals = classesOnly.matchAll(/'([^'\n]*)'|"([^"\n]*)"|`([^`]*)`/g);
    for (const literal of literals) {
      const body = (literal[1] ?? literal[2] ?? literal[3] ?? '').replace(/\$\{[^}]*\}\S*/g, ' ');
      for (const token of body.split(/\s+/)) {
        // A token glued to an interpolation (`status-${tone}`) was dropped above; keep plain names only.
        if (/^[a-z][a-z0-9]*(?:-[a-z0-9]+)*$/.test(token)) names.add(token);
      }
    }
  }
  return names;
}

/**
 * Names that mark a region or a control for readers and scripts and carry no looks of their own.
 * A name meant to look like something belongs in a stylesheet instead; a name that only looks
 * like the shared vocabulary (`panel`, `primary-button`) but has no rule renders as plain text.
 */
const namingOnly = new Set([
  'ai-provider-key-control', 'ai-template-backdrop', 'attention-panel', 'audit-clear', 'audit-empty', 'audit-error',
  'audit-heading', 'audit-previous', 'audit-refresh', 'audit-search', 'campaign-action-error', 'campaign-filter-group',
  'campaign-filter-logic', 'campaigns-panel', 'consent-policy', 'contact-standard-dialog', 'contacts-add-filter',
  'contacts-clear-filters', 'contacts-consent-filter', 'contacts-filter-value', 'contacts-manage-columns',
  'contacts-pagination', 'contacts-selection-count', 'contacts-sort', 'custom-value-field', 'custom-variables-list',
  'dashboard-campaign-row', 'delete-note', 'delete-tag-dialog', 'delete-tag-name', 'dialog-close', 'edit-note',
  'import-heading', 'meta-error-code', 'meta-template-identity-section', 'occasion-contacts-panel',
  'occasion-tag-panel', 'settings-appearance', 'settings-language', 'settings-page',
  'tag-name', 'template-results', 'timeline-empty', 'timeline-event-body', 'tools-page', 'update-heading',
  'update-release-notes',
]);

const e2eDir = fileURLToPath(new URL('../../../tests/e2e/', import.meta.url));

/** Classes the browser flows select by (`.name`): they name elements for the tests. */
function classesNamedByFlows(): Set<string> {
  const names = new Set<string>();
  for (const file of files(e2eDir, /\.mjs$/)) {
    for (const match of readFileSync(file, 'utf8').matchAll(/\.([a-z][a-z0-9-]*)/g)) names.add(match[1]);
  }
  return names;
}

function classesWithRules(): Set<string> {
  const names = new Set<string>();
  for (const file of files(stylesDir, /\.css$/)) {
    const css = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    for (const match of css.matchAll(/\.([a-zA-Z][\w-]*)/g)) names.add(match[1]);
  }
  return names;
}

describe('stylesheet vocabulary', () => {
  it('finds class names in the shapes components write them', () => {
    const sample = [
      '<div className="surface tool-panel" />',
      "<b className={active ? 'nav-item nav-active' : 'nav-item'} />",
      '<i className={`${className} page-stack status-${tone}`} />',
      "const x = { className: 'button button-primary' };",
    ].join('\n');
    expect([...classNamesIn(sample)].sort()).toEqual(
      ['button', 'button-primary', 'nav-active', 'nav-item', 'page-stack', 'surface', 'tool-panel'].sort(),
    );
  });

  it('has a rule for every class a component uses', () => {
    const styled = classesWithRules();
    const named = classesNamedByFlows();
    const missing: string[] = [];
    for (const file of files(srcDir, /\.tsx?$/)) {
      for (const name of classNamesIn(readFileSync(file, 'utf8'))) {
        if (!styled.has(name) && !named.has(name) && !namingOnly.has(name)) missing.push(`${name} (${file.replace(srcDir, 'src/')})`);
      }
    }
    expect(missing.sort()).toEqual([]);
  });

  it('keeps the naming-only list to names in use and without rules', () => {
    const styled = classesWithRules();
    const used = new Set(files(srcDir, /\.tsx?$/).flatMap((file) => [...classNamesIn(readFileSync(file, 'utf8'))]));
    expect([...namingOnly].filter((name) => styled.has(name) || !used.has(name))).toEqual([]);
  });

  it('defines every custom property a rule reads', () => {
    const css = files(stylesDir, /\.css$/).map((file) => readFileSync(file, 'utf8')).join('\n');
    const defined = new Set([...css.matchAll(/(--[a-z0-9-]+)\s*:/g)].map((match) => match[1]));
    const read = new Set([...css.matchAll(/var\((--[a-z0-9-]+)/g)].map((match) => match[1]));
    // A fallback after an unknown name hides the fault: the value silently becomes the fallback.
    expect([...read].filter((name) => !defined.has(name))).toEqual([]);
  });
});
