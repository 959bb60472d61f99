// Starts parlivo-web on a fresh data directory for the result check and installs a command
// bridge that talks to it over loopback, as the page's injected bridge does.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export interface RunningServer {
  origin: string;
  token: string;
  stop: () => Promise<void>;
}

/** The binary to check: PARLIVO_WEB_BIN, else the default build directory's, else none. */
export function serverBinary(): string | null {
  const given = process.env.PARLIVO_WEB_BIN;
  if (given) return given;
  const built = resolve(__dirname, '../../../../build/parlivo-web');
  return existsSync(built) ? built : null;
}

export async function startServer(binary: string): Promise<RunningServer> {
  const home = mkdtempSync(join(tmpdir(), 'parlivo-contract-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    // Nothing listens there: an update check fails at once instead of reaching the internet.
    PARLIVO_UPDATE_URL: 'http://127.0.0.1:9/update.json',
  };
  const child: ChildProcess = spawn(binary, ['--memory-secrets', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr?.on('data', (chunk) => {
    stderr += String(chunk);
  });
  const line = await new Promise<string>((done, fail) => {
    let buffer = '';
    const timer = setTimeout(() => fail(new Error(`parlivo-web printed no address in 20 s: ${stderr}`)), 20_000);
    child.stdout?.on('data', (chunk) => {
      buffer += String(chunk);
      const newline = buffer.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        done(buffer.slice(0, newline).trim());
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`parlivo-web exited with ${code}: ${stderr}`));
    });
  });
  const url = new URL(line);
  // Messaging accounts cannot be created through commands in every build yet; consent and
  // suppression records need one, so the fresh workspace gets one active account directly.
  execFileSync('sqlite3', [
    '-cmd',
    '.timeout 5000',
    join(home, 'data', 'com.tolvane.parlivo', 'parlivo.db'),
    "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, updated_at) " +
      "VALUES ('contract-account', 'local', 'Contract line', 'meta_cloud', 'connected', 1, 1); " +
      "INSERT INTO workspace_account_context(workspace_id, active_account_id, inbox_scope, updated_at) " +
      "VALUES ('local', 'contract-account', 'active', 2) ON CONFLICT(workspace_id) DO UPDATE SET active_account_id = 'contract-account';",
  ]);
  return {
    origin: url.origin,
    token: url.searchParams.get('token') ?? '',
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((done) => child.on('exit', done));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** A bridge with the page bridge's contract: results resolve, error objects and texts reject. */
export function loopbackBridge(server: RunningServer) {
  return {
    async invoke(command: string, args: object): Promise<unknown> {
      const response = await fetch(`${server.origin}/invoke/${command}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      if (response.status === 200) return JSON.parse(text);
      if (response.status === 422) throw JSON.parse(text);
      throw text;
    },
  };
}
