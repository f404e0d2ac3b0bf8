// End-to-end cases on the desktop program's real window: WebKitWebDriver
// starts velloran-desktop with --automation and the selenium client calls
// its commands through the page, as the frontend does. Cases that need the
// single-instance guard or the exit status start the program themselves.
// Usage (through run.sh): node e2e.mjs CASE
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { call, findWindow, launchDuringExit, log, openDriver, sleep, waitFor, xdo } from './webdriver_session.mjs';

const app = process.env.DESKTOP_APP;
const otherWindowProgram = process.env.OTHER_WINDOW_PROGRAM;
const testModels = process.env.TEST_MODELS_DIR;
const tmp = process.env.DESKTOP_TEST_TMP;
const configDir = path.join(process.env.XDG_CONFIG_HOME, 'com.ardentic.translate');
const kPage = 'app://localhost/index.html';
const kEvents = ['engine:status', 'job:start', 'job:progress', 'job:result', 'quick:result'];


// The Good model installed: a generated test model under its catalogue name.
function installModel() {
  fs.mkdirSync(path.join(configDir, 'models'), { recursive: true });
  fs.symlinkSync(path.join(testModels, 'successor.gguf'), path.join(configDir, 'models', 'Hy-MT2-1.8B-Q4_K_M.gguf'));
}

async function openSession() {
  const session = await openDriver(app);
  const { driver } = session;
  // Any page of the program: the bridge is there once the document is loaded.
  await waitFor('the page', async () => driver.executeScript(
    'return document.readyState === "complete" && typeof velloran === "object"'));
  // Record the back end's events from here on.
  await driver.executeScript(`window.seen = [];
    for (const name of arguments[0]) velloran.listen(name, (event) => window.seen.push({ ...event, text: JSON.stringify(event.payload) }));`, kEvents);
  return session;
}

// The reply's JSON text as the page got it, to see the order of its keys
// (WebDriver's own transport does not keep it).
function callText(driver, name, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     velloran.invoke(arguments[0], arguments[1]).then((value) => done(JSON.stringify(value)), (error) => done('error: ' + error));`,
    name, args);
}

const seen = (driver, name) => driver.executeScript('return window.seen.filter((e) => e.event === arguments[0])', name);

const launch = (env = {}) => spawn(app, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'inherit', 'inherit'] });
const exited = (child) => new Promise((resolve) => {
  if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
  else child.once('exit', (code, signal) => resolve({ code, signal }));
});

const cases = {
  // The window, its page and the commands the frontend calls at start-up
  // and for its main tasks.
  async session() {
    installModel();
    const doc = path.join(tmp, 'Letter.TXT');
    fs.writeFileSync(doc, 'Dear friend,\n\nThe weather is fine today.\n');
    const session = await openSession();
    const { driver } = session;
    assert.equal(await driver.getCurrentUrl(), kPage);
    assert.equal(await driver.getTitle(), 'Ardentic Translate');
    assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [980, 700]);
    const csp = await driver.executeAsyncScript(`const done = arguments[0];
      fetch('/index.html').then((r) => done(r.headers.get('content-security-policy')), (e) => done(String(e)));`);
    assert.equal(csp, "default-src 'self'; style-src 'self' 'unsafe-inline'");

    const languages = await call(driver, 'languages', {});
    assert.equal(languages.value.length, 38);
    assert.deepEqual(languages.value[0], ['ar', 'Arabic']);
    const modelText = await callText(driver, 'model_info', {});
    const models = JSON.parse(modelText);
    assert.deepEqual(Object.keys(models), ['models', 'selected', 'hardware']);
    assert.deepEqual(models.models.map((m) => [m.id, m.installed]), [['good', true], ['better', false], ['best', false]]);
    assert.deepEqual(Object.keys(models.models[0]), ['id', 'label', 'name', 'sizeMb', 'installed', 'tier']);
    assert.deepEqual(Object.keys(models.models[0].tier), ['level', 'note', 'gpuLayers']);
    assert.deepEqual(await call(driver, 'get_status', {}), { ok: true, value: { state: 'idle', message: null, model: null } });
    assert.deepEqual(await call(driver, 'Get_status', {}), { ok: false, error: 'Command Get_status not found' });
    assert.deepEqual(await call(driver, 'translate_files', { paths: [doc] }),
      { ok: false, error: 'command translate_files missing required key to' });

    const record = { gpu: null, executionProvider: 'cpu', model: 'good', targetLang: 'de', analytics: false, checkUpdates: true };
    assert.deepEqual(await call(driver, 'set_settings', { settings: record }), { ok: true, value: null });
    assert.equal(await callText(driver, 'get_settings', {}), JSON.stringify(record));

    assert.deepEqual(await call(driver, 'translate_files', { paths: [doc], to: 'de' }),
      { ok: true, value: [{ id: 1, path: doc }] });
    const [result] = await waitFor('job:result', async () => {
      const got = await seen(driver, 'job:result');
      return got.length > 0 && got;
    }, 60000);
    assert.equal(result.payload.id, 1);
    assert.equal(result.payload.ok, true, JSON.stringify(result.payload));
    assert.equal(result.payload.result.suggestedName, 'Letter.de.txt');
    assert.deepEqual(Object.keys(JSON.parse(result.text)), ['id', 'ok', 'cancelled', 'result', 'error']);
    assert.ok(fs.existsSync(result.payload.result.outPath));

    const id = (await call(driver, 'quick_translate', { text: '  Good morning  ', to: 'fr' })).value;
    assert.equal(id, 2);
    const [quick] = await waitFor('quick:result', async () => {
      const got = await seen(driver, 'quick:result');
      return got.length > 0 && got;
    }, 60000);
    assert.equal(quick.payload.id, 2);
    assert.deepEqual(Object.keys(JSON.parse(quick.text)), ['id', 'ok', 'text', 'error']);

    // Saving the translated copy where the user chose.
    const saved = path.join(tmp, 'home', 'Brief.txt');
    assert.deepEqual(await call(driver, 'export_file', { src: result.payload.result.outPath, dest: saved }),
      { ok: true, value: null });
    assert.equal(fs.readFileSync(saved, 'utf8'), fs.readFileSync(result.payload.result.outPath, 'utf8'));

    const ms = await driver.executeAsyncScript(`const done = arguments[0];
      const times = [];
      (async () => {
        for (let i = 0; i < 200; i++) {
          const start = performance.now();
          await velloran.invoke('get_status');
          times.push(performance.now() - start);
        }
      })().then(() => { times.sort((a, b) => a - b); done(times[100]); });`);
    log(`get_status round trip from the page: median ${ms.toFixed(3)} ms over 200 calls`);
    await session.close();
  },

  // Without --automation, so that the single-instance guard is on: a second
  // launch ends with status 0 and the first window comes to the front.
  async second_launch() {
    const first = launch();
    const firstWindow = await findWindow('Ardentic Translate');
    const other = spawn(otherWindowProgram, ['1200', '100', '/tmp'], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve) => other.stdout.once('data', resolve));
    const otherWindow = await findWindow('Drag Source');
    xdo('windowfocus', '--sync', otherWindow);
    assert.equal(xdo('getwindowfocus', '-f'), otherWindow);

    assert.deepEqual(await exited(launch()), { code: 0, signal: null });
    await waitFor('the first window to get the focus', () => xdo('getwindowfocus', '-f') === firstWindow, 5000);
    assert.equal(xdo('search', '--onlyvisible', '--name', '^Ardentic Translate$').split('\n').length, 1);

    // A hidden window comes back too.
    xdo('windowunmap', '--sync', firstWindow);
    assert.deepEqual(await exited(launch()), { code: 0, signal: null });
    await waitFor('the hidden window to show', () => {
      try {
        return xdo('search', '--onlyvisible', '--name', '^Ardentic Translate$') === firstWindow;
      } catch {
        return false;
      }
    }, 5000);
    first.kill('SIGTERM');
    assert.deepEqual(await exited(first), { code: 0, signal: null });
    other.kill();
  },

  // Quitting while a document translates ends cleanly with status 0.
  async quit_while_translating() {
    installModel();
    const doc = path.join(tmp, 'long.txt');
    fs.writeFileSync(doc, Array.from({ length: 400 }, (_, i) => `Paragraph ${i} says something new.`).join('\n\n'));
    for (const signal of ['SIGTERM', 'SIGINT']) {
      fs.rmSync(path.join(configDir, 'output'), { recursive: true, force: true });
      const program = launch({ TRANSLATE_AUTODROP: doc });
      await findWindow('Ardentic Translate');
      // The page submits the document at once; let the engine load and start.
      await sleep(2500);
      const started = Date.now();
      program.kill(signal);
      assert.deepEqual(await exited(program), { code: 0, signal: null }, signal);
      log(`${signal} while translating: ended with status 0 after ${Date.now() - started} ms`);
    }
  },

  // Quitting while a download waits on a server that sends no more: the
  // exit gives the download the shell's grace, then abandons it and ends
  // with status 0, the partial file kept for the next attempt. The user
  // starts the program again meanwhile: that launch waits for the old one
  // to end and opens its window.
  async quit_while_downloading() {
    const server = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Length': 64 * 1024 * 1024, 'Content-Type': 'application/octet-stream' });
      response.write(Buffer.concat([Buffer.from('GGUF'), Buffer.alloc(4092)]));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const doc = path.join(tmp, 'letter.txt');
    fs.writeFileSync(doc, 'Dear reader, this waits for the model.');
    // Without a model the page starts the Good model's download for the dropped file.
    const program = spawn(app, [], {
      env: {
        ...process.env,
        TRANSLATE_AUTODROP: doc,
        TRANSLATE_MODELS_BASE: `http://127.0.0.1:${server.address().port}/models`,
        VELLORAN_SHELL_TRACE: '1',
      },
      stdio: ['ignore', 'inherit', 'pipe'],
    });
    let stderr = '';
    program.stderr.on('data', (data) => {
      stderr += data;
      process.stderr.write(data);
    });
    const partial = path.join(configDir, 'models', 'Hy-MT2-1.8B-Q4_K_M.gguf.part');
    await waitFor('the download to start', () => fs.existsSync(partial) && fs.statSync(partial).size === 4096, 30000);
    const started = Date.now();
    program.kill('SIGTERM');
    await waitFor('the exit to begin', () => stderr.includes('[shell] quit signal'));
    const relaunched = launchDuringExit(launch);
    assert.equal(program.exitCode, null, 'the program had ended before the launch');
    assert.deepEqual(await exited(program), { code: 0, signal: null });
    const ms = Date.now() - started;
    log(`SIGTERM while downloading: ended with status 0 after ${ms} ms`);
    assert.match(stderr, /\[shell\] leaving tasks that are still running/);
    assert.ok(ms < 5000, `the exit took ${ms} ms`);
    assert.equal(fs.statSync(partial).size, 4096);
    server.closeAllConnections();
    server.close();

    await relaunched.becomesTheInstance('Ardentic Translate');
    relaunched.child.kill('SIGTERM');
    assert.deepEqual(await relaunched.ended, { code: 0, signal: null });
  },
};

const name = process.argv[2];
if (!cases[name]) throw new Error(`unknown case ${name}`);
await cases[name]();
log(`${name} passed`);
