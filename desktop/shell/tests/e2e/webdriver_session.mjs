// What every end-to-end runner needs: waiting for a condition, a
// WebKitWebDriver session on a program that it starts with --automation,
// the page's commands, and a drag of files from another window.
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
import webdriver from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

const { WebDriver, Capabilities } = webdriver;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const log = (line) => console.log(`[e2e] ${line}`);

// xdotool with its arguments; its output, trimmed.
export const xdo = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

// The first visible window named exactly `name`, once it shows. A window
// that goes away while xdotool walks the tree makes it fail with BadWindow,
// so the search is polled.
export async function findWindow(name, timeoutMs = 20000) {
  return waitFor(`the window ${name}`, () => {
    try {
      return xdo('search', '--onlyvisible', '--name', `^${name}$`).split('\n')[0];
    } catch {
      return false;
    }
  }, timeoutMs);
}

// A wait's limit only ends a case that has failed; it is no speed to meet.
// With the whole suite running at once (ctest -j16 on 8 cores) a start or a
// job takes several times as long as alone, so every limit is tripled.
const PATIENCE = 3;

export async function waitFor(what, check, timeoutMs = 10000) {
  const end = Date.now() + PATIENCE * timeoutMs;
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

// Calls a command from the page; resolves {ok, value} or {ok: false, error}.
export function call(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     velloran.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    name, args);
}

// Starts the program with `start()` while another instance of it is leaving,
// and logs when the launch shows its window and when it ends. `ended`
// resolves with its exit; `becomesTheInstance(title)` waits for its window
// and checks that it keeps running.
export function launchDuringExit(start) {
  const child = start();
  const at = Date.now();
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => {
    log(`the launch during the exit ended after ${Date.now() - at} ms: ${JSON.stringify({ code, signal })}`);
    resolve({ code, signal });
  }));
  async function becomesTheInstance(title) {
    await findWindow(title);
    log(`the launch during the exit showed its window after ${Date.now() - at} ms`);
    await sleep(500);
    if (child.exitCode !== null) throw new Error('the launch during the exit did not stay the running instance');
  }
  return { child, ended, becomesTheInstance };
}

// Drags `files` with the pointer from the drag-source program's window
// (at 1200,100) onto the window below it, slowly enough for the drag to be
// seen, and drops them. Resolves with the drag source, for the caller to end.
export async function dragFiles(dragSource, files) {
  const source = spawn(dragSource, ['1200', '100', ...files], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => source.stdout.once('data', resolve));
  const xdo = (...args) => execFileSync('xdotool', args.map(String));
  xdo('mousemove', '--sync', 1300, 200);
  xdo('mousedown', 1);
  for (let step = 1; step <= 20; step++) {
    xdo('mousemove', 1300 - step * 45, 200 + step * 5);
    await sleep(30);
  }
  await sleep(300);
  xdo('mouseup', 1);
  return source;
}
