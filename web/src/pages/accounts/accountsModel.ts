import type { Tone } from '../../shared/StatusPill';

export interface AccountCapabilities {
  supportsText: boolean;
  supportsImages: boolean;
  supportsVideo: boolean;
  supportsDocuments: boolean;
  supportsVoice: boolean;
}

export interface AccountRecord {
  id: string;
  displayName: string;
  identityDisplay: string | null;
  connectionState: string;
  transportType: string;
  lastConnectedAt: number | null;
  lastErrorCode: string | null;
  metaCloud: { wabaId: string; phoneNumberId: string; graphApiVersion: string } | null;
  capabilities: AccountCapabilities;
}

export interface HealthEntry {
  accountId: string;
  level: string;
  localHeuristicScore: number;
  reasons: string[];
  metrics: {
    failureRatePercent: number | null;
    replies: number;
    optOuts: number;
    unknownConsent: number;
    queuePending: number;
    queueRunning: number;
    queuePaused: number;
  };
}

export interface DiagnosticsView {
  account: { id: string };
  adapter: { status: string; detailCode: string | null };
  recentEvents: { state: string; errorCode: string | null; occurredAt: number }[];
}

const stateTexts: Record<string, [string, Tone]> = {
  not_configured: ['accounts.stateNotConfigured', 'neutral'],
  connecting: ['accounts.stateConnecting', 'warning'],
  awaiting_authentication: ['accounts.stateAwaitingAuthentication', 'warning'],
  connected: ['accounts.stateConnected', 'success'],
  disconnected: ['accounts.stateDisconnected', 'neutral'],
  reconnecting: ['accounts.stateReconnecting', 'warning'],
  expired: ['accounts.stateExpired', 'danger'],
  error: ['accounts.stateError', 'danger'],
};

/** The text key and pill tone of a connection state. */
export function connectionState(state: string): { key: string; tone: Tone } {
  const known = stateTexts[state];
  return known ? { key: known[0], tone: known[1] } : { key: 'accounts.stateError', tone: 'neutral' };
}

export function transportKey(type: string): string {
  if (type === 'meta_cloud') return 'accounts.transportMetaCloud';
  if (type === 'fixture') return 'accounts.transportFixture';
  return 'accounts.transportNotSelected';
}

export type PrimaryAction = 'disconnect' | 'connect' | 'reconnect';

/** "Disconnect" for a connected account, "Connect" for a new one, "Reconnect / recover" otherwise. */
export function primaryAction(state: string): PrimaryAction {
  if (state === 'connected') return 'disconnect';
  if (state === 'not_configured') return 'connect';
  return 'reconnect';
}

export function healthLevel(level: string): { key: string; tone: Tone } {
  if (level === 'healthy') return { key: 'accounts.healthHealthy', tone: 'success' };
  if (level === 'blocked') return { key: 'accounts.healthBlocked', tone: 'danger' };
  return { key: 'accounts.healthAttention', tone: 'warning' };
}

const reasonKeys: Record<string, string> = {
  authentication_expired: 'accounts.reasonAuthenticationExpired',
  failure_rate_warning: 'accounts.reasonFailureRateWarning',
  failure_rate_triggered: 'accounts.reasonFailureRateTriggered',
  unknown_consent: 'accounts.reasonUnknownConsent',
  queue_paused: 'accounts.reasonQueuePaused',
};

export function reasonKey(reason: string): string {
  return reasonKeys[reason] ?? 'accounts.healthAttention';
}

export function adapterStatusKey(status: string): string {
  if (status === 'healthy') return 'accounts.healthHealthy';
  if (status === 'ready') return 'accounts.adapterReady';
  return 'accounts.stateNotConfigured';
}

/** Jobs waiting or running count together as "Queued". */
export function queued(entry: HealthEntry): number {
  return entry.metrics.queuePending + entry.metrics.queueRunning;
}

export const capabilityKeys: [keyof AccountCapabilities, string][] = [
  ['supportsText', 'accounts.capabilityText'],
  ['supportsImages', 'accounts.capabilityImages'],
  ['supportsVideo', 'accounts.capabilityVideo'],
  ['supportsDocuments', 'accounts.capabilityDocuments'],
  ['supportsVoice', 'accounts.capabilityVoice'],
];

/** The submit button waits for every box (the token box only has to be non-empty). */
export function canSubmit(form: { displayName: string; wabaId: string; phoneNumberId: string }, hasToken: boolean, busy: boolean) {
  return !busy && form.displayName.trim() !== '' && form.wabaId !== '' && form.phoneNumberId !== '' && hasToken;
}
