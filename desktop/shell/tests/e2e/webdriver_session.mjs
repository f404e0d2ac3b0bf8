// What every end-to-end runner needs: waiting for a condition, and a
// WebKitWebDriver session on a program that it starts with --automation.
import { spawn } from 'node:child_process';
import net from 'node:net';
import webdriver from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

const { WebDriver, Capabilities } = webdriver;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const log = (line) => console.log(`[e2e] ${line}`);

export async function waitFor(what, check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts WebKitWebDriver on a free loopback port and a session on `binary`;
// `env` reaches the program. `requested` is when the session was asked for.
export async function openDriver(binary, env = {}) {
  const port = await freePort();
  const server = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const url = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => {
    try {
      return (await fetch(`${url}/status`)).ok;
    } catch {
      return false;
    }
  });
  const requested = Date.now();
  const caps = new Capabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
  const driver = WebDriver.createSession(new http.Executor(new http.HttpClient(url)), caps);
  await driver.getSession();
  return {
    driver,
    requested,
    async close() {
      await driver.quit().catch(() => {});
      server.kill();
    },
  };
}
