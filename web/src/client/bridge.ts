import { normalizeRejection } from './errors';

export interface ShellBridge {
  invoke(command: string, args: object): Promise<unknown>;
}

declare global {
  interface Window {
    __PARLIVO_BRIDGE__?: ShellBridge;
  }
}

/** True when the desktop shell (or the loopback bridge) injected its command bridge. */
export function hasShellBridge(): boolean {
  return typeof window !== 'undefined' && typeof window.__PARLIVO_BRIDGE__?.invoke === 'function';
}

/** Drops members whose value is undefined, as JSON transport would. */
function withoutUndefined(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

export async function invokeCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__PARLIVO_BRIDGE__;
  if (!bridge) throw normalizeRejection('command bridge is missing');
  try {
    const result = await bridge.invoke(command, withoutUndefined(args));
    return (result === undefined ? null : result) as T;
  } catch (reason) {
    throw normalizeRejection(reason);
  }
}

/** Product web site and the maker's support chat; the shell's URL allow-list names the same addresses. */
export const supportLinks = Object.freeze({
  whatsappSupport: 'https://wa.me/60123456789',
  userGuide: 'https://parlivo.tolvane.com/guide',
  feedback: 'https://parlivo.tolvane.com/contact',
});

/** Opens an address in the default browser; the shell's refusal reaches the caller as it is. */
export async function openExternalUrl(url: string): Promise<void> {
  if (hasShellBridge()) {
    await window.__PARLIVO_BRIDGE__!.invoke('plugin:opener|open_url', { url });
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
