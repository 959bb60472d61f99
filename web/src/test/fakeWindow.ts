// A minimal window for tests of pure modules that read the shell bridge.
type Call = { command: string; args: unknown };

export function installBridge(answer: (command: string, args: unknown) => unknown = () => null) {
  const calls: Call[] = [];
  const win = globalThis as unknown as { window: Record<string, unknown> };
  win.window = {
    __PARLIVO_BRIDGE__: {
      invoke: async (command: string, args: unknown) => {
        // The bridge carries JSON: undefined members disappear.
        const wire = JSON.parse(JSON.stringify(args));
        calls.push({ command, args: wire });
        return answer(command, wire);
      },
    },
    open: () => null,
  };
  return calls;
}

export function removeBridge(): { opened: unknown[][] } {
  const opened: unknown[][] = [];
  const win = globalThis as unknown as { window: Record<string, unknown> };
  win.window = { open: (...args: unknown[]) => opened.push(args) };
  return { opened };
}
