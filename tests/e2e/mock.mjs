// Starts the mock core (ui/dev/mock-core.mjs) on a free port for the renderer tests.
import { createServer } from 'node:net';
import { join } from 'node:path';
import { repoRoot, startProcess } from './browser.mjs';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function startMockCore(extraArgs = []) {
  const port = await freePort();
  const proc = startProcess(process.execPath, [join(repoRoot, 'ui/dev/mock-core.mjs'), '--port', String(port), ...extraArgs], {
    ready: /UI at (http\S+)/,
  });
  await proc.ready;
  const origin = `http://127.0.0.1:${port}`;
  const post = async (path, body = {}) => {
    const res = await fetch(origin + path, { method: 'POST', body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`${path}: ${res.status}`);
  };
  return {
    origin,
    post,
    async received() {
      const res = await fetch(`${origin}/mock/received`);
      return res.json();
    },
    stop: () => proc.stop(),
  };
}
