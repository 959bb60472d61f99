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
/** Rows of each list of the membership dialog per page read from the core. */
export const MEMBER_PAGE_SIZE = 50;
/** The most contact ids one membership change takes (the core refuses more). */
export const MAX_MEMBERSHIP_IDS = 500;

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

/** A page of contact entries with the total the core counted for the same query. */
export interface MemberPage {
  entries: MemberEntry[];
  total: number;
}

/** Reads a page answer ({data: [...], total}). */
export function memberPage(answer: unknown): MemberPage {
  const total = (answer as { total?: unknown })?.total;
  return { entries: memberEntries(answer), total: typeof total === 'number' ? total : 0 };
}

/** The name a row's button carries: the contact's name, with its phone when it has one (names repeat). */
export function entryName(entry: MemberEntry): string {
  return entry.phone ? `${entry.displayName} (${entry.phone})` : entry.displayName;
}
