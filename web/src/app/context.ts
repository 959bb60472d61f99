import { createContext, useContext } from 'react';
import type { AppSnapshot, Preferences, SaveAccountContextInput } from '../client/types';
import type { RouteId } from './routes';

/** `leaving`: the page has already settled what it holds (kept it, or the user chose to drop it). */
export interface RouteOptions {
  leaving?: boolean;
}

export interface AppContextValue {
  snapshot: AppSnapshot;
  route: RouteId;
  /** Opens a page; choosing the open page again shows it afresh (a report or an editor gives way to its list). */
  setRoute: (route: RouteId, options?: RouteOptions) => void;
  /** Times the route was chosen: the page is shown afresh for each. */
  visit: number;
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
