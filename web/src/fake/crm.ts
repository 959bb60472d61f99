// The preview client's contact book: contacts, custom fields, lead sources, tags, notes and
// the timeline, as full records of the shapes the core answers with.
import type { ResultOf } from '../client/contract/schemas';
import { fail, newId, paged, requireConfirmed } from './errors';

type Rec = Record<string, any>;
type Contact = ResultOf<'getContact'>;
type FieldDefinition = ResultOf<'saveContactCustomField'>;
type LeadSource = ResultOf<'saveLeadSource'>;
type Tag = ResultOf<'saveTag'>;
type Note = ResultOf<'createNote'>;

const now = Date.now();

const sources: LeadSource[] = [
  { id: 'source-import', name: 'Contact import', sourceKey: 'import', isBuiltin: true, isArchived: false },
  { id: 'source-manual', name: 'Manual entry', sourceKey: 'manual', isBuiltin: true, isArchived: false },
];
const fields: FieldDefinition[] = [];
const tags: Tag[] = [
  { id: 'tag-vip', name: 'VIP', category: 'Loyalty', color: '#087b2b', usageCount: 1, createdAt: now - 86_400_000 },
  { id: 'tag-kl', name: 'Kuala Lumpur', category: null, color: '#1459a6', usageCount: 0, createdAt: now - 3_600_000 },
];
const memberships: Array<{ tagId: string; contactId: string }> = [{ tagId: 'tag-vip', contactId: 'ct-1' }];
const notes: Note[] = [];

const text = (value: unknown): string | null => {
  const trimmed = typeof value === 'string' ? value.trim() : '';
  return trimmed === '' ? null : trimmed;
};

function sourceName(id: string | null): string | null {
  return sources.find((s) => s.id === id)?.name ?? null;
}

function customValues(input: unknown): Contact['customFields'] {
  if (!Array.isArray(input)) return [];
  return input.flatMap((entry: Rec) => {
    const field = fields.find((f) => f.id === entry?.fieldDefinitionId && f.isActive);
    if (!field || entry.value === null || entry.value === '' || entry.value === undefined) return [];
    return [{ fieldDefinitionId: field.id, fieldKey: field.fieldKey, label: field.label, fieldType: field.fieldType, value: entry.value }];
  });
}

function callingCode(phone: string | null): string | null {
  if (!phone) return null;
  return phone.startsWith('+60') ? '60' : phone.startsWith('+86') ? '86' : phone.startsWith('+65') ? '65' : null;
}

function normalizedPhone(value: unknown): string | null {
  const raw = text(value);
  if (!raw) return null;
  const cleaned = raw.replace(/[\s().-]/g, '');
  if (!/^\+\d{8,15}$/.test(cleaned)) {
    fail('VALIDATION_ERROR', 'phone must include a country calling code and contain 8 to 15 international digits');
  }
  return cleaned;
}

/** Builds the stored record from a create or update input, as the core's checks would. */
function fromInput(input: Rec, previous: Contact | null): Contact {
  const firstName = String(input.firstName ?? '').trim();
  const lastName = String(input.lastName ?? '').trim();
  if (!firstName) fail('VALIDATION_ERROR', 'first name is required');
  const phone = normalizedPhone(input.phone);
  const email = text(input.email)?.toLowerCase() ?? null;
  const clash = contacts.find(
    (c) => c.id !== previous?.id && c.lifecycleState !== 'deleted' && ((phone && c.phone === phone) || (email && c.email === email)),
  );
  if (clash && input.allowDuplicate !== true) fail('CONFLICT', 'another contact already uses this phone or email');
  const sourceId = text(input.sourceId) ?? 'source-manual';
  if (!sources.some((s) => s.id === sourceId && !s.isArchived)) fail('VALIDATION_ERROR', 'lead source is unavailable');
  const at = Date.now();
  const displayName = text(input.displayName) ?? `${firstName} ${lastName}`.trim();
  return {
    id: previous?.id ?? newId('ct'),
    firstName,
    lastName,
    displayName,
    displayNameCustom: input.displayNameCustom === true,
    company: text(input.company),
    jobTitle: text(input.jobTitle),
    email,
    address: text(input.address),
    postalCode: text(input.postalCode),
    countryName: text(input.countryName),
    countryCode: text(input.countryCode),
    phone,
    countryCallingCode: callingCode(phone),
    preferredLanguage: text(input.preferredLanguage),
    languageCode: text(input.languageCode),
    birthday: text(input.birthday),
    customerType: text(input.customerType),
    lifetimeValueMinor: Number(input.lifetimeValueMinor ?? 0),
    currencyCode: text(input.currencyCode) ?? 'MYR',
    taxNumber: text(input.taxNumber),
    notes: text(input.notes),
    isIncomplete: !phone,
    telegramUsername: previous?.telegramUsername ?? null,
    telegramUserId: previous?.telegramUserId ?? null,
    paymentTermsDays: previous?.paymentTermsDays ?? null,
    consentState: text(input.consentState) ?? previous?.consentState ?? 'unknown',
    lastContactedAt: previous?.lastContactedAt ?? null,
    tags: previous?.tags ?? [],
    sourceId,
    sourceName: sourceName(sourceId),
    assignedProfileId: null,
    assignedProfileName: null,
    lifecycleState: previous?.lifecycleState ?? 'active',
    customFields: customValues(input.customFields),
    createdAt: previous?.createdAt ?? at,
    updatedAt: at,
  };
}

const seed = (id: string, firstName: string, lastName: string, phone: string | null, email: string | null, company: string | null): Contact => ({
  ...fromInput({ firstName, lastName, phone, email, company, sourceId: 'source-manual' }, null),
  id,
});

export const contacts: Contact[] = [];
contacts.push(seed('ct-1', 'Nur Aisyah', 'binti Rahman', '+60123456789', 'aisyah@example.my', 'Seri Florist'));
contacts.push(seed('ct-2', 'Tan', 'Wei Ming', '+60162223344', null, 'Kedai Tan'));
contacts.push(seed('ct-3', 'Priya', 'Nair', '+60197778899', 'priya@example.my', null));
contacts[0].tags = ['VIP'];
// Birthdays a few days ahead, so occasion previews and upcoming lists have something to show.
const birthdaySoon = (days: number) => new Date(now + days * 86_400_000).toISOString().replace(/^\d{4}/, '1990').slice(0, 10);
contacts[0].birthday = birthdaySoon(3);
contacts[2].birthday = birthdaySoon(12);
// One opted-in contact, so a campaign preview has a recipient to send to.
contacts[0].consentState = 'opted_in';

function findIn<T extends { id: string }>(list: T[], id: unknown): T {
  const found = list.find((item) => item.id === id);
  if (!found) fail('NOT_FOUND');
  return found;
}

function tagNames(contactId: string): string[] {
  return memberships.filter((m) => m.contactId === contactId).map((m) => findIn(tags, m.tagId).name);
}

function setLifecycle(contactId: unknown, state: Contact['lifecycleState']): Contact {
  const contact = findIn(contacts, contactId);
  contact.lifecycleState = state;
  contact.updatedAt = Date.now();
  return { ...contact };
}

function matches(contact: Contact, query: Rec): boolean {
  const lifecycle = query?.lifecycleState ?? 'active';
  if (lifecycle !== 'all' && contact.lifecycleState !== lifecycle) return false;
  const without = query?.withoutTagId;
  if (without && memberships.some((m) => m.tagId === without && m.contactId === contact.id)) return false;
  const tagIds: unknown[] = Array.isArray(query?.tagIds) ? query.tagIds : [];
  if (tagIds.length && !memberships.some((m) => m.contactId === contact.id && tagIds.includes(m.tagId))) return false;
  // A set of consent states stands in for the single state, as in the core.
  const states: unknown[] = Array.isArray(query?.consentStates) && query.consentStates.length ? query.consentStates : query?.consentState ? [query.consentState] : [];
  if (states.length && !states.includes(contact.consentState ?? 'unknown')) return false;
  const search = String(query?.search ?? '').trim().toLowerCase();
  if (!search) return true;
  return [contact.displayName, contact.company, contact.email, contact.phone].some((v) => (v ?? '').toLowerCase().includes(search));
}

const fileResult = (name: string) => ({ fileName: name, rows: 0, cancelled: true });

export const crmFake = {
  listContacts: (query: Rec) =>
    paged(contacts.filter((c) => matches(c, query)).map((c) => ({ ...c })), query?.page ?? 1, query?.pageSize ?? 25),
  createContact: (input: Rec) => {
    const record = fromInput(input, null);
    contacts.push(record);
    return { ...record };
  },
  getContact: (contactId: string) => ({ ...findIn(contacts, contactId) }),
  updateContact: (input: Rec) => {
    const previous = findIn(contacts, input.id);
    Object.assign(previous, fromInput(input, previous));
    return { ...previous };
  },
  archiveContact: (input: Rec) => (requireConfirmed(input), setLifecycle(input.contactId, 'archived')),
  restoreContact: (input: Rec) => setLifecycle(input.contactId, 'active'),
  trashContact: (input: Rec) => (requireConfirmed(input), setLifecycle(input.contactId, 'deleted')),
  permanentlyDeleteContact: (input: Rec) => {
    requireConfirmed(input);
    contacts.splice(contacts.indexOf(findIn(contacts, input.contactId)), 1);
    return null;
  },
  bulkContactAction: (input: Rec) => {
    requireConfirmed(input);
    const ids: unknown[] = Array.isArray(input.contactIds) ? input.contactIds : [];
    if (ids.length < 1 || ids.length > 500) fail('VALIDATION_ERROR', 'select between 1 and 500 contacts');
    const state = { archive: 'archived', restore: 'active', trash: 'deleted' }[String(input.action)] as Contact['lifecycleState'] | undefined;
    for (const id of ids) {
      if (input.action === 'delete') contacts.splice(contacts.indexOf(findIn(contacts, id)), 1);
      else if (state) setLifecycle(id, state);
    }
    return { affected: ids.length };
  },
  /** The preview has no save dialog: an export ends as a cancelled one does. */
  exportContacts: (input: Rec) => fileResult(`parlivo-contacts.${input?.format === 'txt' ? 'txt' : 'csv'}`),
  downloadContactImportTemplate: (format: string) => fileResult(`parlivo-contact-import-template.${format === 'txt' ? 'txt' : 'csv'}`),

  listContactCustomFields: (includeInactive: boolean) =>
    fields.filter((f) => includeInactive || f.isActive).map((f) => ({ ...f, options: [...f.options] })),
  saveContactCustomField: (input: Rec) => {
    if (!String(input.label ?? '').trim()) fail('VALIDATION_ERROR', 'variable label is required');
    if (!/^[a-z][a-z0-9_]{0,39}$/.test(String(input.fieldKey ?? ''))) {
      fail('VALIDATION_ERROR', 'variable key must start with a letter and use lower-case letters, digits or _');
    }
    if (fields.some((f) => f.id !== input.id && f.fieldKey === input.fieldKey)) fail('CONFLICT', 'a variable with this key already exists');
    const existing = input.id ? findIn(fields, input.id) : null;
    const record: FieldDefinition = {
      id: existing?.id ?? newId('fld'),
      fieldKey: String(input.fieldKey),
      label: String(input.label).trim(),
      fieldType: String(input.fieldType ?? 'text'),
      options: Array.isArray(input.options) ? input.options.map(String) : [],
      sortOrder: Number(input.sortOrder ?? 0),
      isActive: existing?.isActive ?? true,
    };
    if (existing) Object.assign(existing, record);
    else fields.push(record);
    return { ...record };
  },
  deactivateContactCustomField: (input: Rec) => {
    requireConfirmed(input);
    findIn(fields, input.contactId).isActive = false;
    return null;
  },
  restoreContactCustomField: (input: Rec) => {
    findIn(fields, input.contactId).isActive = true;
    return null;
  },
  permanentlyDeleteContactCustomField: (input: Rec) => {
    requireConfirmed(input);
    fields.splice(fields.indexOf(findIn(fields, input.contactId)), 1);
    return null;
  },
  listLeadSources: (includeArchived: boolean) => sources.filter((s) => includeArchived || !s.isArchived).map((s) => ({ ...s })),
  saveLeadSource: (input: Rec) => {
    const name = String(input.name ?? '').trim();
    if (!name || name.length > 80) fail('VALIDATION_ERROR', 'lead source name must be 1 to 80 characters');
    const record: LeadSource = { id: newId('src'), name, sourceKey: null, isBuiltin: false, isArchived: false };
    sources.push(record);
    return { ...record };
  },
  archiveLeadSource: (input: Rec) => {
    requireConfirmed(input);
    const source = findIn(sources, input.id);
    if (source.isBuiltin) fail('CONFLICT', 'built-in lead sources cannot be archived');
    source.isArchived = true;
    return null;
  },

  listTags: (query: Rec) => {
    const search = String(query?.search ?? '').trim().toLowerCase();
    const shown = tags.filter((tag) => !search || tag.name.toLowerCase().includes(search));
    return paged(shown.map((tag) => ({ ...tag })), query?.page ?? 1, query?.pageSize ?? 25);
  },
  saveTag: (input: Rec) => {
    const name = String(input.name ?? '').trim();
    if (!name) fail('VALIDATION_ERROR', 'tag name is required');
    if (!/^#[0-9a-fA-F]{6}$/.test(String(input.color ?? ''))) fail('VALIDATION_ERROR', 'tag colour must be #RRGGBB');
    if (tags.some((tag) => tag.id !== input.id && tag.name.toLowerCase() === name.toLowerCase())) {
      fail('CONFLICT', 'a tag with this name already exists');
    }
    const existing = input.id ? findIn(tags, input.id) : null;
    const record: Tag = {
      id: existing?.id ?? newId('tag'),
      name,
      color: String(input.color).toLowerCase(),
      category: text(input.category),
      usageCount: existing?.usageCount ?? 0,
      createdAt: existing?.createdAt ?? Date.now(),
    };
    if (existing) Object.assign(existing, record);
    else tags.push(record);
    return { ...record };
  },
  deleteTag: (input: Rec) => {
    requireConfirmed(input);
    tags.splice(tags.indexOf(findIn(tags, input.id)), 1);
    for (let i = memberships.length - 1; i >= 0; i -= 1) if (memberships[i].tagId === input.id) memberships.splice(i, 1);
    return null;
  },
  changeTagMembership: (input: Rec) => {
    requireConfirmed(input);
    const ids: unknown[] = Array.isArray(input.contactIds) ? input.contactIds : [];
    if (ids.length < 1 || ids.length > 500) fail('VALIDATION_ERROR', 'select between 1 and 500 contacts');
    const tag = findIn(tags, input.collectionId);
    let affected = 0;
    for (const id of ids) {
      const contact = findIn(contacts, id);
      const at = memberships.findIndex((m) => m.tagId === tag.id && m.contactId === contact.id);
      if (input.action === 'add' && at < 0) {
        memberships.push({ tagId: tag.id, contactId: contact.id });
        affected += 1;
      } else if (input.action === 'remove' && at >= 0) {
        memberships.splice(at, 1);
        affected += 1;
      }
      contact.tags = tagNames(contact.id);
    }
    tag.usageCount = memberships.filter((m) => m.tagId === tag.id).length;
    return { affected };
  },
  addMatchingContactsToTag: (input: Rec) => {
    requireConfirmed(input);
    const tag = findIn(tags, input.collectionId);
    let affected = 0;
    for (const contact of contacts.filter((c) => matches(c, { search: input.search, lifecycleState: 'active', withoutTagId: tag.id }))) {
      memberships.push({ tagId: tag.id, contactId: contact.id });
      contact.tags = tagNames(contact.id);
      affected += 1;
    }
    tag.usageCount = memberships.filter((m) => m.tagId === tag.id).length;
    return { affected };
  },
  listTagContacts: (query: Rec) => {
    const members = memberships
      .filter((m) => m.tagId === query?.collectionId)
      .map((m) => findIn(contacts, m.contactId))
      .filter((c) => matches(c, { search: query?.search, lifecycleState: c.lifecycleState }))
      .map((c) => ({ id: c.id, displayName: c.displayName, company: c.company, phone: c.phone, consentState: c.consentState }));
    return paged(members, query?.page ?? 1, query?.pageSize ?? 50);
  },

  createNote: (input: Rec) => {
    if (!String(input.body ?? '').trim()) fail('VALIDATION_ERROR', 'note body is required');
    const at = Date.now();
    const note: Note = {
      id: newId('note'),
      entityType: String(input.entityType),
      entityId: String(input.entityId),
      noteType: input.noteType ?? 'general',
      body: String(input.body).trim(),
      isPinned: input.isPinned === true,
      createdAt: at,
      updatedAt: at,
      deletedAt: null,
    };
    notes.push(note);
    return { ...note };
  },
  updateNote: (input: Rec) => {
    const note = findIn(notes, input.id);
    if (!String(input.body ?? '').trim()) fail('VALIDATION_ERROR', 'note body is required');
    Object.assign(note, { noteType: input.noteType ?? note.noteType, body: String(input.body).trim(), updatedAt: Date.now() });
    return { ...note };
  },
  setNotePinned: (input: Rec) => {
    const note = findIn(notes, input.id);
    Object.assign(note, { isPinned: input.isPinned === true, updatedAt: Date.now() });
    return { ...note };
  },
  deleteNote: (input: Rec) => {
    requireConfirmed(input);
    const note = findIn(notes, input.id);
    Object.assign(note, { isPinned: false, deletedAt: Date.now(), updatedAt: Date.now() });
    return { ...note };
  },
  restoreNote: (input: Rec) => {
    const note = findIn(notes, input.id);
    Object.assign(note, { deletedAt: null, updatedAt: Date.now() });
    return { ...note };
  },
  listTimeline: (query: Rec) => {
    const data = notes
      .filter((n) => n.entityType === query?.entityType && n.entityId === query?.entityId && n.deletedAt === null)
      .sort((a, b) => Number(b.isPinned) - Number(a.isPinned) || b.updatedAt - a.updatedAt)
      .map((note) => ({
        id: `note:${note.id}`,
        eventType: `note.${note.noteType}`,
        group: 'note',
        summary: note.body,
        occurredAt: note.updatedAt,
        note: { ...note },
      }));
    return { data, hasMore: false, nextBeforeOccurredAt: null, nextBeforeId: null };
  },
};
