import type { Tone } from '../../shared/StatusPill';
import type { AppSnapshot } from '../../client/types';

export interface ConsentSettings {
  unknownConsentPolicy: string;
  updatedAt: number;
}

export interface ConsentSummary {
  unknown: number;
  optedIn: number;
  optedOut: number;
  activeSuppressions: number;
}

export interface ConsentRecordRow {
  id: string;
  contactName: string | null;
  normalizedDestination: string;
  state: string;
  source: string;
  recordedAt: number;
}

export interface SuppressionRow {
  id: string;
  contactName: string | null;
  normalizedDestination: string;
  reason: string;
  removedAt: number | null;
  updatedAt: number;
  reversalCount: number;
}

export interface ConsentDashboard {
  settings: ConsentSettings;
  summary: ConsentSummary;
  consentRecords: ConsentRecordRow[];
  suppressions: SuppressionRow[];
  totalConsentRecords: number;
  totalSuppressions: number;
  /** The page of the consent history. */
  page: number;
  pageSize: number;
}

/** The dashboard with the history and the suppression register each on its own page. */
export interface PagedConsentDashboard extends ConsentDashboard {
  suppressionPage: number;
}

/** The consent history and the suppression register each show this many rows a page. */
export const CONSENT_PAGE_SIZE = 50;

/**
 * One dashboard command pages both lists together, so a register on another page than the
 * history is read from a second answer. A page emptied by a reversal or a retention run steps
 * back to the last page that has rows.
 */
export async function readConsentDashboard(
  read: (page: number) => Promise<ConsentDashboard>,
  historyPage: number,
  registerPage: number,
): Promise<PagedConsentDashboard> {
  const lastPage = (total: number, pageSize: number) => Math.max(1, Math.ceil(total / pageSize));
  let main = await read(historyPage);
  if (historyPage > 1 && main.consentRecords.length === 0 && main.totalConsentRecords > 0) {
    main = await read(lastPage(main.totalConsentRecords, main.pageSize));
  }
  let wanted = registerPage;
  if (wanted > 1 && wanted > lastPage(main.totalSuppressions, main.pageSize)) wanted = lastPage(main.totalSuppressions, main.pageSize);
  const register = wanted === main.page ? main : await read(wanted);
  return { ...main, suppressions: register.suppressions, totalSuppressions: register.totalSuppressions, suppressionPage: wanted };
}

export interface ContactOption {
  id: string;
  displayName: string;
  phone: string | null;
}

/** Matches the contact picker lists at once; a search narrows a larger book. */
export const CONTACT_PICKER_PAGE = 50;

/** Reads the contact options of a list answer ({data: [...]}). */
export function contactOptions(answer: unknown): ContactOption[] {
  const data = (answer as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return [];
  return data.map((row: { id: string; displayName: string; phone?: string | null }) => ({
    id: row.id,
    displayName: row.displayName,
    phone: row.phone ?? null,
  }));
}

/** A picker choice: the name and the phone, since a real book has many contacts of one name. */
export function optionLabel(contact: ContactOption): string {
  return contact.phone ? `${contact.displayName} · ${contact.phone}` : contact.displayName;
}

/**
 * A typed destination in the form contacts' phones are stored ("+" and the digits), or null
 * when it is not written as an international number: only then can it name one contact's phone.
 */
export function internationalDigits(destination: string): string | null {
  // The consent service's own reading: spaces, brackets and hyphens dropped, "+" and digits left.
  const compact = destination.trim().replace(/[\s()-]/g, '');
  const match = /^\+(\d{7,31})$/.exec(compact);
  return match ? `+${match[1]}` : null;
}

/**
 * The contacts of a search answer whose phone is exactly the destination. The answer must hold
 * every match of the search (its total no more than its rows), or an owner could be missing.
 */
export function destinationOwners(destination: string, answer: { data: ContactOption[]; total: number }): ContactOption[] | null {
  const wanted = internationalDigits(destination);
  if (!wanted || answer.total > answer.data.length) return null;
  return answer.data.filter((c) => c.phone === wanted);
}

export const POLICIES = ['exclude', 'warn', 'block'] as const;
export const POLICY_KEYS: Record<string, string> = {
  exclude: 'consent.policyExclude',
  warn: 'consent.policyWarn',
  block: 'consent.policyBlock',
};

/** The states the record form offers, in its order. */
export const STATES = ['opted_in', 'opted_out', 'unknown'] as const;
/** The sources the record form offers, in its order. */
export const SOURCES = ['customer_request', 'manual', 'import', 'contact_form'] as const;
/** The reasons the suppression form offers, in its order. */
export const REASONS = ['do_not_contact', 'opt_out', 'hard_failure'] as const;

export function stateLabel(state: string): { key: string; tone: Tone } {
  if (state === 'opted_in') return { key: 'consent.stateOptedIn', tone: 'success' };
  if (state === 'opted_out') return { key: 'consent.stateOptedOut', tone: 'danger' };
  return { key: 'consent.stateUnknown', tone: 'warning' };
}

const SOURCE_KEYS: Record<string, string> = {
  customer_request: 'consent.sourceCustomerRequest',
  import: 'consent.sourceImport',
  contact_form: 'consent.sourceContactForm',
  inbound_keyword: 'consent.sourceInboundKeyword',
  transport_failure: 'consent.sourceTransportFailure',
};

export function sourceKey(source: string): string {
  return SOURCE_KEYS[source] ?? 'consent.sourceManual';
}

export function reasonKey(reason: string): string {
  if (reason === 'opt_out') return 'consent.reasonOptOut';
  if (reason === 'hard_failure') return 'consent.reasonHardFailure';
  return 'consent.reasonDoNotContact';
}

export interface WorkingAccount {
  id: string;
  displayName: string;
}

/**
 * The account the forms record under: the account context's active account, else the
 * snapshot's account; none when the workspace has neither.
 */
export function workingAccount(snapshot: Pick<AppSnapshot, 'accountContext' | 'account' | 'accounts'>): WorkingAccount | null {
  const id = snapshot.accountContext?.activeAccountId || snapshot.account?.id || null;
  if (!id) return null;
  const listed = snapshot.accounts.find((account) => account.id === id);
  const name = listed?.displayName || (snapshot.account?.id === id ? snapshot.account.displayName : '') || id;
  return { id, displayName: name };
}

/** The record-command input: optional texts and the contact are left out when empty. */
export function consentInput(
  accountId: string,
  form: { contactId: string; destination: string; state: string; source: string; notes: string; provenance: string },
): Record<string, string> {
  const input: Record<string, string> = {
    accountId,
    destination: form.destination,
    state: form.state,
    source: form.source,
  };
  if (form.contactId) input.contactId = form.contactId;
  if (form.notes) input.notes = form.notes;
  if (form.provenance) input.provenance = form.provenance;
  return input;
}

export function suppressionInput(
  accountId: string,
  form: { contactId: string; destination: string; reason: string },
): Record<string, string> {
  const input: Record<string, string> = { accountId, destination: form.destination, reason: form.reason, source: 'manual' };
  if (form.contactId) input.contactId = form.contactId;
  return input;
}
