// End-to-end cases of the page on the desktop program's real window, with
// the real back end and the generated test models: WebKitWebDriver starts
// the program with --automation and the selenium client drives the page.
// Usage (through run.sh): node e2e.mjs CASE
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { call, dragFiles, log, openDriver, sleep, waitFor as waitUpTo } from './webdriver_session.mjs';
import { modelServer, refusingBase, vendorServer } from './servers.mjs';

const { By, Key } = webdriver;
const app = process.env.UI_APP;
const testModels = process.env.UI_TEST_MODELS;
const dragSource = process.env.UI_DRAG_SOURCE;
const artifacts = process.env.UI_ARTIFACTS;
const tmp = process.env.UI_TEST_TMP;
const browserLog = process.env.FAKE_BROWSER_LOG;
const configDir = path.join(process.env.XDG_CONFIG_HOME, 'com.ardentic.translate');
const modelsDir = path.join(configDir, 'models');
const MODEL_FILES = {
  good: 'Hy-MT2-1.8B-Q4_K_M.gguf',
  better: 'Hy-MT2-7B-Q4_K_M.gguf',
  best: 'gemma-4-26B-A4B-it-qat-UD-Q4_K_XL.gguf',
};

// The page's cases wait longer: the back end loads a model first.
const waitFor = (what, check, timeoutMs = 15000) => waitUpTo(what, check, timeoutMs);

// The app's folder as a returning user has it: onboarded, the Good model
// installed (the generated successor model under the catalogue's name).
function prepare({ onboarded = true, models = ['good'], settings = null } = {}) {
  fs.mkdirSync(modelsDir, { recursive: true });
  if (onboarded) fs.writeFileSync(path.join(configDir, 'onboarded'), '1');
  for (const id of models) fs.copyFileSync(path.join(testModels, 'successor.gguf'), path.join(modelsDir, MODEL_FILES[id]));
  if (settings) fs.writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify(settings));
}

// Starts WebKitWebDriver and a session on the program; `env` reaches the
// program. Resolves once the page's start-up calls have ended.
async function openApp(env = {}) {
  const session = await openDriver(app, env);
  const { driver } = session;
  await waitFor('the page to start', async () =>
    driver.executeScript('return document.querySelector(".window")?.dataset.started === "true"'));
  const startedMs = Date.now() - session.requested;
  const pageMs = await driver.executeScript('return performance.getEntriesByName("started")[0]?.startTime');
  log(`page started ${pageMs?.toFixed(0)} ms after its navigation began, ${startedMs} ms after the session request`);
  return { ...session, startedMs, pageMs };
}

const $ = (driver, css) => driver.findElement(By.css(css));
const text = async (driver, css) => (await $(driver, css)).getText();
const content = (driver, css) => driver.executeScript('return document.querySelector(arguments[0])?.textContent.trim() ?? null', css);
// Asked inside the page: an element handle can go stale while the view changes.
const exists = (driver, css) => driver.executeScript('return document.querySelector(arguments[0]) !== null', css);
const click = async (driver, css) => (await $(driver, css)).click();

async function waitText(driver, css, expected, timeoutMs) {
  const matches = (value) => {
    if (expected instanceof RegExp) return expected.test(value);
    if (typeof expected === 'function') return expected(value);
    return value === expected;
  };
  let last = '';
  try {
    return await waitFor(`${css} to read ${expected}`, async () => {
      last = (await exists(driver, css)) ? await text(driver, css) : '(absent)';
      return matches(last) && last;
    }, timeoutMs);
  } catch (error) {
    throw new Error(`${error.message}; it reads ${JSON.stringify(last)}`);
  }
}

// Presses the control `css` as a user does, at its centre, and waits for
// `raised()`, what the press brings up (a notice). The control must not have
// moved, so that a second press, out of habit, hits it again.
async function pressAndStay(driver, css, raised) {
  const place = () => driver.executeScript(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map(Math.round);`, css);
  const before = await place();
  await click(driver, css);
  await raised();
  assert.deepEqual(await place(), before, `${css} moved after the press (left, top, width, height)`);
  const [x, y] = [before[0] + before[2] / 2, before[1] + before[3] / 2];
  const under = await driver.executeScript(`const el = document.elementFromPoint(arguments[0], arguments[1]);
    return el?.closest(arguments[2]) ? '' : (el?.outerHTML.slice(0, 100) ?? 'nothing');`, x, y, css);
  assert.equal(under, '', `after the press on ${css} the point ${x},${y} is on another control`);
}

// The shell's drop event, as its drag-and-drop code delivers it.
const dropOnPage = (driver, paths) =>
  driver.executeScript('window.__velloranDispatch("shell:drag-drop", {type: "drop", paths: arguments[0], position: {x: 9, y: 9}})', paths);

// Every text a selector showed from now on, gathered inside the page.
async function recordTexts(driver, name, css) {
  await driver.executeScript(`
    const seen = window.__seen || (window.__seen = {});
    const list = seen[arguments[0]] = [];
    const note = () => document.querySelectorAll(arguments[1]).forEach((el) => {
      if (list[list.length - 1] !== el.textContent) list.push(el.textContent);
    });
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    note();`, name, css);
  return () => driver.executeScript('return window.__seen[arguments[0]]', name);
}

async function screenshot(name) {
  await sleep(300);
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `${name}.png`);
  execFileSync('import', ['-window', 'root', file]);
  log(`screenshot: ${file}`);
}

function writeDocument(name, paragraphs) {
  const file = path.join(tmp, name);
  const lines = [];
  for (let n = 1; n <= paragraphs; n++) lines.push(`Paragraph ${n} of the report, with a few words to translate.`);
  fs.writeFileSync(file, lines.join('\n\n') + '\n');
  return file;
}

// What a user would see as broken layout in the window as it is now, as a
// list of faults: anything wider than the window or sticking out of a
// scrolling box, controls and wrapped texts squeezed into a column under
// `minColumn` pixels, notices wider than the view under them, a focused
// control out of view, a dialog that opens scrolled, and Preview cells whose parts do not stack top to
// bottom, do not start level with their neighbour or start with a blank.
const LAYOUT_PROBE = `
  const minColumn = arguments[0];
  const width = innerWidth, height = innerHeight, faults = [];
  const px = (v) => Math.round(v);
  const name = (el) => {
    if (el.nodeType === Node.TEXT_NODE) return JSON.stringify(el.data.trim().slice(0, 40));
    if (el.id) return '#' + el.id;
    const classes = [...el.classList].filter((c) => !c.startsWith('svelte-'));
    return el.tagName.toLowerCase() + classes.map((c) => '.' + c).join('');
  };
  const clipped = (el) => {
    for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
      if (getComputedStyle(up).overflowX !== 'visible') return true;
    }
    return false;
  };
  const measure = document.createElement('canvas').getContext('2d');
  if (document.documentElement.scrollWidth > width) {
    faults.push('the page is ' + document.documentElement.scrollWidth + ' px wide in a window of ' + width);
  }
  for (const el of document.querySelectorAll('body *')) {
    if (el.tagName === 'OPTION') continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    const style = getComputedStyle(el);
    if (r.right > width + 0.5 && !clipped(el)) faults.push(name(el) + ' ends at ' + px(r.right) + ' px, past the window (' + width + ')');
    const scrolls = ['auto', 'scroll'].includes(style.overflowX);
    // Preformatted text is the one box meant to scroll sideways.
    if (scrolls && el.tagName !== 'PRE' && el.scrollWidth > el.clientWidth + 1) {
      faults.push(name(el) + ' holds content ' + el.scrollWidth + ' px wide in ' + el.clientWidth + ' px');
    }
    const box = el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && el.type === 'text');
    if (box && r.width < minColumn) faults.push(name(el) + ' is only ' + px(r.width) + ' px wide');
    // A drop-down may be narrow when its choice fits; cut, it must be usable.
    if (el.tagName === 'SELECT' && r.width < minColumn) {
      measure.font = style.font;
      const needs = measure.measureText(el.selectedOptions[0]?.textContent ?? '').width +
        parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
      if (needs > el.clientWidth + 1) faults.push(name(el) + ' is only ' + px(r.width) + ' px wide for a choice of ' + px(needs));
    }
  }
  // A text that wraps more often than its own line breaks say wraps for
  // lack of width: its column must be usable.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.data.trim() === '') continue;
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    if (rects.length === 0) continue;
    const right = Math.max(...rects.map((r) => r.right));
    if (right > width + 0.5 && !clipped(node)) faults.push(name(node) + ' runs to ' + px(right) + ' px, past the window (' + width + ')');
    const lines = new Set(rects.map((r) => Math.round(r.top))).size;
    const breaks = (node.data.trim().match(/\\n/g) || []).length + 1;
    const column = right - Math.min(...rects.map((r) => r.left));
    if (lines > breaks && column < minColumn) faults.push(name(node) + ' wraps into ' + lines + ' lines ' + px(column) + ' px wide');
  }
  const view = document.querySelector('#content > *');
  const content = document.getElementById('content');
  if (view && content) {
    const v = view.getBoundingClientRect();
    const scrollbar = content.offsetWidth - content.clientWidth;
    for (const notice of document.querySelectorAll('.notice')) {
      const n = notice.getBoundingClientRect();
      if (Math.abs(n.left - v.left) > 1 || n.right > v.right + scrollbar + 1) {
        faults.push(name(notice) + ' spans ' + px(n.left) + '..' + px(n.right) + ' px over a view of ' + px(v.left) + '..' + px(v.right));
      }
    }
  }
  const focused = document.activeElement;
  if (focused && focused !== document.body) {
    const f = focused.getBoundingClientRect();
    let box = { top: 0, bottom: height, left: 0, right: width };
    for (let up = focused.parentElement; up && up !== document.body; up = up.parentElement) {
      if (getComputedStyle(up).overflowY === 'visible') continue;
      const u = up.getBoundingClientRect();
      box = { top: Math.max(box.top, u.top), bottom: Math.min(box.bottom, u.bottom),
              left: Math.max(box.left, u.left), right: Math.min(box.right, u.right) };
    }
    if (f.top < box.top - 1 || f.bottom > box.bottom + 1 || f.left < box.left - 1 || f.right > box.right + 1) {
      faults.push('the focused ' + name(focused) + ' (' + px(f.top) + '..' + px(f.bottom) + ' px) is out of view (' + px(box.top) + '..' + px(box.bottom) + ')');
    }
  }
  // A dialog opens at its top, its head in view.
  for (const dialog of document.querySelectorAll('[role="dialog"], [role="alertdialog"]')) {
    for (const el of [dialog, ...dialog.querySelectorAll('*')]) {
      if (el.scrollTop > 0) faults.push(name(el) + ' of the dialog opened scrolled down by ' + px(el.scrollTop) + ' px');
    }
  }
  // Each cell's parts (label, text, note), top to bottom.
  const parts = (cell) => {
    const found = [];
    for (const child of cell.childNodes) {
      if (child.nodeType === Node.TEXT_NODE && child.data.trim() === '') continue;
      range.selectNodeContents(child);
      const r = range.getBoundingClientRect();
      if (r.height > 0) found.push({ child, top: r.top, bottom: r.bottom });
    }
    return found;
  };
  const cells = [...document.querySelectorAll('#preview-grid > .cell')];
  for (let i = 0; i + 1 < cells.length; i += 2) {
    const row = [parts(cells[i]), parts(cells[i + 1])];
    for (const [side, list] of row.entries()) {
      for (let k = 1; k < list.length; k++) {
        if (list[k].top < list[k - 1].bottom - 1) {
          faults.push('row ' + (i / 2 + 1) + ': ' + name(list[k].child) + ' stands beside ' + name(list[k - 1].child) + ' in the ' + (side ? 'translation' : 'original'));
        }
      }
    }
    if (row[0].length && row[1].length && Math.abs(row[0][0].top - row[1][0].top) > 1) {
      faults.push('row ' + (i / 2 + 1) + ': the original starts at ' + px(row[0][0].top) + ' px, the translation at ' + px(row[1][0].top));
    }
    for (const cell of [cells[i], cells[i + 1]]) {
      if (/^[ \\t]/m.test(cell.innerText)) faults.push('row ' + (i / 2 + 1) + ': ' + name(cell) + ' starts a line with a blank');
    }
  }
  return faults;`;

// Sets the window's inner size to `width` × `height` pixels.
async function resizeWindow(driver, width, height) {
  const inner = () => driver.executeScript('return [innerWidth, innerHeight]');
  await driver.manage().window().setRect({ width, height });
  // The frame around the page, if any, comes on top of the inner size.
  const [w, h] = await inner();
  if (w !== width || h !== height) await driver.manage().window().setRect({ width: 2 * width - w, height: 2 * height - h });
  await waitFor(`a window of ${width}x${height}`, async () => {
    const [iw, ih] = await inner();
    return iw === width && ih === height;
  });
}

// Click latency: from the click event to the first frame after the view it
// opens has been rendered, alternating two views. The first visits to each
// view compile its code; they are not counted.
async function clickLatencies(driver, clicks = 14) {
  const latencies = [];
  for (let n = 0; n < clicks; n++) {
    const target = n % 2 === 0 ? 'nav-quick' : 'nav-docs';
    await driver.executeScript(`window.__lag = null;
      document.addEventListener('click', (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => { window.__lag = performance.now() - start; });
      }, { once: true, capture: true });`);
    await click(driver, `#${target}`);
    const lag = await waitFor('the click to be handled', () => driver.executeScript('return window.__lag'));
    if (n >= 4) latencies.push(lag);
    await sleep(100);
  }
  return latencies;
}

const browserCalls = () => (fs.existsSync(browserLog) ? fs.readFileSync(browserLog, 'utf8').split('\n').filter(Boolean) : []);

// The id (or text) of the focused control; "(body)" when the focus fell to the page.
const focused = (driver) => driver.executeScript(`const el = document.activeElement;
  return !el || el === document.body ? '(body)' : el.id || el.textContent.trim();`);

// Presses a key on a control, as a keyboard user does.
async function pressOn(driver, css, key) {
  await driver.executeScript('document.querySelector(arguments[0]).focus()', css);
  await driver.actions().sendKeys(key).perform();
}

// What the Preview's Document drop-down shows, and its choices.
const previewChoice = (driver) => driver.executeScript(`const select = document.getElementById('preview-job');
  return select && { shown: select.selectedOptions[0]?.textContent ?? '',
                     options: [...select.options].map((o) => o.textContent) };`);

const cases = {
  // A returning user: the Documents view is interactive at once and every
  // control is reachable with the keyboard, with a visible focus.
  async startup() {
    prepare();
    const session = await openApp();
    const { driver } = session;
    assert.equal(await driver.getTitle(), 'Ardentic Translate');
    assert.equal(await driver.executeScript('return document.documentElement.lang'), 'en');
    assert.equal(await text(driver, '#engine-status'), 'Ready');
    assert.equal(await text(driver, '#model-chip'), 'Good model');
    assert.match(await text(driver, '#drop-area'), /Drop a document anywhere/);
    const languages = await driver.executeScript('return [...document.querySelectorAll("#target-lang option")].map((o) => o.value)');
    assert.ok(languages.length >= 30 && languages.includes('es'), `languages: ${languages}`);
    assert.equal(await $(driver, '#target-lang').getAttribute('value'), 'es');
    // The drop-down shows the chosen name, not an empty box.
    assert.equal(await driver.executeScript('return document.getElementById("target-lang").selectedOptions[0]?.textContent'),
      'Spanish');

    // Tab walks through the sidebar, the top bar and the view; each stop
    // shows an outline.
    const stops = [];
    await driver.executeScript('document.activeElement.blur()');
    for (let n = 0; n < 12; n++) {
      await driver.actions().sendKeys(Key.TAB).perform();
      stops.push(await driver.executeScript(`const el = document.activeElement;
        const style = getComputedStyle(el);
        return [el.id || el.textContent.trim(), style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0];`));
    }
    const names = stops.map(([name]) => name);
    for (const id of ['nav-docs', 'nav-quick', 'nav-preview', 'nav-settings', 'target-lang', 'model-chip', 'drop-area']) {
      assert.ok(names.includes(id), `${id} is not reachable with Tab: ${names}`);
    }
    assert.ok(stops.every(([, visible]) => visible), `a focused control shows no outline: ${JSON.stringify(stops)}`);
    // Enter on a focused navigation item opens its view.
    await driver.executeScript('document.getElementById("nav-quick").focus()');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitText(driver, '#quick-title', 'Quick translate');
    const unlabelled = await driver.executeScript(`return [...document.querySelectorAll('input, select, textarea')]
      .filter((el) => !el.labels?.length && !el.getAttribute('aria-label')).map((el) => el.id)`);
    assert.deepEqual(unlabelled, []);
    await click(driver, '#nav-docs');
    await screenshot('documents-empty');
    // The arrow keys change the target language on the focused drop-down,
    // and the choice is saved.
    await driver.executeScript('document.getElementById("target-lang").focus()');
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    const chosen = await waitFor('another language', async () => {
      const value = await driver.executeScript('return document.getElementById("target-lang").value');
      return value !== 'es' && value;
    });
    await waitFor('the saved language', () => {
      try {
        return JSON.parse(fs.readFileSync(path.join(configDir, 'settings.json'), 'utf8')).targetLang === chosen;
      } catch {
        return false;  // not written yet
      }
    });
    fs.writeFileSync(path.join(artifacts, 'startup-ms.txt'), `${session.pageMs.toFixed(0)} ${session.startedMs}\n`);
    await session.close();
  },

  // A document dropped on the window becomes a card, shows its progress and
  // the time left, finishes, and Save as writes the file where the save
  // dialog (answered by the shell's test hook) says.
  async document() {
    prepare();
    const doc = writeDocument('quarterly report.txt', 120);
    const saved = path.join(tmp, 'saved', 'report.es.txt');
    fs.mkdirSync(path.dirname(saved));
    const session = await openApp({ VELLORAN_TEST_DIALOG_ANSWER: JSON.stringify({ sequence: [saved] }) });
    const { driver } = session;
    const statuses = await recordTexts(driver, 'status', '.card-status');

    const source = await dragFiles(dragSource, [doc]);
    await waitFor('the card', () => exists(driver, '.card'));
    source.kill();
    assert.equal(await content(driver, '.card-name'), 'quarterly report.txt');
    assert.equal(await $(driver, '.card-name').getAttribute('title'), doc);
    assert.equal(await content(driver, '.badge'), '→ Spanish');

    await waitFor('the job to finish', async () => (await $(driver, '.card').getAttribute('data-status')) === 'done', 60000);
    await screenshot('documents-done');
    const seen = await statuses();
    log(`card states: ${seen.length} texts, e.g. ${JSON.stringify(seen.slice(0, 4))}`);
    assert.ok(seen.some((s) => /^translating \d+ of (120|…)/.test(s)), `no progress shown: ${seen}`);
    assert.ok(seen.some((s) => /· (about .* left|almost done)$/.test(s)), `no time left shown: ${seen}`);
    assert.equal(seen[seen.length - 1], 'done');
    assert.match(await text(driver, '.card-note'), /^120 paragraphs in \d+\.\d s/);
    assert.equal(await text(driver, '#nav-docs .count'), '1');

    await pressAndStay(driver, '.card .save', () => waitText(driver, '#notice span', 'Saved report.es.txt'));
    assert.ok(fs.existsSync(saved), 'Save as wrote no file');
    const outPath = await driver.executeScript('return document.querySelector(".card-name").title');
    assert.equal(outPath, doc, 'the source stays where it was');
    assert.notEqual(fs.readFileSync(saved, 'utf8'), '');

    await click(driver, '#clear-finished');
    await waitFor('the drop area again', () => exists(driver, '#drop-area'));
    await session.close();
  },

  // Quick text: Ctrl+Enter translates the text as typed; a blank text
  // cannot be sent.
  async quick() {
    prepare();
    const session = await openApp();
    const { driver } = session;
    await click(driver, '#nav-quick');
    assert.equal(await $(driver, '#quick-translate').isEnabled(), false);
    assert.equal(await text(driver, '#quick-output'), 'The translation appears here.');
    const box = await $(driver, '#quick-text');
    await box.sendKeys('   ');
    assert.equal(await $(driver, '#quick-translate').isEnabled(), false);
    await box.sendKeys('Good morning to everyone in the office.');
    await box.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    const output = await waitText(driver, '#quick-output', (value) => value !== 'Translating…' && value !== '' &&
      value !== 'The translation appears here.', 30000);
    log(`quick output: ${JSON.stringify(output)}`);
    assert.ok(await exists(driver, '#quick-copy'));
    await pressAndStay(driver, '#quick-copy', () => waitText(driver, '#notice span', 'Copied.'));
    await screenshot('quick-text');
    await session.close();
  },

  // A 2,000-segment job: the window answers a click within 50 ms while
  // progress events arrive at full rate, and the Preview pages through the
  // running job.
  async preview() {
    prepare();
    const doc = writeDocument('long.txt', 2000);
    const session = await openApp({ TRANSLATE_AUTODROP: doc });
    const { driver } = session;
    await waitFor('the job to run', async () =>
      (await exists(driver, '.card')) && Number(await driver.executeScript(
        'return document.querySelector(".card progress")?.value ?? 0')) > 0, 60000);

    const latencies = await clickLatencies(driver);
    const worst = Math.max(...latencies);
    log(`click to frame while translating: worst ${worst.toFixed(1)} ms, all ${latencies.map((l) => l.toFixed(1))}`);
    fs.mkdirSync(artifacts, { recursive: true });
    fs.writeFileSync(path.join(artifacts, 'click-lag-ms.txt'), `${worst.toFixed(1)}\n`);
    // A figure for the README (the goal is under 50 ms), not a timed test.

    await click(driver, '.card .preview');
    await waitText(driver, '#page-number', 'Page 1 of 167');
    assert.match(await text(driver, '#preview-progress'), /^\d+ of 2000 paragraphs translated/);
    const rows = await driver.findElements(By.css('#preview-grid .cell.source'));
    assert.equal(rows.length, 12);
    assert.equal(await $(driver, '#page-prev').isEnabled(), false);
    await click(driver, '#page-next');
    await waitText(driver, '#page-number', 'Page 2 of 167');
    await waitFor('page 2', async () => (await text(driver, '#preview-grid .cell.source')).includes('Paragraph 13 '));
    await screenshot('preview');
    // Paging while it runs: later pages still wait for their translation.
    for (let n = 0; n < 5; n++) await click(driver, '#page-next');
    await waitText(driver, '#page-number', 'Page 7 of 167');
    assert.equal(await driver.executeScript('return document.querySelector(".window").dataset.started'), 'true');

    await click(driver, '#nav-docs');
    await click(driver, '.card .cancel');
    await waitFor('the cancel', async () => (await $(driver, '.card').getAttribute('data-status')) === 'cancelled', 30000);
    assert.equal(await text(driver, '.card-status'), 'cancelled');
    await session.close();
  },

  // The model rows and their tiers under a faked memory, the provider
  // choice and the MCP section.
  async settings() {
    prepare({ models: ['good'] });
    let session = await openApp({ TRANSLATE_FAKE_VRAM_MB: '10000', TRANSLATE_FAKE_RAM_MB: '32768' });
    let { driver } = session;
    await click(driver, '#model-chip');
    await waitFor('the model rows', () => exists(driver, '.model-row'));
    const info = (await call(driver, 'model_info', {})).value;
    const row = async (id) => driver.executeScript(`const row = document.querySelector('[data-model="${id}"]');
      return { text: row.innerText, buttons: [...row.querySelectorAll('button, .chip')].map((b) => b.textContent.trim()),
               tone: row.querySelector('.tier-note')?.className ?? '' };`);
    const good = await row('good');
    assert.deepEqual(good.buttons, ['Active']);
    assert.match(good.text, /Good Hy-MT2 1\.8B/);
    assert.match(good.text, /1\.1 GB/);
    assert.deepEqual((await row('better')).buttons, ['Download']);
    const best = await row('best');
    assert.equal(info.models[2].tier.level, 'warn');
    assert.ok(best.text.includes(info.models[2].tier.note), best.text);
    assert.match(best.tone, /warn/);
    assert.deepEqual(best.buttons, ['Download']);
    assert.match(await text(driver, '#hardware-line'), /with 10 GB of video memory, 32 GB of memory\.$/);
    const providers = await driver.executeScript(`return [...document.querySelectorAll('#provider option')]
      .map((o) => [o.textContent, o.disabled])`);
    assert.deepEqual(providers.map(([label]) => label), ['Vulkan', 'CUDA', 'CPU']);
    assert.equal(providers[1][1], true, 'CUDA is offered on a machine without it');
    // MCP: velloran-mcp sits next to the program.
    assert.ok(await exists(driver, '#mcp-claude'), 'the MCP section says the server is missing');
    await driver.executeScript('document.querySelector("details.snippet").open = true');
    assert.match(await text(driver, '#mcp-snippet'), /"ardentic-translate"[\s\S]*velloran-mcp"/);
    assert.ok(!(await driver.executeScript('return document.body.innerText')).includes('.exe'));
    await click(driver, '#mcp-copy');
    await waitText(driver, '#mcp-note', 'Copied.');
    // A switch saves at once.
    await click(driver, '#analytics');
    await waitFor('the saved switch', async () => (await call(driver, 'get_settings', {})).value.analytics === false);
    await screenshot('settings');
    await session.close();

    session = await openApp({ TRANSLATE_FAKE_VRAM_MB: '0', TRANSLATE_FAKE_RAM_MB: '8192' });
    ({ driver } = session);
    await click(driver, '#nav-settings');
    await waitFor('the model rows', () => exists(driver, '.model-row'));
    assert.deepEqual((await row('better')).buttons, ['Not enough memory']);
    assert.deepEqual((await row('best')).buttons, ['Not enough memory']);
    assert.match((await row('better')).tone, /error/);
    assert.doesNotMatch((await row('good')).tone, /warn|error/);
    assert.match(await text(driver, '#hardware-line'),
      /^This PC: no dedicated graphics card found, 8 GB of memory\. Translation runs on the processor\.$/);
    await screenshot('settings-small-pc');
    await session.close();
  },

  // A first run: not onboarded and Good missing, so the wizard opens and
  // downloads Good from the loopback model server.
  async wizard() {
    prepare({ onboarded: false, models: [] });
    const folder = path.join(tmp, 'served');
    fs.mkdirSync(folder);
    fs.copyFileSync(path.join(testModels, 'successor.gguf'), path.join(folder, MODEL_FILES.good));
    const models = await modelServer({ folder, chunkDelayMs: 15 });
    const session = await openApp({ TRANSLATE_MODELS_BASE: `${models.base}/models` });
    const { driver } = session;
    await waitText(driver, '#wizard-title', 'Welcome to Ardentic Translate');
    await screenshot('wizard-welcome');
    await click(driver, '#wizard-analytics');
    await click(driver, '#wizard-next');
    await waitText(driver, '#wizard-next', 'Download and continue');
    // This machine has no graphics card: Good runs on the processor.
    assert.equal(await text(driver, '[data-item="good"] .state-line'), '1.1 GB · runs on the processor');
    await screenshot('wizard-downloads');
    await click(driver, '#wizard-next');
    await waitText(driver, '#wizard-note', /^Downloading Good: Hy-MT2 1\.8B: (…|\d+%)\. It keeps going after you close this\.$/);
    await screenshot('wizard-ready');
    await waitFor('the download', () => fs.existsSync(path.join(modelsDir, MODEL_FILES.good)), 30000);
    await waitFor('the note to go', async () => !(await exists(driver, '#wizard-note')));
    await click(driver, '#wizard-finish');
    await waitFor('the wizard to close', async () => !(await exists(driver, '#wizard')));
    await waitFor('the marker', () => fs.existsSync(path.join(configDir, 'onboarded')));
    const settings = (await call(driver, 'get_settings', {})).value;
    assert.equal(settings.analytics, false);
    assert.equal(models.requests.length, 1);
    await models.close();
    await session.close();
  },

  // No model yet: a dropped file starts the Good download and waits for it;
  // a second drop meanwhile joins the first instead of a second download;
  // both are translated when the model arrives.
  async pending() {
    prepare({ models: [] });
    const folder = path.join(tmp, 'served');
    fs.mkdirSync(folder);
    fs.copyFileSync(path.join(testModels, 'successor.gguf'), path.join(folder, MODEL_FILES.good));
    const models = await modelServer({ folder, chunkDelayMs: 25 });
    const first = writeDocument('first.txt', 3);
    const second = writeDocument('second.md', 3);
    const session = await openApp({ TRANSLATE_MODELS_BASE: `${models.base}/models` });
    const { driver } = session;
    await dropOnPage(driver, [path.join(tmp, 'scan.pdf')]);
    await waitText(driver, '#notice span', 'Drop documents: Word (docx), subtitles (srt, vtt), text or markdown.');
    await dropOnPage(driver, [first]);
    await waitText(driver, '#model-download', /^Downloading the Good translation model, one time only: \d+ \/ (\?|1081) MB \(your files start translating when it finishes\)/);
    await dropOnPage(driver, [second]);
    await sleep(300);
    assert.equal(await exists(driver, '#notice span'), false, `a notice: ${await driver.executeScript('return document.getElementById("notice")?.textContent')}`);
    await screenshot('model-download');
    await waitFor('both cards', async () => (await driver.findElements(By.css('.card'))).length === 2, 30000);
    assert.deepEqual(await driver.executeScript('return [...document.querySelectorAll(".card-name")].map((e) => e.textContent)'),
      ['first.txt', 'second.md']);
    assert.equal(models.requests.length, 1, 'a second download was started');
    await waitFor('both done', async () => driver.executeScript(
      'return [...document.querySelectorAll(".card")].every((c) => c.dataset.status === "done")'), 30000);
    await models.close();
    await session.close();
  },

  // Long content in every view at three window sizes: long file names, a
  // heading of one long word, URLs, subtitles with their timings and the
  // wizard's steps. Nothing may stick out of the window or squeeze a column
  // of text (LAYOUT_PROBE); every faulty view is listed before the case fails.
  async layout() {
    prepare();
    const url = 'https://documents.example.com/archive/2026/quarterly-reports/board-of-directors/appendix-b-financial-tables.html';
    const folder = path.join(tmp, 'Board_meeting_papers_for_the_annual_general_assembly_2026');
    fs.mkdirSync(folder);
    const markdown = path.join(folder, 'Quarterly_report_for_the_board_of_directors_including_every_appendix_and_annex_final_version.md');
    fs.writeFileSync(markdown, [
      '# Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaftsvorstandsvorsitzender',
      `The full tables are at ${url} for everyone on the board.`,
      url,
      '- A list item with a few ordinary words in it, long enough to wrap at the narrowest window size here.',
      'A closing paragraph of the report, with a few words to translate.',
    ].join('\n\n') + '\n');
    const subtitles = path.join(folder, 'Interview_with_the_chief_financial_officer_about_the_annual_results_english_subtitles.srt');
    const cues = [];
    for (let n = 1; n <= 4; n++) {
      cues.push(`${n}\n00:00:0${n},000 --> 00:00:0${n},900\nThis is subtitle number ${n} of the interview, said at some length by the speaker.\n`);
    }
    fs.writeFileSync(subtitles, cues.join('\n'));
    // A document that cannot be opened: its card fails and its Preview says why.
    const broken = path.join(folder, 'Signed_agreement_between_both_parties_with_every_schedule_and_exhibit_attached.docx');
    fs.writeFileSync(broken, 'this is no Word document');
    const session = await openApp();
    const { driver } = session;
    await dropOnPage(driver, [markdown, subtitles, broken]);
    await waitFor('the jobs to finish', async () => driver.executeScript(`const cards = [...document.querySelectorAll('.card')];
      return cards.length === 3 && cards.map((c) => c.dataset.status).join() === 'done,done,error'`), 60000);
    await click(driver, '#nav-quick');
    await $(driver, '#quick-text').sendKeys(url);
    await click(driver, '#quick-translate');
    await waitText(driver, '#quick-output', (value) => value !== 'Translating…' && value !== 'The translation appears here.', 30000);
    // A notice (with a long file name in it) over the views.
    await dropOnPage(driver, [path.join(folder, 'Scanned_signature_page_of_the_agreement_between_both_parties_2026.pdf')]);
    await waitFor('the notice', () => exists(driver, '#notice'));

    const faults = [];
    const look = async (size, view) => {
      await sleep(200);
      const found = await driver.executeScript(LAYOUT_PROBE, 120);
      for (const fault of found.slice(0, 6)) faults.push(`${size} ${view}: ${fault}`);
      if (found.length > 6) faults.push(`${size} ${view}: and ${found.length - 6} more`);
      await screenshot(`layout-${size}-${view}`);
    };
    await click(driver, '#nav-docs');
    const jobs = await driver.executeScript('return [...document.querySelectorAll(".card")].map((c) => c.dataset.job)');
    const failedJob = jobs.pop();
    const sizes = [[700, 500], [800, 600], [1280, 800]];
    for (const [width, height] of sizes) {
      await resizeWindow(driver, width, height);
      const size = `${width}x${height}`;
      await click(driver, '#nav-docs');
      await look(size, 'documents');
      await click(driver, '#nav-quick');
      await look(size, 'quick');
      for (const [n, id] of jobs.entries()) {
        await click(driver, '#nav-docs');
        await click(driver, `.card[data-job="${id}"] .preview`);
        await waitFor('the page', () => exists(driver, '#preview-grid'));
        await look(size, n === 0 ? 'preview-markdown' : 'preview-subtitles');
      }
      await $(driver, `#preview-job option[value="${failedJob}"]`).then((option) => option.click());
      await waitFor('the reason', () => exists(driver, '#preview-missing'));
      await look(size, 'preview-failed');
      await click(driver, '#nav-settings');
      await waitFor('the model rows', () => exists(driver, '.model-row'));
      await look(size, 'settings');
      await click(driver, '#replay-wizard');
      await waitFor('the wizard', () => exists(driver, '#wizard'));
      assert.equal(await exists(driver, '#wizard-notice'), false, 'a notice from before the wizard stays out of it');
      await look(size, 'wizard-welcome');
      await click(driver, '#wizard-next');
      await look(size, 'wizard-downloads');
      await click(driver, '#wizard-skip');
      await waitFor('the wizard to close', async () => !(await exists(driver, '#wizard')));
    }
    // The notice has come and gone over an empty Documents view: the room
    // kept for it leaves the view nothing to scroll.
    await click(driver, '#nav-docs');
    await click(driver, '#clear-finished');
    await click(driver, '#notice .dismiss');
    await waitFor('the empty view', () => exists(driver, '#drop-area'));
    for (const [width, height] of sizes) {
      await resizeWindow(driver, width, height);
      await sleep(200);
      const [scrolls, shows] = await driver.executeScript(`const content = document.getElementById('content');
        return [content.scrollHeight, content.clientHeight];`);
      if (scrolls > shows) faults.push(`${width}x${height} documents-empty: ${scrolls} px to scroll in ${shows} px`);
      await screenshot(`layout-${width}x${height}-documents-empty`);
    }
    await session.close();
    assert.deepEqual(faults, [], `layout faults:\n${faults.join('\n')}`);
  },

  // The update bar, "Later", and the overlay of a required update, from a
  // loopback vendor server.
  async updates() {
    prepare();
    let vendor = await vendorServer({ manifest: { latest: '99.0.0', notes: 'Faster documents', url: 'https://example.com/get' } });
    let session = await openApp({ ARDENTIC_API_BASE: vendor.base });
    let { driver } = session;
    await waitText(driver, '#update-bar span', 'Version 99.0.0 is available: Faster documents.');
    assert.ok(vendor.requests.some((url) => url === '/api/updates/translate?platform=linux'), vendor.requests.join(' '));
    await screenshot('update-bar');
    await click(driver, '#update-bar button.primary');
    await waitFor('the browser', () => browserCalls().includes('https://example.com/get'));
    await driver.findElement(By.xpath('//button[text()="Later"]')).click();
    await waitFor('the bar to go', async () => !(await exists(driver, '#update-bar')));
    await session.close();
    await vendor.close();

    vendor = await vendorServer({ manifest: { latest: '99.0.0', minSupported: '98.0.0', url: 'https://example.com/must' } });
    session = await openApp({ ARDENTIC_API_BASE: vendor.base });
    ({ driver } = session);
    await waitText(driver, '#update-overlay h2', 'Update needed');
    assert.equal(await text(driver, '#update-overlay p'),
      'This version of Ardentic Translate has to be updated before it can keep running. The download only takes a moment.');
    assert.equal(await exists(driver, '#update-bar'), false);
    assert.equal(await driver.executeScript('return document.activeElement.id'), 'update-download');
    await screenshot('update-required');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor('the browser', () => browserCalls().includes('https://example.com/must'));
    await session.close();
    await vendor.close();
  },

  // A model that cannot load: the engine-error notice stays although the
  // worker reports "idle" right after "error".
  async engine_error() {
    prepare();
    const session = await openApp({ TRANSLATE_LLM_MODEL: path.join(testModels, 'corrupt.gguf') });
    const { driver } = session;
    await click(driver, '#nav-quick');
    await $(driver, '#quick-text').sendKeys('Hello there.');
    await click(driver, '#quick-translate');
    await waitFor('the engine error', () => exists(driver, '#engine-error'), 30000);
    await waitText(driver, '#engine-status', 'Ready', 10000);
    await sleep(500);
    assert.ok(await exists(driver, '#engine-error'), 'the engine error vanished with the idle status');
    const message = await text(driver, '#engine-error');
    log(`engine error: ${message}`);
    assert.notEqual(message, '');
    await screenshot('engine-error');
    await session.close();
  },
  // Cancelling the job on show in the Preview: the view no longer shows a
  // page under a drop-down that has lost its job.
  async preview_cancel() {
    prepare();
    const short = writeDocument('short.txt', 6);
    const long = writeDocument('long.txt', 2000);
    const session = await openApp();
    const { driver } = session;
    await dropOnPage(driver, [short, long]);
    await waitFor('the long job to run', async () => driver.executeScript(`const card = document.querySelectorAll('.card')[1];
      return card?.dataset.status === 'working' && Number(card.querySelector('progress')?.value ?? 0) > 0;`), 60000);
    await click(driver, '.card:nth-child(2) .preview');
    await waitFor('the long job\'s page', () => exists(driver, '#preview-grid'));
    assert.equal((await previewChoice(driver)).shown, 'long.txt → Spanish');

    await click(driver, '#nav-docs');
    await click(driver, '.card:nth-child(2) .cancel');
    await waitFor('the cancel', async () => driver.executeScript(
      'return document.querySelectorAll(".card")[1]?.dataset.status === "cancelled"'), 30000);
    await click(driver, '#nav-preview');
    const choice = await previewChoice(driver);
    assert.deepEqual(choice, { shown: 'Choose…', options: ['Choose…', 'short.txt → Spanish'] });
    assert.equal(await exists(driver, '#preview-grid'), false, 'the cancelled job\'s page is still shown');
    assert.equal(await exists(driver, '#preview-loading'), false);
    await screenshot('preview-cancelled');

    // With no job left to show, the view says how to get one.
    await click(driver, '#nav-docs');
    await click(driver, '#clear-finished');
    await click(driver, '#nav-preview');
    assert.equal(await text(driver, '.preview h1'), 'Preview');
    await session.close();
  },

  // With the model loaded, a document starts on the worker at once, so its
  // first events may reach the page before the reply that names its job:
  // each of several long documents in a row still shows its progress and
  // Cancel while it runs, and each of several quick texts its translation.
  async events_before_reply() {
    prepare();
    const session = await openApp();
    const { driver } = session;
    await dropOnPage(driver, [writeDocument('warm-up.txt', 2)]);
    await waitFor('the model to load', async () => (await $(driver, '.card').getAttribute('data-status')) === 'done', 60000);
    await click(driver, '#clear-finished');
    await waitFor('the drop area again', () => exists(driver, '#drop-area'));

    for (let n = 1; n <= 3; n++) {
      const statuses = await recordTexts(driver, `status-${n}`, '.card-status');
      await dropOnPage(driver, [writeDocument(`minutes-${n}.txt`, 3000)]);
      await waitFor(`minutes-${n}.txt to show its progress and Cancel`, () => driver.executeScript(`const card = document.querySelector('.card');
        return card?.dataset.status === 'working' && Number(card.querySelector('progress')?.value ?? 0) > 0 &&
          card.querySelector('.cancel') !== null;`), 20000)
        .catch(async (error) => assert.fail(`${error.message}; the card went through ${JSON.stringify(await statuses())}`));
      assert.match(await text(driver, '.card-status'), /^translating \d+ of 3000/);
      await click(driver, '.card .cancel');
      await waitFor('the cancel', async () => (await $(driver, '.card').getAttribute('data-status')) === 'cancelled', 30000);
      log(`minutes-${n}.txt: ${JSON.stringify((await statuses()).slice(0, 3))} … cancelled`);
      await click(driver, '#clear-finished');
      await waitFor('the drop area again', () => exists(driver, '#drop-area'));
    }

    await click(driver, '#nav-quick');
    for (let n = 1; n <= 5; n++) {
      await driver.executeScript('const box = document.getElementById("quick-text"); box.value = ""; box.dispatchEvent(new Event("input"))');
      await $(driver, '#quick-text').sendKeys(`Good morning, meeting number ${n}.`);
      await click(driver, '#quick-translate');
      const output = await waitText(driver, '#quick-output', (value) => value !== 'Translating…' && value !== '' &&
        value !== 'The translation appears here.', 20000);
      log(`quick text ${n}: ${JSON.stringify(output)}`);
    }
    await session.close();
  },

  // A document that cannot be opened fails at once; chosen in the Preview, it
  // says why instead of loading for ever.
  async preview_failed() {
    prepare();
    const broken = path.join(tmp, 'contract.docx');
    fs.writeFileSync(broken, 'this is no Word document');
    const session = await openApp();
    const { driver } = session;
    await dropOnPage(driver, [broken]);
    await waitFor('the job to fail', async () => (await exists(driver, '.card')) &&
      (await $(driver, '.card').getAttribute('data-status')) === 'error', 60000);
    const error = await text(driver, '.card-error');
    assert.notEqual(error, '');
    await click(driver, '#nav-preview');
    const select = await $(driver, '#preview-job');
    await select.findElement(By.css('option[value]:not([value=""])')).click();
    await waitText(driver, '#preview-missing', `This document has no preview: ${error}`, 5000)
      .catch(async (failure) => assert.fail(`${failure.message}; the view shows ${JSON.stringify(await content(driver, '.preview'))}`));
    assert.equal(await exists(driver, '#preview-loading'), false);
    await screenshot('preview-failed');
    await session.close();
  },

  // Messages raised while the setup wizard is open show in the wizard: a
  // blocked model, a download that fails, a download that cannot start.
  async wizard_messages() {
    prepare({ onboarded: false, models: [] });
    const folder = path.join(tmp, 'served');
    fs.mkdirSync(folder);
    // The Good file is missing (404); the Better request is never answered.
    const models = await modelServer({ folder, stall: [MODEL_FILES.better] });
    const session = await openApp({
      TRANSLATE_MODELS_BASE: `${models.base}/models`, TRANSLATE_FAKE_VRAM_MB: '0', TRANSLATE_FAKE_RAM_MB: '32768',
    });
    const { driver } = session;
    await waitText(driver, '#wizard-title', 'Welcome to Ardentic Translate');
    await click(driver, '#wizard-next');
    await waitFor('the cards', () => exists(driver, '[data-item="best"]'));

    await pressAndStay(driver, '[data-item="best"]', () => waitText(driver, '#wizard #wizard-notice span',
      'The Best model is not available on this PC: Needs a graphics card with at least 16 GB of video memory.'));
    assert.ok(await $(driver, '#wizard-notice').isDisplayed());
    await screenshot('wizard-blocked');
    await click(driver, '#wizard-notice .dismiss');
    await waitFor('the message to go', async () => !(await exists(driver, '#wizard-notice')));

    await click(driver, '[data-item="good"]');
    await waitText(driver, '#wizard #wizard-notice span', /^The download did not finish: .*404/);
    assert.equal(await exists(driver, '[data-item="good"]:disabled'), false, 'the Good card stays disabled');

    // A download the page does not know of holds the back end's one slot.
    assert.equal((await call(driver, 'download_model', { id: 'better' })).ok, true);
    await waitFor('the stalled request', () => models.requests.some((r) => r.url.endsWith(MODEL_FILES.better)));
    await click(driver, '[data-item="good"]');
    await waitText(driver, '#wizard #wizard-notice span', 'a download is already in progress');
    await call(driver, 'cancel_download', {});
    await models.close();
    await session.close();
  },

  // A first run with the model server refusing every connection: the
  // download fails at once, its "model:error" overtaking the reply of
  // download_model. It ends with the failure and nothing left downloading,
  // in the wizard and behind it, and a document added afterwards asks again
  // and ends in the same failure instead of waiting.
  async download_refused() {
    prepare({ onboarded: false, models: [] });
    const base = await refusingBase();
    const session = await openApp({ TRANSLATE_MODELS_BASE: `${base}/models` });
    const { driver } = session;
    const refused = /^The download did not finish: download failed: .*(refused|connect)/i;
    // A command's reply comes after the replies of those sent before it, so
    // once it is in, the page has had download_model's reply too.
    const settled = () => call(driver, 'get_status', {});
    const downloadShown = () => driver.executeScript(`return [...document.querySelectorAll(
      '#model-download, #wizard-note, .wizard-progress, [data-model] progress')].map((el) => el.textContent.trim())`);

    await waitText(driver, '#wizard-title', 'Welcome to Ardentic Translate');
    await click(driver, '#wizard-next');
    await waitText(driver, '#wizard-next', 'Download and continue');
    await click(driver, '#wizard-next');
    await waitText(driver, '#wizard #wizard-notice span', refused);
    await settled();
    await waitText(driver, '#wizard-note', /^Good: Hy-MT2 1\.8B is not downloaded yet\./, 2000);
    assert.deepEqual((await downloadShown()).filter((t) => t.startsWith('Downloading')), [],
      'the wizard shows a download that does not run');
    await click(driver, '#wizard-back');
    await waitText(driver, '#wizard-next', 'Download and continue', 2000);
    assert.equal(await exists(driver, '[data-item="good"]:disabled'), false, 'the Good card stays disabled');
    await click(driver, '#wizard-skip');
    await waitFor('the wizard to close', async () => !(await exists(driver, '#wizard')));
    assert.deepEqual(await downloadShown(), [], 'the main window shows a download that does not run');

    const doc = writeDocument('minutes.txt', 3);
    await dropOnPage(driver, [doc]);
    await waitFor('the download to be asked for again', async () => (await exists(driver, '#notice span')) &&
      refused.test(await text(driver, '#notice span')));
    await settled();
    assert.deepEqual(await downloadShown(), [], 'the dropped file waits for a download that does not run');
    assert.equal(await exists(driver, '.card'), false);
    await click(driver, '#nav-settings');
    await waitFor('the model rows', () => exists(driver, '.model-row'));
    assert.deepEqual(await driver.executeScript(`return [...document.querySelectorAll('[data-model="good"] .control button')]
      .map((b) => b.textContent.trim())`), ['Download']);
    await screenshot('download-refused');
    await session.close();
  },

  // Deleting the model in use: the top bar and the rows then name the model
  // the back end falls back to.
  async model_remove() {
    prepare({ models: ['good', 'better'], settings: { model: 'better' } });
    // Enough memory for Better on the processor, whatever this machine has.
    const session = await openApp({ TRANSLATE_FAKE_VRAM_MB: '0', TRANSLATE_FAKE_RAM_MB: '32768' });
    const { driver } = session;
    await waitText(driver, '#model-chip', 'Better model');
    await click(driver, '#nav-quick');
    await $(driver, '#quick-text').sendKeys('Good morning.');
    await click(driver, '#quick-translate');
    await waitText(driver, '#quick-output', (value) => value !== 'Translating…' && value !== '', 30000);
    assert.equal((await call(driver, 'get_status', {})).value.model, 'better');

    await click(driver, '#model-chip');
    const controls = (id) => driver.executeScript(`return [...document.querySelectorAll('[data-model="${id}"] .control > *')]
      .map((el) => el.textContent.trim()).filter((t) => t !== '' && !t.endsWith('%'))`);
    await waitFor('the model rows', () => exists(driver, '.model-row'));
    assert.deepEqual(await controls('better'), ['Active', '✕']);
    await click(driver, '[data-model="better"] .remove');
    await waitFor('the Better file to go', () => !fs.existsSync(path.join(modelsDir, MODEL_FILES.better)));
    await waitText(driver, '#model-chip', 'Good model');
    await waitFor('Good to be active', async () => (await controls('good')).join() === 'Active');
    assert.deepEqual(await controls('better'), ['Download']);
    assert.equal(await exists(driver, '#settings-error'), false);
    assert.equal((await call(driver, 'get_settings', {})).value.model, null);
    await screenshot('settings-model-removed');
    await session.close();
  },

  // The keyboard focus stays on a control when the one that had it goes
  // away: the drop area, a card's Preview, the wizard.
  async focus() {
    prepare();
    const doc = writeDocument('letter.txt', 30);
    let session = await openApp({ VELLORAN_TEST_DIALOG_ANSWER: JSON.stringify({ sequence: [[doc]] }) });
    let { driver } = session;
    await pressOn(driver, '#drop-area', Key.ENTER);
    await waitFor('the card', () => exists(driver, '.card'));
    await waitFor('the focus to settle', async () => (await focused(driver)) === 'add-files', 2000)
      .catch(async () => assert.fail(`after Enter on the drop area the focus is on ${await focused(driver)}`));
    await waitFor('the job to finish', async () => (await $(driver, '.card').getAttribute('data-status')) === 'done', 60000);
    await click(driver, '.card .preview');
    await waitFor('the preview', () => exists(driver, '#preview-grid'));
    await waitFor('the focus to settle', async () => (await focused(driver)) === 'preview-job', 2000)
      .catch(async () => assert.fail(`after Preview on a card the focus is on ${await focused(driver)}`));
    await screenshot('focus-preview');
    await session.close();

    // A first run in a fresh folder: the wizard opens.
    fs.rmSync(configDir, { recursive: true });
    prepare({ onboarded: false, models: [] });
    session = await openApp();
    ({ driver } = session);
    await waitText(driver, '#wizard-title', 'Welcome to Ardentic Translate');
    await pressOn(driver, '#wizard-skip', Key.ENTER);
    await waitFor('the wizard to close', async () => !(await exists(driver, '#wizard')));
    await waitFor('the focus to settle', async () => (await focused(driver)) === 'drop-area', 2000)
      .catch(async () => assert.fail(`after Skip setup the focus is on ${await focused(driver)}`));
    await screenshot('focus-after-setup');
    // A replayed wizard gives the focus back to Replay.
    await click(driver, '#nav-settings');
    await pressOn(driver, '#replay-wizard', Key.ENTER);
    await waitFor('the wizard', () => exists(driver, '#wizard-skip'));
    await pressOn(driver, '#wizard-skip', Key.ENTER);
    await waitFor('the wizard to close', async () => !(await exists(driver, '#wizard')));
    await waitFor('the focus to settle', async () => (await focused(driver)) === 'replay-wizard', 2000)
      .catch(async () => assert.fail(`after a replayed setup the focus is on ${await focused(driver)}`));
    await session.close();
  },
};

const name = process.argv[2];
if (!cases[name]) {
  console.error(`unknown case ${name}; cases: ${Object.keys(cases).join(' ')}`);
  process.exit(2);
}
cases[name]().then(
  () => log(`${name}: passed`),
  (error) => {
    console.error(error);
    process.exit(1);
  });
