// The template records as the templates page reads and sends them, and the page's typed view of
// the client methods it calls.
import { AppClient } from '../../client/appClient';
import type { ArgRecord } from '../../client/types';
import type { MetaTemplateConfig } from '../../shared/meta-template-model';

export interface ReusableAttachment {
  id: string;
  fileName: string;
  mimeType: string;
  byteSize: number;
  kind: string;
  createdAt: number;
}

export interface ReplyTemplate {
  id: string;
  kind: string;
  name: string;
  shortcut: string | null;
  category: string;
  body: string;
  variables: string[];
  missingValueBehavior: string;
  attachment: ReusableAttachment | null;
  isActive: boolean;
  reviewStatus: string;
  language: string;
  metaTemplateConfig: unknown;
  accountId: string | null;
  metaTemplateId: string | null;
  metaStatus: string | null;
  metaSyncedAt: number | null;
  metaSource: string;
  createdAt: number;
  updatedAt: number;
  archivedAt: number | null;
}

/** The attachment library answers with its newest attachments, at most this many, and no count of the rest. */
export const ATTACHMENT_LIBRARY_BOUND = 100;

export interface ReplyTemplatePage {
  data: ReplyTemplate[];
  total: number;
  page: number;
  pageSize: number;
  categories: string[];
}

export interface MetaTemplateSyncResult {
  imported: number;
  updated: number;
  unavailable: number;
  total: number;
  syncedAt: number;
}

export interface GeneratedAiTemplate {
  name: string;
  category: string;
  body: string;
  language: string;
  warnings: string[];
  provider: string;
  model: string;
  metaTemplateConfig?: unknown;
}

export interface CustomFieldDefinition {
  id: string;
  fieldKey: string;
  label: string;
  fieldType: string;
  isActive: boolean;
}

/** What the editor edits and sends (the save record of a message template). */
export interface TemplateForm {
  id?: string;
  accountId?: string;
  kind: 'template';
  name: string;
  category: string;
  body: string;
  missingValueBehavior: string;
  attachmentId?: string;
  isActive: boolean;
  reviewStatus: string;
  language: string;
  metaTemplateConfig: MetaTemplateConfig;
}

// The client's answers for these commands are checked against their schemas in the contract
// table; the page reads them through the record types above.
const as = <T>(answer: Promise<unknown>) => answer as Promise<T>;

export const templateApi = {
  list: (query: ArgRecord) => as<ReplyTemplatePage>(AppClient.listReplyTemplates(query)),
  save: (input: ArgRecord) => as<ReplyTemplate>(AppClient.saveReplyTemplate(input)),
  sync: (accountId: string) => as<MetaTemplateSyncResult>(AppClient.syncMetaTemplates(accountId)),
  submit: (input: ArgRecord) => as<ReplyTemplate>(AppClient.submitMetaTemplate(input)),
  updateMapping: (input: ArgRecord) => as<ReplyTemplate>(AppClient.updateTemplateMapping(input)),
  archive: (id: string) => as<ReplyTemplate>(AppClient.archiveReplyTemplate(id, 'template', true)),
  remove: (id: string) => as<null>(AppClient.deleteReplyTemplate(id, 'template', true)),
  attachments: () => as<ReusableAttachment[]>(AppClient.listReusableAttachments()),
  importAttachment: () => as<ReusableAttachment | null>(AppClient.importReusableAttachment()),
  customFields: () => as<CustomFieldDefinition[]>(AppClient.listContactCustomFields(false)),
  generate: (input: { description: string; language: string; category: string }) =>
    as<GeneratedAiTemplate>(AppClient.generateAiTemplate(input)),
};
