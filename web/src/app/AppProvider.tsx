import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { AppClient } from '../client/appClient';
import { toAppClientError, type AppClientError } from '../client/errors';
import type { AppSnapshot, Preferences, SaveAccountContextInput, SecurityStatusDto } from '../client/types';
import { I18nProvider } from '../i18n/I18nProvider';
import { singleFlight } from '../shared/singleFlight';
import { AppContext, type AppContextValue, type RouteOptions } from './context';
import { LeaveDialog } from './LeaveDialog';
import { currentLeaveGuard, dropLeaveGuard } from './leaveGuard';
import { LockScreen } from './LockScreen';
import type { RouteId } from './routes';
import { FatalPanel, StartupScreen } from './StartupScreens';
import { ThemeApplier } from './theme';
import { useAutomaticUpdateCheck } from './useAutomaticUpdateCheck';
import { useSecurityWatch } from './useSecurityWatch';

export function AppProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<SecurityStatusDto | null>(null);
  const [snapshot, setSnapshot] = useState<AppSnapshot | null>(null);
  const [route, setRouteState] = useState<RouteId>('dashboard');
  const [visit, setVisit] = useState(0);
  // The page to open once the user has answered what leaving the current one would drop.
  const [pendingLeave, setPendingLeave] = useState<{ route: RouteId; reasonKey: string } | null>(null);

  const setRoute = useCallback((next: RouteId, options?: RouteOptions) => {
    const guard = currentLeaveGuard();
    if (guard && !options?.leaving) {
      setPendingLeave({ route: next, reasonKey: guard.reasonKey });
      return;
    }
    dropLeaveGuard();
    setRouteState(next);
    setVisit((n) => n + 1);
  }, []);
  const [startupError, setStartupError] = useState<AppClientError | null>(null);
  // Start-up, unlock and the security watch may ask at once; they share one bootstrap call.
  const [bootstrapOnce] = useState(() => singleFlight(() => AppClient.bootstrap()));

  const bootstrapStep = useCallback(async () => {
    try {
      setSnapshot(await bootstrapOnce());
    } catch (error) {
      setStartupError(toAppClientError(error));
    }
  }, [bootstrapOnce]);

  const startupSteps = useCallback(async () => {
    try {
      const next = await AppClient.getSecurityStatus();
      setStatus(next);
      if (next.isLocked) {
        setSnapshot(null);
        return;
      }
      await bootstrapStep();
    } catch (error) {
      setStartupError(toAppClientError(error));
    }
  }, [bootstrapStep]);

  const startup = useCallback(async () => {
    setStartupError(null);
    await startupSteps();
  }, [startupSteps]);

  useEffect(() => {
    // Started from a promise callback: every state change of the start-up comes from an answer.
    void Promise.resolve().then(startupSteps);
  }, [startupSteps]);

  const unlock = useCallback(
    async (pin: string) => {
      const next = await AppClient.unlockApp(pin);
      setStatus(next);
      await bootstrapStep();
    },
    [bootstrapStep],
  );

  const refresh = startup;

  const savePreferences = useCallback(async (preferences: Preferences) => {
    const saved = await AppClient.savePreferences(preferences);
    setSnapshot((current) => (current ? { ...current, preferences: saved } : current));
  }, []);

  const saveAccountContext = useCallback(async (input: SaveAccountContextInput) => {
    await AppClient.saveAccountContext(input);
    setSnapshot(await AppClient.bootstrap());
  }, []);

  const lockApp = useCallback(async () => {
    const next = await AppClient.lockApp();
    setStatus(next);
    if (next.isLocked) setSnapshot(null);
  }, []);

  const clearSnapshot = useCallback(() => setSnapshot(null), []);
  useSecurityWatch({ status, snapshot, setStatus, clearSnapshot, refresh });
  useAutomaticUpdateCheck(snapshot);

  const value = useMemo<AppContextValue | null>(
    () =>
      snapshot
        ? { snapshot, route, setRoute, visit, savePreferences, saveAccountContext, refresh, lockApp }
        : null,
    [snapshot, route, setRoute, visit, savePreferences, saveAccountContext, refresh, lockApp],
  );

  if (startupError) return <FatalPanel error={startupError} onRetry={() => void startup()} />;
  if (!status) return <StartupScreen />;
  if (status.isLocked) {
    return (
      <I18nProvider locale={status.locale} dateFormat="system">
        <ThemeApplier theme="system" />
        <LockScreen status={status} onUnlock={unlock} />
      </I18nProvider>
    );
  }
  if (!snapshot || !value) {
    return (
      <I18nProvider locale={status.locale} dateFormat="system">
        <ThemeApplier theme="system" />
        <StartupScreen />
      </I18nProvider>
    );
  }
  return (
    <AppContext.Provider value={value}>
      <I18nProvider locale={snapshot.preferences.locale} dateFormat={snapshot.preferences.dateFormat}>
        <ThemeApplier theme={snapshot.preferences.theme} />
        {children}
        {pendingLeave ? (
          <LeaveDialog
            reasonKey={pendingLeave.reasonKey}
            onStay={() => setPendingLeave(null)}
            onLeave={() => {
              setPendingLeave(null);
              setRoute(pendingLeave.route, { leaving: true });
            }}
          />
        ) : null}
      </I18nProvider>
    </AppContext.Provider>
  );
}
