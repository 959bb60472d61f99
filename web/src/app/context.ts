import { createContext, useContext } from 'react';
import type { AppSnapshot, Preferences, SaveAccountContextInput } from '../client/types';
import type { RouteId } from './routes';

export interface AppContextValue {
  snapshot: AppSnapshot;
  route: RouteId;
  setRoute: (route: RouteId) => void;
  savePreferences: (preferences: Preferences) => Promise<void>;
  saveAccountContext: (input: SaveAccountContextInput) => Promise<void>;
  refresh: () => Promise<void>;
  lockApp: () => Promise<void>;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp must be used inside AppProvider');
  return value;
}
