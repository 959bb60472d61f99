// Starts parlivo-web on a fresh data directory and reads its address.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

// The WhatsApp account the fake Graph API knows (the accounts flow adds it).
export const graphAccount = {
  token: 'EAAG-e2e-token-5f1c9a2b7d',
  wabaId: '102030405',
  phoneNumberId: '506070809',
  verifiedName: 'Acme Store',
  displayNumber: '+60 12-345 6789',
};

/** The fake Graph API built beside parlivo-web (tests/fake_graph_server): its base address. */
async function startGraph(binary) {
  const path = join(dirname(binary), 'tests', 'fake_graph_server');
  if (!existsSync(path)) return null;
  const a = graphAccount;
  const child = spawn(path, ['--token', a.token, '--waba', a.wabaId, '--phone', a.phoneNumberId, '--name', a.verifiedName,
    '--display', a.displayNumber], { stdio: ['pipe', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error('the fake Graph API printed no address in 10 s')), 10_000);
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      const newline = buffer.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        resolve(buffer.slice(0, newline).trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`the fake Graph API exited with ${code}`)));
  });
  return { base, stop: () => child.stdin.end() };
}

/** The API key the fake AI providers accept (the AI drafting flow saves it). */
export const aiKey = 'sk-e2e-fake-provider-key-0123456789';

/** The fake AI providers built beside parlivo-web (tests/fake_ai_server): their base address. */
async function startAi(binary) {
  const path = join(dirname(binary), 'tests', 'fake_ai_server');
  if (!existsSync(path)) return null;
  const child = spawn(path, ['--key', aiKey], { stdio: ['pipe', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error('the fake AI providers printed no address in 10 s')), 10_000);
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      const newline = buffer.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        resolve(buffer.slice(0, newline).trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`the fake AI providers exited with ${code}`)));
  });
  return { base, stop: () => child.stdin.end() };
}

export async function startServer(binary, extraArgs = []) {
  const home = mkdtempSync(join(tmpdir(), 'parlivo-e2e-'));
  const graph = await startGraph(binary);
  const ai = await startAi(binary);
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    ...(graph ? { PARLIVO_GRAPH_BASE_URL: graph.base } : {}),
    ...(ai
      ? { PARLIVO_AI_BASE_URL_OPENAI: ai.base, PARLIVO_AI_BASE_URL_ANTHROPIC: ai.base, PARLIVO_AI_BASE_URL_GEMINI: ai.base }
      : {}),
  };
  const child = spawn(binary, ['--memory-secrets', '--port', '0', ...extraArgs], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const url = await new Promise((resolve, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error(`parlivo-web printed no address in 20 s; stderr: ${stderr}`)), 20_000);
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      const newline = buffer.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        resolve(buffer.slice(0, newline).trim());
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`parlivo-web exited with ${code}; stderr: ${stderr}`));
    });
  });
  if (!/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/.test(url)) throw new Error(`unexpected address line: ${url}`);
  return {
    url,
    home,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((resolve) => {
          const timer = setTimeout(() => {
            child.kill('SIGKILL');
            resolve();
          }, 10_000);
          child.on('exit', () => {
            clearTimeout(timer);
            resolve();
          });
        });
      }
      graph?.stop();
      ai?.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Runs SQL on a server's database beside the running app (seeding rows the commands make one at a time). */
export function sql(server, statement) {
  const db = join(server.home, 'data', 'com.tolvane.parlivo', 'parlivo.db');
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
}
