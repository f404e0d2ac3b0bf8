// Loopback stand-ins for the outside servers the program talks to: the
// model download server and the vendor API server. Both listen on
// 127.0.0.1 on a port the system picks.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

function listen(server) {
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        base: `http://127.0.0.1:${port}`,
        close: () => new Promise((done) => { server.closeAllConnections?.(); server.close(done); }),
      });
    });
  });
}

// Serves the files of `folder` below /models, honouring Range requests.
// `chunkDelayMs` slows the body down to 4 KiB per delay, so that a test can
// act while a download runs; a request for a file named in `stall` is
// accepted and never answered.
export async function modelServer({ folder, chunkDelayMs = 0, stall = [] }) {
  const requests = [];
  const server = http.createServer(async (req, res) => {
    requests.push({ url: req.url, range: req.headers.range ?? null });
    const name = decodeURIComponent(req.url.replace(/^\/models\//, ''));
    if (stall.includes(path.basename(name))) return;
    const file = path.join(folder, path.basename(name));
    if (!req.url.startsWith('/models/') || !fs.existsSync(file)) {
      res.writeHead(404).end('not found');
      return;
    }
    const data = fs.readFileSync(file);
    let start = 0;
    const range = /^bytes=(\d+)-$/.exec(req.headers.range ?? '');
    if (range) start = Number(range[1]);
    if (start > data.length) {
      res.writeHead(416).end();
      return;
    }
    res.writeHead(range ? 206 : 200, { 'content-length': data.length - start });
    for (let at = start; at < data.length; at += 4096) {
      if (res.destroyed) return;
      res.write(data.subarray(at, Math.min(at + 4096, data.length)));
      if (chunkDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, chunkDelayMs));
    }
    res.end();
  });
  return { ...(await listen(server)), requests };
}

// The base address of a loopback port that nobody listens on: every
// connection to it is refused.
export async function refusingBase() {
  const { base, close } = await listen(http.createServer());
  await close();
  return base;
}

// Answers the update check with `manifest` and accepts telemetry.
export async function vendorServer({ manifest }) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    req.resume();
    if (req.method === 'GET' && req.url.startsWith('/api/updates/translate')) {
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest));
    } else if (req.method === 'POST' && req.url.startsWith('/api/')) {
      res.writeHead(200, { 'content-type': 'application/json' }).end('{}');
    } else {
      res.writeHead(404).end();
    }
  });
  return { ...(await listen(server)), requests };
}
