// The preview client's occasion rules, their runs and coming occurrences. Dates are worked out
// in the browser's zone: close enough for the screens, not the core's schedule arithmetic.
import { contacts } from './crm';
import { fail, newId } from './errors';
import { sampleAccounts } from './sampleData';
import { fakeTemplates as templates } from './templates';

type Rec = Record<string, any>;
const DAY = 86_400_000;

const defaultSchedule = () => ({
  offsetDays: 0,
  sendTime: '09:00',
  timeZone: 'Asia/Kuala_Lumpur',
  missedRunPolicy: 'catch_up',
  catchUpHours: 24,
  feb29Policy: 'feb_28',
  startsOn: null as string | null,
  endsOn: null as string | null,
});

const rules: Rec[] = [];
const runs: Rec[] = [];
const skipped = new Set<string>();

function approvedTemplate(id: unknown, accountId: unknown): Rec | undefined {
  return templates.find(
    (item) =>
      item.id === id &&
      item.accountId === accountId &&
      item.reviewStatus === 'reviewed' &&
      item.archivedAt === null &&
      (!item.metaStatus || String(item.metaStatus).toUpperCase() === 'APPROVED'),
  );
}

function readInput(input: Rec): Rec {
  const name = String(input?.name ?? '').trim();
  if (!name || name.length > 120) fail('VALIDATION_ERROR', 'occasion name must be 1 to 120 characters');
  if (!['birthday', 'anniversary', 'custom_date'].includes(input.occasionType)) fail('VALIDATION_ERROR', 'invalid occasion type');
  if (!input.dateFieldKey) fail('VALIDATION_ERROR', 'occasion date field is required');
  if (!['draft', 'active', 'paused'].includes(input.status)) fail('VALIDATION_ERROR', 'invalid occasion status');
  if (!sampleAccounts.some((account) => account.id === input.accountId)) fail('NOT_FOUND');
  if (!approvedTemplate(input.defaultTemplateId, input.accountId)) fail('CONFLICT', 'approved Meta template is unavailable');
  const audience = input.audience ?? {};
  return {
    id: input.id ?? null,
    accountId: input.accountId,
    name,
    description: String(input.description ?? ''),
    occasionType: input.occasionType,
    dateFieldKey: input.dateFieldKey,
    defaultTemplateId: input.defaultTemplateId,
    matchPreferredLanguage: Boolean(input.matchPreferredLanguage),
    audience: {
      tagIds: audience.tagIds ?? [],
      excludedTagIds: audience.excludedTagIds ?? [],
      contactIds: audience.contactIds ?? [],
      consentStates: audience.consentStates ?? [],
    },
    schedule: { ...defaultSchedule(), ...(input.schedule ?? {}) },
    status: input.status,
  };
}

/** The contact's event date for the rule, as "YYYY-MM-DD", or null without one. */
function eventDateOf(rule: Rec, contact: Rec): string | null {
  if (rule.dateFieldKey === 'birthday') return contact.birthday ?? null;
  if (rule.dateFieldKey === 'created_at') return new Date(contact.createdAt).toISOString().slice(0, 10);
  const fieldId = String(rule.dateFieldKey).replace(/^custom:/, '');
  const value = contact.customFields?.find((field: Rec) => field.fieldDefinitionId === fieldId)?.value;
  return typeof value === 'string' ? value : null;
}

function occurrences(rule: Rec, days: number, ruleId: string | null): Rec[] {
  const template = templates.find((item) => item.id === rule.defaultTemplateId);
  const [hours, minutes] = String(rule.schedule.sendTime).split(':').map(Number);
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  const found: Rec[] = [];
  for (const contact of contacts.filter((item) => item.lifecycleState === 'active')) {
    const date = eventDateOf(rule, contact);
    if (!date) continue;
    const [, month, day] = date.split('-').map(Number);
    for (let offset = 0; offset < days; offset += 1) {
      const candidate = new Date(today.getTime() + offset * DAY);
      const event = new Date(candidate.getTime() - rule.schedule.offsetDays * DAY);
      if (event.getMonth() + 1 !== month || event.getDate() !== day) continue;
      const sendAt = new Date(candidate);
      sendAt.setHours(hours || 0, minutes || 0, 0, 0);
      const key = `${event.getFullYear()}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
      let reason: string | null = null;
      if (rule.audience.contactIds.length && !rule.audience.contactIds.includes(contact.id)) reason = 'not_selected';
      else if (rule.audience.consentStates.length && !rule.audience.consentStates.includes(contact.consentState)) reason = 'consent_not_matched';
      else if (ruleId && skipped.has(`${ruleId}|${contact.id}|${key}`)) reason = 'manually_skipped';
      else if (!contact.phone) reason = 'missing_phone';
      found.push({
        ruleId: ruleId ?? '',
        ruleName: rule.name,
        contactId: contact.id,
        contactName: contact.displayName,
        phone: contact.phone ?? '',
        eventDate: date,
        sendAt: sendAt.getTime(),
        templateName: template?.name ?? '',
        templateLanguage: template?.language ?? '',
        occurrenceKey: key,
        status: reason ? 'excluded' : 'eligible',
        exclusionReason: reason,
      });
    }
  }
  return found.sort((a, b) => a.sendAt - b.sendAt);
}

function dto(rule: Rec): Rec {
  const template = templates.find((item) => item.id === rule.defaultTemplateId);
  const nextRunAt = rule.status === 'active' && !rule.archivedAt ? (occurrences(rule, 366, rule.id)[0]?.sendAt ?? null) : null;
  return {
    id: rule.id,
    accountId: rule.accountId,
    accountName: sampleAccounts.find((account) => account.id === rule.accountId)?.displayName ?? '',
    name: rule.name,
    description: rule.description,
    occasionType: rule.occasionType,
    dateFieldKey: rule.dateFieldKey,
    defaultTemplateId: rule.defaultTemplateId,
    templateName: template?.name ?? '',
    templateLanguage: template?.language ?? '',
    matchPreferredLanguage: rule.matchPreferredLanguage,
    audience: { ...rule.audience },
    schedule: { ...defaultSchedule(), ...rule.schedule },
    status: rule.status,
    nextRunAt,
    lastRunAt: null,
    createdAt: rule.createdAt,
    updatedAt: rule.updatedAt,
    archivedAt: rule.archivedAt,
  };
}

function findRule(id: unknown): Rec {
  const found = rules.find((item) => item.id === id);
  if (!found) fail('NOT_FOUND');
  return found;
}

function checkPage(query: Rec) {
  if (!(query?.page >= 1) || !(query?.pageSize >= 1 && query.pageSize <= 50)) fail('VALIDATION_ERROR', 'invalid occasion page bounds');
}

function store(input: Rec): Rec {
  const read = readInput(input);
  const existing = read.id ? findRule(read.id) : null;
  const now = Date.now();
  const rule = { ...read, id: existing?.id ?? newId('occ'), createdAt: existing?.createdAt ?? now, updatedAt: now, archivedAt: null };
  if (existing) Object.assign(existing, rule);
  else rules.unshift(rule);
  return dto(rule);
}

export const occasionsFake = {
  list: (query: Rec) => {
    checkPage(query);
    // "all" is no filter, as the page's selects offer it.
    const status = query.status && query.status !== 'all' ? query.status : null;
    const type = query.occasionType && query.occasionType !== 'all' ? query.occasionType : null;
    const search = String(query.search ?? '').toLowerCase();
    const rows = rules
      .filter((rule) => !query.accountId || rule.accountId === query.accountId)
      .filter((rule) => query.includeArchived || !rule.archivedAt)
      .filter((rule) => !status || rule.status === status)
      .filter((rule) => !type || rule.occasionType === type)
      .filter((rule) => !search || `${rule.name} ${rule.description}`.toLowerCase().includes(search))
      .sort((a, b) => b.updatedAt - a.updatedAt)
      .map(dto);
    const live = rules.filter((rule) => !rule.archivedAt).map(dto);
    const active = live.filter((rule) => rule.status === 'active');
    return {
      data: rows.slice((query.page - 1) * query.pageSize, query.page * query.pageSize),
      total: rows.length,
      page: query.page,
      pageSize: query.pageSize,
      summary: {
        active: active.length,
        upcoming30Days: active.filter((rule) => rule.nextRunAt !== null && rule.nextRunAt - Date.now() <= 30 * DAY).length,
        attention: live.filter((rule) => !approvedTemplate(rule.defaultTemplateId, rule.accountId)).length,
      },
    };
  },
  get: (input: Rec) => {
    const rule = findRule(input?.id);
    const { id, accountId, name, description, occasionType, dateFieldKey, defaultTemplateId, matchPreferredLanguage } = rule;
    const { audience, schedule, status } = dto(rule);
    return { id, accountId, name, description, occasionType, dateFieldKey, defaultTemplateId, matchPreferredLanguage, audience, schedule, status };
  },
  save: (input: Rec) => store(input),
  preview: (input: Rec) => {
    const days = input?.days;
    if (!(days >= 1 && days <= 366)) fail('VALIDATION_ERROR');
    const rule = readInput({ ...input.draft, status: 'draft' });
    const found = occurrences(rule, days, input.draft?.id ?? null);
    const eligible = found.filter((item) => item.status === 'eligible').length;
    return {
      eligible,
      excluded: found.length - eligible,
      missingDate: 0,
      missingPhone: found.filter((item) => item.exclusionReason === 'missing_phone').length,
      occurrences: found,
      canActivate: eligible > 0,
      blockReasons: eligible > 0 ? [] : ['no_eligible_contacts'],
      nonexistentSendDates: [] as string[],
    };
  },
  control: (input: Rec) => {
    const rule = findRule(input?.id);
    switch (input.action) {
      case 'pause':
        rule.status = 'paused';
        break;
      case 'resume':
      case 'activate':
        readInput({ ...rule, status: 'active' });
        rule.status = 'active';
        break;
      case 'archive':
        rule.archivedAt = Date.now();
        rule.status = 'paused';
        break;
      case 'clone':
        return store({ ...rule, id: null, name: `${rule.name} copy`.slice(0, 120), status: 'draft' });
      case 'delete':
        if (input.confirmed !== true) fail('VALIDATION_ERROR', 'unsupported occasion action');
        rules.splice(rules.indexOf(rule), 1);
        return null;
      default:
        fail('VALIDATION_ERROR', 'unsupported occasion action');
    }
    rule.updatedAt = Date.now();
    return dto(rule);
  },
  upcoming: (query: Rec) => {
    checkPage(query);
    if (![7, 30, 90].includes(query.days)) fail('VALIDATION_ERROR', 'upcoming range must be 7, 30, or 90 days');
    const rows = rules
      .filter((rule) => rule.status === 'active' && !rule.archivedAt)
      .filter((rule) => !query.accountId || rule.accountId === query.accountId)
      .flatMap((rule) => occurrences(rule, query.days, rule.id))
      .filter((item) => item.status === 'eligible')
      .sort((a, b) => a.sendAt - b.sendAt);
    return {
      data: rows.slice((query.page - 1) * query.pageSize, query.page * query.pageSize),
      total: rows.length,
      page: query.page,
      pageSize: query.pageSize,
    };
  },
  runs: (query: Rec) => {
    checkPage(query);
    const rows = runs.filter((run) => (!query.ruleId || run.ruleId === query.ruleId));
    return { data: rows.slice(0, query.pageSize), total: rows.length, page: query.page, pageSize: query.pageSize };
  },
  skip: (input: Rec) => {
    findRule(input?.ruleId);
    if (!contacts.some((contact) => contact.id === input.contactId)) fail('NOT_FOUND');
    skipped.add(`${input.ruleId}|${input.contactId}|${input.occurrenceKey}`);
    return null;
  },
  test: (input: Rec) => {
    if (input?.confirmed !== true) fail('VALIDATION_ERROR', 'test send confirmation is required');
    readInput(input.draft ?? {});
    if (!contacts.some((contact) => contact.id === input.contactId)) fail('NOT_FOUND');
    return newId('cmp');
  },
};
