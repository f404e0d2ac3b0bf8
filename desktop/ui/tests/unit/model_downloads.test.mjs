import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventOrder } from '../../src/lib/event_order.js';
import { modelDownloads } from '../../src/lib/model_downloads.js';

const MIB = 1024 * 1024;

// The page state the download moves, a back end whose download_model the
// test answers when it likes, and the page's listener.
function setUp() {
  const page = {
    modelDownloading: false, downloadId: 'good', downloadReceived: 0, downloadTotal: 0,
    pendingFiles: [], notice: '', selectedModel: 'good',
  };
  const order = eventOrder();
  const submitted = [];
  const saved = [];
  let answer = null;
  const invoke = (name, args) => {
    assert.equal(name, 'download_model');
    return new Promise((resolve, reject) => { answer = { args, resolve, reject }; });
  };
  const downloads = modelDownloads(page, {
    invoke,
    order,
    refreshModelInfo: async () => {},
    saveSettings: async () => saved.push(page.selectedModel),
    submitFiles: (paths) => submitted.push(paths),
  });
  const emit = async ([name, payload]) => {
    order.arrived(name);
    await downloads.handlers[name](payload);
  };
  return { page, downloads, emit, submitted, saved, reply: () => answer };
}

const progress = (id, mb, totalMb = 1081) => ['model:progress', { id, received: mb * MIB, total: totalMb * MIB }];
const done = (id) => ['model:done', { id }];
const error = (id, message) => ['model:error', { id, message }];
const shown = (page) => ({
  downloading: page.modelDownloading, id: page.downloadId, receivedMb: page.downloadReceived / MIB,
  notice: page.notice, pending: [...page.pendingFiles],
});

// A file dropped without a model asks for the Good model; the download's
// events and the reply of download_model come in any order, and the page
// ends where the events say.
test('the download for waiting files ends where its events say, whatever the reply does', async () => {
  const refused = 'download failed: Failed to connect to 127.0.0.1 port 9: Connection refused';
  const cases = [
    { name: 'a failure before the reply', before: [error('good', refused)], reply: 'ok',
      shown: { downloading: false, id: 'good', receivedMb: 0, notice: `The download did not finish: ${refused}`, pending: [] },
      submitted: [] },
    { name: 'the whole download before the reply', before: [progress('good', 1081), done('good')], reply: 'ok',
      shown: { downloading: false, id: 'good', receivedMb: 1081, notice: '', pending: [] }, submitted: [['/docs/a.txt']] },
    { name: 'progress before the reply', before: [progress('good', 5)], reply: 'ok',
      shown: { downloading: true, id: 'good', receivedMb: 5, notice: '', pending: ['/docs/a.txt'] }, submitted: [] },
    { name: 'the reply first, then a failure', before: [], reply: 'ok', after: [error('good', refused)],
      shown: { downloading: false, id: 'good', receivedMb: 0, notice: `The download did not finish: ${refused}`, pending: [] },
      submitted: [] },
    { name: 'the request itself fails', before: [], reply: 'a download is already in progress',
      shown: { downloading: false, id: 'good', receivedMb: 0, notice: 'a download is already in progress', pending: [] },
      submitted: [] },
    // A failure on the page's side comes as an Error: its message is the notice.
    { name: 'the request fails with an Error', before: [], reply: new Error('the desktop shell is not reachable'),
      shown: { downloading: false, id: 'good', receivedMb: 0, notice: 'the desktop shell is not reachable', pending: [] },
      submitted: [] },
    // The download that holds the back end's one slot speaks before the
    // refusal: it runs, and the page keeps showing it.
    { name: 'the request fails after another download spoke', before: [progress('better', 40, 4411)],
      reply: 'a download is already in progress',
      shown: { downloading: true, id: 'better', receivedMb: 40, notice: 'a download is already in progress', pending: [] },
      submitted: [] },
  ];
  for (const c of cases) {
    const { page, downloads, emit, submitted, reply } = setUp();
    page.notice = 'Saved minutes.es.txt';
    const waiting = downloads.waitForGood(['/docs/a.txt']);
    assert.deepEqual(reply().args, { id: 'good' }, c.name);
    assert.equal(page.modelDownloading, true, `${c.name}: shown from the request on`);
    assert.equal(page.notice, '', c.name);
    for (const event of c.before) await emit(event);
    if (c.reply === 'ok') reply().resolve(null);
    else reply().reject(c.reply);
    await waiting;
    for (const event of c.after ?? []) await emit(event);
    assert.deepEqual(shown(page), c.shown, c.name);
    assert.deepEqual(submitted, c.submitted, c.name);
  }
});

// A later drop while the Good model downloads joins the waiting files and
// asks for nothing; after a failure, the next drop asks again.
test('files join a Good download under way, and ask again after it failed', async () => {
  const { page, downloads, emit, reply } = setUp();
  const first = downloads.waitForGood(['/docs/a.txt']);
  const asked = reply();
  await downloads.waitForGood(['/docs/b.md']);
  assert.equal(reply(), asked, 'a second download was asked for');
  assert.deepEqual(page.pendingFiles, ['/docs/a.txt', '/docs/b.md']);
  await emit(error('good', 'download failed: the server answered with HTTP status 404'));
  asked.resolve(null);
  await first;
  assert.deepEqual(page.pendingFiles, []);

  const again = downloads.waitForGood(['/docs/c.srt']);
  assert.notEqual(reply(), asked, 'no new download was asked for');
  await emit(error('good', 'download failed: the server answered with HTTP status 404'));
  reply().resolve(null);
  await again;
  assert.deepEqual(shown(page), {
    downloading: false, id: 'good', receivedMb: 0, pending: [],
    notice: 'The download did not finish: download failed: the server answered with HTTP status 404',
  });
});

// From Settings or the wizard: a failed request puts back what was shown,
// and a download of another model that finishes first is chosen.
test('a download started from Settings ends by its events, a refused one puts back what was shown', async () => {
  let { page, downloads, emit, saved, reply } = setUp();
  let started = downloads.start('better');
  await emit(progress('better', 4411, 4411));
  await emit(done('better'));
  reply().resolve(null);
  await started;
  assert.equal(page.modelDownloading, false);
  assert.equal(page.selectedModel, 'better');
  assert.deepEqual(saved, ['better']);

  ({ page, downloads, reply } = setUp());
  Object.assign(page, { downloadId: 'best', downloadReceived: 3 * MIB, downloadTotal: 9 * MIB });
  started = downloads.start('better');
  reply().reject('a download is already in progress');
  await assert.rejects(started, (failure) => failure === 'a download is already in progress');
  assert.deepEqual(shown(page), { downloading: false, id: 'best', receivedMb: 3, notice: '', pending: [] });
});
