// The preview's contact import: paste staging, a small part of the core's
// normalisation (phone with its country code, required name), classification,
// a start that imports at once, duplicate pairs and merge over the sample contacts.
import { fail, newId, paged, requireConfirmed } from './errors';

type Rec = Record<string, any>;

interface Session {
  dto: any;
  headers: string[];
  rows: Rec[];
}

const aliases: Record<string, string[]> = {
  first_name: ['first name', 'firstname', 'given name'],
  last_name: ['last name', 'lastname', 'surname', 'family name'],
  display_name: ['name', 'full name', 'display name'],
  phone: ['phone', 'mobile', 'telephone', 'whatsapp'],
  email: ['email', 'email address'],
  company: ['company', 'organization', 'organisation'],
};

function splitLine(line: string, delimiter: string): string[] {
  return line.split(delimiter);
}

// The answers are checked against the declared result schemas by the contract test.
type Answer = any;

export function makeImportPreview(contacts: Rec[], addJob: (job: Rec) => void): Record<string, (input: Rec) => Answer> {
  const sessions: Session[] = [];
  const find = (id: string) => sessions.find((s) => s.dto.id === id) ?? fail('NOT_FOUND');

  const stagePaste = (input: Rec) => {
    const content = String(input?.content ?? '');
    if (content.length === 0) fail('IMPORT_ERROR');
    const lines = content.split(/\r?\n/).filter((l) => l.length > 0);
    const first = lines[0] ?? '';
    const delimiter = (first.match(/\t/g)?.length ?? 0) > (first.match(/,/g)?.length ?? 0) ? '\t' : ',';
    const headers = splitLine(first, delimiter).map((h, i) => h.trim() || `Column ${i + 1}`);
    const rows = lines.slice(1).map((line, i) => {
      const cells = splitLine(line, delimiter);
      const raw: Rec = {};
      headers.forEach((h, k) => (raw[h] = cells[k] ?? ''));
      return { id: newId('row'), rowNumber: i + 1, raw, normalized: null, status: 'staged', errorCode: null, duplicateOfRowNumber: null, existingContactId: null, importedContactId: null, resolution: 'skip' };
    });
    if (rows.length === 0) fail('IMPORT_ERROR');
    const suggestedMapping: Rec = {};
    for (const [field, words] of Object.entries(aliases)) {
      const header = headers.find((h) => words.includes(h.trim().toLowerCase()));
      if (header) suggestedMapping[field] = header;
    }
    const dto = { id: newId('import'), sourceType: 'paste', originalFilename: input?.label ?? null, status: 'staged', totalRows: rows.length, processedRows: 0, validRows: 0, invalidRows: 0, duplicateRows: 0, existingRows: 0, importedRows: 0, skippedRows: 0, failedRows: 0, countryCallingCode: null, jobId: null, createdAt: Date.now(), completedAt: null };
    sessions.unshift({ dto, headers, rows });
    return { session: { ...dto }, headers, suggestedMapping, sampleRows: rows.slice(0, 10).map((r) => r.raw) };
  };

  const preview = (query: Rec) => {
    const session = find(query?.sessionId);
    const status = query?.status && query.status !== 'all' ? query.status : null;
    const rows = session.rows.filter((r) => !status || r.status === status);
    const page = paged(rows, query?.page ?? 1, query?.pageSize ?? 50);
    return { session: { ...session.dto }, rows: page.data, page: page.page, pageSize: page.pageSize, total: page.total };
  };

  const prepare = (input: Rec) => {
    const session = find(input?.sessionId);
    const mapping: Rec = input?.mapping ?? {};
    if (!mapping.phone) fail('VALIDATION_ERROR');
    const seen = new Map<string, number>();
    const counts = { validRows: 0, invalidRows: 0, duplicateRows: 0, existingRows: 0 };
    for (const row of session.rows) {
      const cell = (key: string) => String(mapping[key] ? row.raw[mapping[key]] ?? '' : '').trim();
      const phone = cell('phone').replace(/[\s().-]/g, '');
      const displayName = cell('display_name') || `${cell('first_name')} ${cell('last_name')}`.trim() || phone || 'Imported contact';
      row.normalized = {
        firstName: cell('first_name'), lastName: cell('last_name'), displayName, displayNameCustom: false, phone, normalizedPhone: phone,
        countryCallingCode: null, email: cell('email') || null, company: cell('company') || null, jobTitle: null, tags: [], note: null,
        address: null, postcode: null, countryName: null, countryCode: null, birthday: null, languageName: null, languageCode: null,
        currencyCode: 'MYR', taxNumber: null, leadSource: null, consentState: 'unknown', contactType: null, telegramUsername: null,
        telegramUserId: null, paymentTermsDays: null, isIncomplete: !phone, lifecycleState: 'active',
        requiredError: phone ? null : 'PHONE_REQUIRED', customFields: {},
      };
      row.errorCode = null;
      row.duplicateOfRowNumber = null;
      row.existingContactId = null;
      if (!phone) Object.assign(row, { status: 'invalid', errorCode: 'PHONE_REQUIRED', resolution: 'skip' });
      else if (!/^\+[1-9]\d{7,14}$/.test(phone)) Object.assign(row, { status: 'invalid', errorCode: 'INVALID_PHONE', resolution: 'skip', normalized: null });
      else if (seen.has(phone)) Object.assign(row, { status: 'duplicate', errorCode: 'DUPLICATE_IN_FILE', duplicateOfRowNumber: seen.get(phone), resolution: 'skip' });
      else {
        seen.set(phone, row.rowNumber);
        const existing = contacts.find((c) => c.phone === phone && c.lifecycle !== 'deleted');
        if (existing) Object.assign(row, { status: 'existing', existingContactId: existing.id, resolution: input.existingPolicy });
        else Object.assign(row, { status: 'valid', resolution: 'create' });
      }
      const key = `${row.status}Rows` as keyof typeof counts;
      counts[key] += 1;
    }
    Object.assign(session.dto, counts, { status: 'ready', processedRows: session.rows.length });
    return preview({ sessionId: session.dto.id, page: 1, pageSize: 50 });
  };

  const start = (input: Rec) => {
    requireConfirmed(input);
    const session = find(input?.sessionId);
    if (session.dto.status !== 'ready') fail('CONFLICT');
    if (input.includeMissingRequired)
      for (const r of session.rows) if (r.status === 'invalid' && r.errorCode === 'PHONE_REQUIRED') r.resolution = 'create';
    const selected = session.rows.filter((r) => r.resolution === 'create' || r.resolution === 'update');
    if (selected.length === 0) fail('CONFLICT');
    const jobId = newId('job');
    // The preview has no worker: the rows are written at once.
    for (const row of selected) {
      let contact = contacts.find((c) => c.id === row.existingContactId);
      if (!contact) {
        contact = { id: newId('ct'), lifecycle: 'active' };
        contacts.push(contact);
      }
      Object.assign(contact, { displayName: row.normalized.displayName, phone: row.normalized.normalizedPhone || null, email: row.normalized.email });
      Object.assign(row, { status: 'imported', importedContactId: contact.id, errorCode: null });
    }
    const now = Date.now();
    addJob({ id: jobId, jobType: 'contact_import', status: 'completed', progressCurrent: selected.length, progressTotal: selected.length, completedAt: now, updatedAt: now });
    Object.assign(session.dto, { status: 'completed', jobId, importedRows: selected.length, skippedRows: session.rows.filter((r) => r.resolution === 'skip').length, completedAt: now });
    return { sessionId: session.dto.id, jobId, queuedRows: selected.length };
  };

  const pairs = () => {
    const live = contacts.filter((c) => c.lifecycle !== 'deleted' && !c.mergedInto);
    const out: Rec[] = [];
    for (let i = 0; i < live.length; i += 1)
      for (let k = i + 1; k < live.length; k += 1) {
        const [a, b] = [live[i], live[k]].sort((x, y) => (x.id < y.id ? -1 : 1));
        const samePhone = a.phone && a.phone === b.phone;
        const sameEmail = a.email && a.email.trim().toLowerCase() === (b.email ?? '').trim().toLowerCase();
        if (!samePhone && !sameEmail) continue;
        const summary = (c: Rec) => ({ id: c.id, displayName: c.displayName, phone: c.phone ?? null, email: c.email ?? null, company: c.company ?? null, tags: [] });
        out.push({ identityType: samePhone ? 'phone' : 'email', identityDisplay: samePhone ? a.phone : a.email.trim().toLowerCase(), first: summary(a), second: summary(b) });
      }
    return out;
  };

  return {
    stagePaste,
    prepare,
    preview,
    start,
    setResolution: (input: Rec) => {
      const session = find(input?.sessionId);
      const row = session.rows.find((r) => r.id === input?.rowId);
      if (input?.resolution !== 'update' && input?.resolution !== 'skip') fail('VALIDATION_ERROR');
      if (!row || row.status !== 'existing' || session.dto.status !== 'ready') fail('CONFLICT');
      row.resolution = input.resolution;
      return { ...row };
    },
    listSessions: () => sessions.slice(0, 50).map((s) => ({ ...s.dto })),
    duplicates: (query: Rec) => paged(pairs(), query?.page ?? 1, query?.pageSize ?? 25),
    merge: (input: Rec) => {
      requireConfirmed(input);
      if (input.targetContactId === input.sourceContactId) fail('VALIDATION_ERROR');
      const target = contacts.find((c) => c.id === input.targetContactId && !c.mergedInto && c.lifecycle !== 'deleted');
      const source = contacts.find((c) => c.id === input.sourceContactId && !c.mergedInto && c.lifecycle !== 'deleted');
      if (!target || !source) fail('CONFLICT');
      Object.assign(source, { mergedInto: target.id, lifecycle: 'deleted' });
      return { targetContactId: target.id, sourceContactId: source.id, movedRecords: 0 };
    },
  };
}
