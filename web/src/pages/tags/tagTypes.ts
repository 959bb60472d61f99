export interface TagDto {
  id: string;
  name: string;
  color: string;
  category: string | null;
  usageCount: number;
  createdAt: number;
}

/** A contact as the membership dialog lists it (available contacts and current members). */
export interface MemberEntry {
  id: string;
  displayName: string;
  company: string | null;
  phone: string | null;
}

export interface TagTarget {
  id: string;
  name: string;
}

export const DEFAULT_TAG_COLOR = '#16a34a';
export const TAG_PAGE_SIZE = 50;

/** Initials of a display name: the first character of its first two words, upper-cased. */
export function initials(displayName: string): string {
  return displayName
    .split(/\s+/)
    .filter((word) => word.length > 0)
    .slice(0, 2)
    .map((word) => Array.from(word)[0])
    .join('')
    .toUpperCase();
}

/** Members whose name, company and phone contain the search text (case ignored); all when it is blank. */
export function filterMembers(members: MemberEntry[], search: string): MemberEntry[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return members;
  return members.filter((m) => [m.displayName, m.company ?? '', m.phone ?? ''].join(' ').toLowerCase().includes(needle));
}

/** The selection after "Select shown": removes the shown ids when all are selected, else adds them. */
export function toggleShown(selected: ReadonlySet<string>, shown: string[]): Set<string> {
  const next = new Set(selected);
  const allSelected = shown.length > 0 && shown.every((id) => next.has(id));
  for (const id of shown) {
    if (allSelected) next.delete(id);
    else next.add(id);
  }
  return next;
}

/** Reads the contact entries of a list answer ({data: [...]}). */
export function memberEntries(answer: unknown): MemberEntry[] {
  const data = (answer as { data?: unknown })?.data;
  if (!Array.isArray(data)) return [];
  return data.map((row) => {
    const r = row as Record<string, unknown>;
    return {
      id: String(r.id),
      displayName: String(r.displayName ?? ''),
      company: typeof r.company === 'string' ? r.company : null,
      phone: typeof r.phone === 'string' ? r.phone : null,
    };
  });
}
