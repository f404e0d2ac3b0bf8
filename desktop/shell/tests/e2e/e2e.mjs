// End-to-end cases on the shell's real window: WebKitWebDriver starts the
// test program with --automation and the selenium client drives its page.
// Usage (through run.sh): node e2e.mjs CASE
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import {
  call, dragFiles, findWindow, launchDuringExit, log, openDriver, sleep, waitFor, xdo,
} from './webdriver_session.mjs';

const { By } = webdriver;
const app = process.env.SHELL_TEST_APP;
const dragSource = process.env.SHELL_DRAG_SOURCE;
const closeWindow = process.env.SHELL_CLOSE_WINDOW;
const artifacts = process.env.SHELL_ARTIFACTS;
const tmp = process.env.SHELL_TEST_TMP;
const browserLog = process.env.FAKE_BROWSER_LOG;
const kPage = 'app://localhost/index.html';
const configDir = path.join(process.env.XDG_CONFIG_HOME, 'com.ardentic.translate');
// What a launch prints when the instance on its configuration folder neither answers nor ends.
const kBlockedLine = `[shell] another instance is using the configuration folder ${configDir} ` +
  'and does not answer: wait for its window, or end it, then start the program again\n';


// Starts WebKitWebDriver and a session on the test program; `env` reaches the program.
async function openSession(env = {}) {
  const session = await openDriver(app, env);
  await waitFor('the page to be ready', async () =>
    (await session.driver.executeScript('return document.getElementById("status").textContent')) === 'ready');
  log(`session open and page ready after ${Date.now() - session.requested} ms`);
  return session;
}

async function expectError(driver, name, args, error) {
  assert.deepEqual(await call(driver, name, args), { ok: false, error }, `${name} ${JSON.stringify(args)}`);
}

const exited = (child) => new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

// The visible windows of the test program.
function testWindows() {
  try {
    return xdo('search', '--onlyvisible', '--name', '^Shell Test$').split('\n');
  } catch {
    return [];
  }
}

const browserCalls = () => (fs.existsSync(browserLog) ? fs.readFileSync(browserLog, 'utf8').split('\n').filter(Boolean) : []);

const cases = {
  // The page comes from the app scheme with its content-security-policy,
  // hears the event sent before it listened, and the window has its size.
  async page() {
    const exitLog = path.join(tmp, 'exit.log');
    const session = await openSession({ SHELL_TEST_EXIT_LOG: exitLog });
    const { driver } = session;
    assert.equal(await driver.getCurrentUrl(), kPage);
    assert.equal(await driver.getTitle(), 'Shell Test');
    assert.equal(await driver.executeScript('return window.inlineRan === undefined'), true,
      'the inline script ran despite the content-security-policy');
    const csp = await driver.executeAsyncScript(`const done = arguments[0];
      fetch('/index.html').then((r) => done(r.headers.get('content-security-policy')), (e) => done(String(e)));`);
    assert.equal(csp, "default-src 'self'; style-src 'self' 'unsafe-inline'");
    assert.deepEqual(await driver.executeScript('return received'), [{ event: 'boot', payload: { early: true } }]);
    assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [980, 700]);
    const paths = (await call(driver, 'paths', {})).value;
    assert.equal(paths.configDir, configDir);
    assert.equal(paths.resourceDir, path.dirname(app));

    // The frontend copies its results with the webview's clipboard.
    await driver.findElement(By.id('copy')).click();
    await waitFor('the copy', async () => (await driver.findElement(By.id('copied')).getText()) !== '');
    assert.equal(await driver.findElement(By.id('copied')).getText(), 'Copied.');

    // Loaded is not yet painted: wait until the page's background is on the screen.
    await waitFor('the page on the screen', () =>
      execFileSync('import', ['-window', 'root', '-crop', '1x1+5+300', '-depth', '8', 'txt:-'],
        { encoding: 'utf8' }).includes('#F6F7F9'));
    fs.mkdirSync(artifacts, { recursive: true });
    const shot = path.join(artifacts, 'shell-window.png');
    execFileSync('import', ['-window', 'root', shot]);
    log(`screenshot: ${shot}`);

    await session.close();
    await waitFor('the exit event', () => fs.existsSync(exitLog) && fs.readFileSync(exitLog, 'utf8') === 'exit\n');
  },

  async commands() {
    const session = await openSession();
    const { driver } = session;
    assert.deepEqual(await call(driver, 'echo', { text: 'hi' }), { ok: true, value: { onMain: true, text: 'hi' } });
    assert.deepEqual(await call(driver, 'echo_async', { text: 'ü' }), { ok: true, value: { onMain: false, text: 'ü' } });
    assert.deepEqual(await call(driver, 'sleep_blocking', { ms: 20 }), { ok: true, value: { onMain: false } });
    assert.deepEqual(await call(driver, 'nothing'), { ok: true, value: null });
    await expectError(driver, 'fail', {}, 'it failed on purpose');
    // A body that loses its answer or throws still settles the page's promise.
    await expectError(driver, 'forgets_to_answer', {}, 'command forgets_to_answer ended without an answer');
    await expectError(driver, 'throws', {},
      'command throws failed: [json.exception.out_of_range.403] key \'absent\' not found');
    await expectError(driver, 'throws_other', {}, 'command throws_other failed');
    await expectError(driver, 'nope', {}, 'Command nope not found');
    await expectError(driver, 'Echo', { text: 'x' }, 'Command Echo not found');
    await expectError(driver, 'echo', {}, 'command echo missing required key text');
    const typed = { id: 7, paths: ['a.docx'], on: true, count: 0 };
    assert.deepEqual(await call(driver, 'typed', typed), { ok: true, value: typed });
    await expectError(driver, 'typed', { ...typed, id: -1 },
      'invalid args `id` for command `typed`: invalid value: integer `-1`, expected u64');
    await expectError(driver, 'typed', { ...typed, id: 1.5 },
      'invalid args `id` for command `typed`: invalid type: floating point `1.5`, expected u64');
    await expectError(driver, 'typed', { ...typed, paths: ['a', 3] },
      'invalid args `paths` for command `typed`: invalid type: integer `3`, expected a string');
    await expectError(driver, 'echo', [1], 'invalid args for command echo: expected an object');
    // State registered at set-up is reachable from tasks on the async pool.
    assert.deepEqual(await call(driver, 'count', {}), { ok: true, value: 1 });
    assert.deepEqual(await call(driver, 'count', {}), { ok: true, value: 2 });

    const ms = await driver.executeAsyncScript(`const done = arguments[0];
      const start = performance.now();
      (async () => { for (let i = 0; i < 100; i++) await velloran.invoke('echo', { text: 'x' }); })()
        .then(() => done(performance.now() - start));`);
    log(`100 sequential commands took ${ms.toFixed(0)} ms`);
    await session.close();
  },

  // Events sent from another thread arrive, all and in order, also in a
  // burst that the shell sends as a few scripts; a listener that throws
  // keeps no other listener from its event.
  async events() {
    const session = await openSession();
    const { driver } = session;
    const count = 3000;
    await driver.executeScript(`window.scripts = 0;
      let inScript = false;
      velloran.listen('tick', (event) => {
        if (!inScript) {
          inScript = true;
          scripts++;
          queueMicrotask(() => { inScript = false; });
        }
        if (event.payload.n === 1500) throw new Error('a broken listener');
      });`);
    assert.deepEqual(await call(driver, 'emit_from_thread', { count }), { ok: true, value: null });
    const ticks = await waitFor(`${count} ticks`, async () => {
      const got = await driver.executeScript('return received.filter((e) => e.event === "tick").map((e) => e.payload.n)');
      return got.length >= count && got;
    });
    assert.deepEqual(ticks, Array.from({ length: count }, (_, i) => i + 1));
    log(`${count} events arrived in ${await driver.executeScript('return scripts')} scripts`);

    // Ordered payloads keep their keys in the order the program gave them.
    assert.deepEqual(await call(driver, 'emit_ordered', {}), { ok: true, value: null });
    const keys = await waitFor('the ordered events', () => driver.executeScript(`
      const got = received.filter((e) => ['status', 'progress', 'sorted'].includes(e.event));
      return got.length === 3 && got.map((e) => [e.event, Object.keys(e.payload)]);`));
    assert.deepEqual(keys, [
      ['status', ['state', 'message', 'model']],
      ['progress', ['id', 'done', 'total', 'elapsedMs', 'etaMs']],
      ['sorted', ['done', 'total']],
    ]);
    await session.close();
  },

  // Dialogs answer through the test hook; the URL opener and links open only https.
  async dialogs() {
    const answer = ['/tmp/a.docx', '/tmp/b.srt'];
    const session = await openSession({ VELLORAN_TEST_DIALOG_ANSWER: JSON.stringify(answer) });
    const { driver } = session;
    const filters = [{ name: 'Documents', extensions: ['docx', 'srt'] }];
    const page = (script) => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (${script})().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`);
    assert.deepEqual(await page(`() => velloran.dialog.open({ multiple: true, filters: ${JSON.stringify(filters)} })`),
      { ok: true, value: answer });
    assert.deepEqual(await page('() => velloran.dialog.open()'), { ok: true, value: answer[0] });
    assert.deepEqual(await page('() => velloran.dialog.open({ filters: "docx" })'), {
      ok: false,
      error: 'invalid args `filters` for command `shell:dialog_open`: expected a sequence of {name, extensions} objects',
    });
    assert.deepEqual(await page('() => velloran.dialog.confirm("Sure?")'), { ok: true, value: true });

    for (const url of ['http://example.com/', 'file:///etc/passwd', 'javascript:alert(1)']) {
      assert.deepEqual(await page(`() => velloran.openUrl(${JSON.stringify(url)})`),
        { ok: false, error: `not allowed to open ${url}: only https addresses can be opened` });
    }
    assert.deepEqual(await page('() => velloran.openUrl("https://example.com/opened")'), { ok: true, value: null });
    await waitFor('the browser to get the address', () => browserCalls().includes('https://example.com/opened'));

    // Links never take the view away from the app.
    await driver.findElement(By.id('https-link')).click();
    await waitFor('the link in the browser', () => browserCalls().includes('https://example.com/from-link'));
    await driver.findElement(By.id('file-link')).click();
    await sleep(300);
    assert.equal(await driver.getCurrentUrl(), kPage);
    assert.deepEqual(browserCalls(), ['https://example.com/opened', 'https://example.com/from-link']);
    await session.close();

    // A sequence answers one dialog after another, then cancels.
    const out = '/tmp/out/a.de.docx';
    const turns = await openSession({ VELLORAN_TEST_DIALOG_ANSWER: JSON.stringify({ sequence: [answer, out, false] }) });
    const inTurn = (script) => turns.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (${script})().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`);
    assert.deepEqual(await inTurn('() => velloran.dialog.open({ multiple: true })'), { ok: true, value: answer });
    assert.deepEqual(await inTurn('() => velloran.dialog.save({ defaultPath: "a.de.docx" })'), { ok: true, value: out });
    assert.deepEqual(await inTurn('() => velloran.dialog.ask("Replace it?")'), { ok: true, value: false });
    assert.deepEqual(await inTurn('() => velloran.dialog.open()'), { ok: true, value: null });
    assert.deepEqual(await inTurn('() => velloran.dialog.confirm("Sure?")'), { ok: true, value: false });
    await turns.close();
  },

  // The real GTK dialogs open over the window and answer what the user does.
  async native_dialogs() {
    const session = await openSession();
    const { driver } = session;
    // Starts the call, answers the dialog with keys once it shows, and returns the reply.
    const answer = async (script, title, ...keys) => {
      const reply = driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        (${script})().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`);
      // Polls without blocking: node must stay free to send the call.
      const window = await findWindow(title);
      await sleep(300);
      xdo('windowfocus', '--sync', window);
      for (const key of keys) xdo('key', '--clearmodifiers', key);
      return reply;
    };
    assert.deepEqual(await answer('() => velloran.dialog.message("Saved.", { title: "Note" })', 'Note', 'Return'),
      { ok: true, value: null });
    assert.deepEqual(await answer('() => velloran.dialog.ask("Remove it?", { title: "Question" })', 'Question', 'Escape'),
      { ok: true, value: false });
    assert.deepEqual(await answer('() => velloran.dialog.open({ title: "Pick" })', 'Pick', 'Escape'),
      { ok: true, value: null });
    const target = path.join(tmp, 'out.de.docx');
    assert.deepEqual(await answer(`() => velloran.dialog.save({ title: "Keep", defaultPath: ${JSON.stringify(target)},
      filters: [{ name: 'Translated file', extensions: ['docx'] }] })`, 'Keep', 'Return'),
      { ok: true, value: target });
    await session.close();
  },

  // Only the main frame of the app's own page gets commands: not a frame
  // inside it that posts to the message handler itself, with or without a
  // made-up key, and not a page that is not the app's own.
  async foreign_page() {
    const session = await openSession();
    const { driver } = session;
    for (const message of [{ cmd: 'echo', args: { text: 'x' } }, { cmd: 'echo', args: { text: 'x' }, key: 'guessed' }]) {
      const framed = await driver.executeAsyncScript(`const [message, done] = arguments;
        const frame = document.createElement('iframe');
        frame.srcdoc = '<p>inside</p>';
        let posted = false;
        const post = () => {
          if (posted) return;
          posted = true;
          frame.contentWindow.webkit.messageHandlers.velloran.postMessage(message).then(
            (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error.message || error) }));
        };
        frame.onload = post;
        setTimeout(post, 1000);
        document.body.append(frame);`, message);
      assert.deepEqual(framed, { ok: false, error: 'commands are refused to this frame' }, JSON.stringify(message));
    }
    assert.deepEqual(await call(driver, 'echo', { text: 'x' }), { ok: true, value: { onMain: true, text: 'x' } });
    await driver.get('about:blank');
    assert.deepEqual(await call(driver, 'echo', { text: 'x' }), { ok: false, error: 'commands are refused to this page' });
    await session.close();
  },

  // A real drag from another window, with xdotool, delivers the paths.
  async drop() {
    const files = [path.join(tmp, 'a report.docx'), path.join(tmp, 'b.srt')];
    for (const file of files) fs.writeFileSync(file, 'x');
    const session = await openSession();
    const { driver } = session;
    const source = await dragFiles(dragSource, files);
    const drags = await waitFor('the drop', async () => {
      const got = await driver.executeScript('return drags');
      return got.some((d) => d.type === 'drop') && got;
    });
    source.kill();
    const types = drags.map((d) => d.type);
    assert.equal(types[0], 'enter');
    assert.ok(types.includes('over'));
    assert.deepEqual(drags.find((d) => d.type === 'drop').paths, files);
    assert.ok(!types.includes('leave'), `a drop is not a leave: ${types}`);
    assert.equal(await driver.getCurrentUrl(), kPage);
    await session.close();
  },

  // Without --automation: a second launch brings the first window forward
  // and ends; after the first instance is killed the next launch starts;
  // a launch while the first is leaving waits for it and opens the window.
  async single_instance() {
    const launch = (env = {}) => spawn(app, [],
      { env: { ...process.env, VELLORAN_SHELL_TRACE: '1', ...env }, stdio: ['ignore', 'inherit', 'inherit'] });

    const first = launch();
    const firstWindow = await findWindow('Shell Test');
    const other = spawn(dragSource, ['1200', '100', '/tmp'], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve) => other.stdout.once('data', resolve));
    const otherWindow = await findWindow('Drag Source');
    xdo('windowfocus', '--sync', otherWindow);
    assert.equal(xdo('getwindowfocus', '-f'), otherWindow);

    const started = Date.now();
    assert.deepEqual(await exited(launch()), { code: 0, signal: null });
    log(`second launch handed over and ended after ${Date.now() - started} ms`);
    await waitFor('the first window to get the focus', () => xdo('getwindowfocus', '-f') === firstWindow, 3000);

    // Also a window that was hidden comes back.
    xdo('windowunmap', '--sync', firstWindow);
    assert.deepEqual(await exited(launch()), { code: 0, signal: null });
    await waitFor('the hidden window to show', () => {
      try {
        return xdo('search', '--onlyvisible', '--name', '^Shell Test$') === firstWindow;
      } catch {
        return false;
      }
    }, 3000);

    first.kill('SIGKILL');
    await exited(first);
    const next = launch();
    let ended = false;
    next.once('exit', () => { ended = true; });
    await findWindow('Shell Test');
    await sleep(1000);
    assert.equal(ended, false, 'the launch after a killed instance must start');
    next.kill('SIGTERM');
    await exited(next);

    // Launches at the same moment still make exactly one instance.
    const together = Array.from({ length: 5 }, launch);
    const ends = together.map(exited);
    const isRunning = (child) => child.exitCode === null && child.signalCode === null;
    // Under load each launch may take seconds before it hands over.
    await waitFor('four of the launches to hand over', () => together.filter(isRunning).length <= 1, 20000);
    await sleep(1000);
    const running = together.filter(isRunning);
    assert.equal(running.length, 1, 'exactly one of five simultaneous launches keeps running');
    for (const child of together) if (child !== running[0]) assert.equal(child.exitCode, 0);
    assert.equal(xdo('search', '--onlyvisible', '--name', '^Shell Test$').split('\n').length, 1);
    running[0].kill('SIGTERM');
    await Promise.all(ends);
    other.kill();

    // The user closes the window and starts the program again while the exit
    // still gives a task its grace: the new launch waits for the old instance
    // to end, then becomes the running one with a window of its own.
    const exitLog = path.join(tmp, 'leaving.log');
    const leaving = launch({ SHELL_TEST_TASKS: 'hung', SHELL_TEST_EXIT_LOG: exitLog });
    const leavingEnded = exited(leaving);
    execFileSync(closeWindow, [await findWindow('Shell Test')]);
    await waitFor('the exit to begin', () => fs.existsSync(exitLog));
    const relaunched = launchDuringExit(launch);
    assert.equal(leaving.exitCode, null, 'the first instance had ended before the launch');
    assert.deepEqual(await leavingEnded, { code: 0, signal: null });
    await relaunched.becomesTheInstance('Shell Test');

    // A running instance that neither answers nor ends (here: stopped) is
    // reported, and the launch fails instead of doing nothing.
    relaunched.child.kill('SIGSTOP');
    const blocked = spawn(app, [], { stdio: ['ignore', 'inherit', 'pipe'] });
    let blockedError = '';
    blocked.stderr.on('data', (data) => { blockedError += data; });
    assert.deepEqual(await exited(blocked), { code: 1, signal: null });
    assert.equal(blockedError, kBlockedLine);
    relaunched.child.kill('SIGCONT');
    relaunched.child.kill('SIGTERM');
    assert.deepEqual(await relaunched.ended, { code: 0, signal: null });
  },

  // One instance per configuration folder, whatever runtime folder a launch
  // has (another session, cron, su): launches on the first's configuration
  // folder from another runtime folder, or with none, find in its lock file
  // where it answers, bring its window forward and end at once. A launch on
  // another configuration folder in the same runtime folder runs as a first
  // instance of its own and leaves the first's socket alone. Where the
  // configuration folder's lock file is a link, the lock is kept in the
  // runtime folder, the link is never followed, and launches still hand over.
  async single_instance_folders() {
    const launch = (env = {}) => {
      const child = spawn(app, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'inherit', 'pipe'] });
      child.stderrText = '';
      child.stderr.on('data', (data) => {
        child.stderrText += data;
        process.stderr.write(data);
      });
      return child;
    };
    const hasEnded = (child) => child.exitCode !== null || child.signalCode !== null;
    const first = launch();
    const firstWindow = await findWindow('Shell Test');
    const other = spawn(dragSource, ['1200', '100', '/tmp'], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve) => other.stdout.once('data', resolve));
    const otherWindow = await findWindow('Drag Source');

    const otherRuntime = path.join(tmp, 'runtime-2');
    fs.mkdirSync(otherRuntime, { mode: 0o700 });
    const strays = [
      { what: 'another runtime folder', env: { XDG_RUNTIME_DIR: otherRuntime } },
      { what: 'no runtime folder', env: { XDG_RUNTIME_DIR: undefined } },
    ];
    for (const { what, env } of strays) {
      xdo('windowfocus', '--sync', otherWindow);
      const child = launch(env);
      const started = Date.now();
      // An unanswered launch would wait 10 s for the lock; this one is answered.
      const ended = await waitFor(`the launch from ${what} to end`, () => hasEnded(child), 8000).catch(() => false);
      const shown = testWindows();
      if (!ended) child.kill('SIGTERM');
      assert.ok(ended, `the launch from ${what} did not hand over: ${shown.length} windows show`);
      assert.deepEqual({ code: child.exitCode, stderr: child.stderrText }, { code: 0, stderr: '' }, what);
      log(`the launch from ${what} handed over and ended after ${Date.now() - started} ms`);
      await waitFor(`the first window to get the focus after the launch from ${what}`,
        () => xdo('getwindowfocus', '-f') === firstWindow, 5000);
      assert.deepEqual(shown, [firstWindow]);
    }
    other.kill();

    const otherConfig = path.join(tmp, 'config-2');
    const second = launch({ XDG_CONFIG_HOME: otherConfig });
    const secondWindow = await waitFor('a window of its own or its end', () =>
      hasEnded(second) || testWindows().find((window) => window !== firstWindow), 20000);
    assert.ok(!hasEnded(second), 'the launch on another configuration folder did not start as an instance ' +
      `of its own: it ended with ${JSON.stringify({ code: second.exitCode, signal: second.signalCode })}`);

    // Each instance answers the launches on its own configuration folder.
    const rows = [
      { what: 'the first configuration folder', env: {}, window: firstWindow, away: secondWindow },
      { what: 'the other configuration folder', env: { XDG_CONFIG_HOME: otherConfig }, window: secondWindow, away: firstWindow },
    ];
    for (const { what, env, window, away } of rows) {
      xdo('windowfocus', '--sync', away);
      assert.deepEqual(await exited(launch(env)), { code: 0, signal: null }, what);
      await waitFor(`the window on ${what} to get the focus`, () => xdo('getwindowfocus', '-f') === window, 5000);
    }
    assert.equal(testWindows().length, 2);

    for (const child of [first, second]) {
      child.kill('SIGTERM');
      assert.deepEqual(await exited(child), { code: 0, signal: null });
    }

    const linkedConfig = path.join(tmp, 'config-3');
    const linkedFolder = path.join(linkedConfig, 'com.ardentic.translate');
    const linkedLock = path.join(linkedFolder, 'com.ardentic.translate.shelltest.lock');
    const target = path.join(tmp, 'not-a-lock');
    fs.mkdirSync(linkedFolder, { recursive: true });
    fs.writeFileSync(target, 'someone else\'s');
    fs.symlinkSync(target, linkedLock);
    const guarded = launch({ XDG_CONFIG_HOME: linkedConfig });
    const guardedWindow = await findWindow('Shell Test');
    const runtimeLock = new RegExp('^\\[shell\\] the single-instance lock is kept in .*/com\\.ardentic\\.translate\\.shelltest-' +
      `[0-9a-f]{16}\\.lock instead: cannot open ${linkedLock}: Too many levels of symbolic links\n$`);
    await waitFor('the line on the lock', () => runtimeLock.test(guarded.stderrText), 5000).catch(() => {
      assert.fail(`the first instance said ${JSON.stringify(guarded.stderrText)}`);
    });
    const beside = launch({ XDG_CONFIG_HOME: linkedConfig });
    const besideEnd = await waitFor('the launch beside the linked lock to end', () => hasEnded(beside), 8000)
      .catch(() => false);
    const linkedShown = testWindows();
    if (!besideEnd) beside.kill('SIGTERM');
    assert.ok(besideEnd, `a launch on a configuration folder whose lock is a link ran beside the first: ${linkedShown.length} windows show`);
    assert.equal(beside.exitCode, 0);
    assert.deepEqual(linkedShown, [guardedWindow]);
    assert.ok(fs.lstatSync(linkedLock).isSymbolicLink());
    assert.equal(fs.readFileSync(target, 'utf8'), 'someone else\'s');
    guarded.kill('SIGTERM');
    assert.deepEqual(await exited(guarded), { code: 0, signal: null });
  },

  // Without --automation, to see the exit status: closing the window, SIGTERM
  // and SIGINT all end the program through the exit event with status 0,
  // also while tasks run; tasks that throw leave it running.
  async exit() {
    const exitLog = path.join(tmp, 'exit.log');
    const launch = (tasks) => {
      fs.rmSync(exitLog, { force: true });
      const child = spawn(app, [], {
        env: { ...process.env, SHELL_TEST_EXIT_LOG: exitLog, SHELL_TEST_TASKS: tasks },
        stdio: ['ignore', 'inherit', 'pipe'],
      });
      child.stderrText = '';
      child.stderr.on('data', (data) => { child.stderrText += data; });
      child.ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
      return child;
    };
    const exitLines = () => (fs.existsSync(exitLog) ? fs.readFileSync(exitLog, 'utf8').split('\n').filter(Boolean) : []);

    // Tasks that throw are logged; tasks the exit starts, on a pool or on a
    // thread of their own, run to their end before the state goes.
    let child = launch('throwing,late');
    const window = xdo('search', '--sync', '--onlyvisible', '--name', '^Shell Test$').split('\n')[0];
    await waitFor('the failed tasks in the log', () => child.stderrText.includes('a main-loop task threw on purpose'));
    assert.match(child.stderrText, /\[shell\] a task failed: a task threw on purpose\n/);
    assert.match(child.stderrText, /\[shell\] a task failed\n/);
    await sleep(300);
    assert.equal(child.exitCode, null, 'a task that throws must not end the program');
    execFileSync(closeWindow, [window]);
    assert.deepEqual(await child.ended, { code: 0, signal: null });
    assert.deepEqual(exitLines(), ['exit', 'late task ended', 'late thread ended']);

    // A signal ends it the same way, without waiting for tasks that never end.
    for (const signal of ['SIGTERM', 'SIGINT']) {
      child = launch('hung');
      xdo('search', '--sync', '--onlyvisible', '--name', '^Shell Test$');
      const started = Date.now();
      child.kill(signal);
      assert.deepEqual(await child.ended, { code: 0, signal: null }, signal);
      const ms = Date.now() - started;
      log(`${signal} with running tasks: ended after ${ms} ms`);
      assert.ok(ms < 5000, `${signal} took ${ms} ms`);
      assert.deepEqual(exitLines(), ['exit']);
      assert.match(child.stderrText, /\[shell\] leaving tasks that are still running/);
    }
  },
};

const name = process.argv[2];
if (!cases[name]) {
  console.error(`unknown case ${name}; cases: ${Object.keys(cases).join(', ')}`);
  process.exit(2);
}
try {
  await cases[name]();
  log(`${name}: passed`);
  process.exit(0);
} catch (error) {
  console.error(error);
  process.exit(1);
}
