import { describe, expect, it } from 'vitest';
import { canSubmit, connectionState, healthLevel, primaryAction, queued, reasonKey, transportKey, type HealthEntry } from './accountsModel';

describe('accounts page model', () => {
  it.each([
    ['connected', 'disconnect'],
    ['not_configured', 'connect'],
    ['expired', 'reconnect'],
    ['error', 'reconnect'],
    ['disconnected', 'reconnect'],
    ['awaiting_authentication', 'reconnect'],
  ])('state %s offers %s', (state, action) => {
    expect(primaryAction(state)).toBe(action);
  });

  it('names every state, an unknown one as needing attention in a neutral tone', () => {
    expect(connectionState('expired')).toEqual({ key: 'accounts.stateExpired', tone: 'danger' });
    expect(connectionState('awaiting_authentication').key).toBe('accounts.stateAwaitingAuthentication');
    expect(connectionState('something')).toEqual({ key: 'accounts.stateError', tone: 'neutral' });
  });

  it('shows "warn" and other levels as attention, and counts pending plus running as queued', () => {
    expect(healthLevel('warn')).toEqual({ key: 'accounts.healthAttention', tone: 'warning' });
    expect(healthLevel('blocked').tone).toBe('danger');
    const entry: HealthEntry = {
      accountId: 'a', level: 'healthy', localHeuristicScore: 100, reasons: [],
      metrics: { failureRatePercent: 0, replies: 0, optOuts: 0, unknownConsent: 0, queuePending: 3, queueRunning: 2, queuePaused: 1 },
    };
    expect(queued(entry)).toBe(5);
    expect(reasonKey('new_reason')).toBe('accounts.healthAttention');
    expect(transportKey('unconfigured')).toBe('accounts.transportNotSelected');
  });

  it('keeps the submit button off until every box is filled', () => {
    const form = { displayName: ' ', wabaId: '1', phoneNumberId: '2' };
    expect(canSubmit(form, true, false)).toBe(false);
    expect(canSubmit({ ...form, displayName: 'A' }, true, false)).toBe(true);
    expect(canSubmit({ ...form, displayName: 'A' }, false, false)).toBe(false);
    expect(canSubmit({ ...form, displayName: 'A' }, true, true)).toBe(false);
  });
});
