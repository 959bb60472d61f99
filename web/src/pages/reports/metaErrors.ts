// Meta's error codes as a campaign report explains them: a title, an advice line and the code.

export const META_ERROR_DOCS_URL = 'https://developers.facebook.com/docs/whatsapp/cloud-api/support/error-codes';

type Entry = readonly [title: string, advice: string];

const table: Readonly<Record<string, Entry>> = {
  '100': ['invalidParameter', 'fixPayload'],
  '190': ['token', 'reconnect'],
  '4': ['rateLimit', 'waitRetry'],
  '80007': ['rateLimit', 'waitRetry'],
  '130429': ['throughput', 'waitRetry'],
  '131008': ['missingParameter', 'fixTemplateMapping'],
  '131009': ['invalidParameter', 'fixTemplateMapping'],
  '131021': ['sameNumber', 'chooseOtherRecipient'],
  '131026': ['undeliverable', 'verifyRecipient'],
  '131030': ['recipientNotAllowed', 'addTestRecipient'],
  '131047': ['serviceWindow', 'useTemplate'],
  '131048': ['spamRate', 'pauseQuality'],
  '131049': ['ecosystem', 'doNotRetryNow'],
  '131050': ['marketingOptOut', 'stopMarketing'],
  '131051': ['unsupportedType', 'fixPayload'],
  '131056': ['pairRate', 'waitRetry'],
  '132000': ['parameterCount', 'fixTemplateMapping'],
  '132001': ['templateMissing', 'syncTemplate'],
  '132005': ['textTooLong', 'shortenValues'],
  '132007': ['templateFormat', 'fixTemplate'],
  '132012': ['parameterFormat', 'fixTemplateMapping'],
  '132015': ['templatePaused', 'checkTemplateQuality'],
  '132016': ['templateDisabled', 'replaceTemplate'],
  '132018': ['buttonParameter', 'matchButtons'],
  '133010': ['phoneNotRegistered', 'registerPhone'],
  '133016': ['registrationLimit', 'waitRetry'],
};

/** Application failure codes that stand for a Meta code. */
const applicationCodes: Readonly<Record<string, string>> = {
  AUTHENTICATION_REQUIRED: '190',
  META_MESSAGE_UNDELIVERABLE: '131026',
  META_RECIPIENT_NOT_ALLOWED: '131030',
  META_SERVICE_WINDOW_CLOSED: '131047',
  RATE_LIMITED: '130429',
};

/**
 * The code a recorded error names: the digits after "code=" (at the start or after a "|"),
 * else the first "|"-part, read through the application codes.
 */
export function metaErrorCode(raw: string): string {
  const explicit = /(?:^|\|)\s*code=(\d+)/.exec(raw);
  if (explicit) return explicit[1];
  const head = raw.split('|')[0].trim();
  return applicationCodes[head] ?? head;
}

export interface MetaErrorExplanation {
  code: string;
  titleKey: string;
  adviceKey: string;
}

export function explainMetaError(raw: string): MetaErrorExplanation {
  const code = metaErrorCode(raw);
  const [title, advice] = table[code] ?? ['unknown', 'reviewDetails'];
  return { code, titleKey: `campaigns.metaError.${title}`, adviceKey: `campaigns.metaError.${advice}` };
}

/**
 * Codes of recipients this device left out when their message was due (the destination was
 * suppressed, the contact opted out, or its consent was unknown). They share the recipient's error
 * field with Meta's codes, but Meta never saw these messages.
 */
export const LOCAL_EXCLUSION_CODES = ['suppressed', 'opted_out', 'unknown_consent'] as const;

export function isLocalExclusion(raw: string): boolean {
  return (LOCAL_EXCLUSION_CODES as readonly string[]).includes(raw.trim());
}

export function explainLocalExclusion(raw: string): { titleKey: string; adviceKey: string } {
  const code = raw.trim();
  return { titleKey: `campaigns.localExclusion.${code}`, adviceKey: `campaigns.localExclusion.${code}Help` };
}
