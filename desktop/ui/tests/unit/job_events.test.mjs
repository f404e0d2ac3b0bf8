import { test } from 'node:test';
import assert from 'node:assert/strict';
import { jobEvents } from '../../src/lib/job_events.js';

// The part of the page state that the job events move, and a frame clock
// the test runs by hand.
function setUp() {
  const page = { jobs: [], lastQuickId: 0, quickBusy: false, quickOutput: '' };
  let frame = [];
  const ended = [];
  const events = jobEvents(page, { ended: (id) => ended.push(id), schedule: (run) => frame.push(run) });
  // As the page's listener does: progress waits for its frame, and any other
  // event applies the progress still waiting first.
  const emit = (name, payload) => {
    if (name !== 'job:progress') events.flush();
    events.handlers[name](payload);
  };
  const nextFrame = () => {
    const runs = frame;
    frame = [];
    for (const run of runs) run();
  };
  return { page, events, emit, nextFrame, ended };
}

// A request on its way through `send`, answered when the test likes; both
// answers resolve once the page has settled the request.
function request(send) {
  let resolve, reject;
  const reply = new Promise((res, rej) => { resolve = res; reject = rej; });
  const settled = send(reply).then(() => null, (error) => error);
  return {
    answer: (value) => { resolve(value); return settled; },
    fail: (error) => { reject(error); return settled; },
  };
}
const files = (events) => request((reply) => events.filesRequested(reply, 'de'));
const quick = (events) => request((reply) => events.quickRequested(reply));

const progress = (id, done, total) => ['job:progress', { id, done, total, elapsedMs: 10 * done, etaMs: 500 }];
const start = (id) => ['job:start', { id }];
const done = (id) => ['job:result', { id, ok: true, cancelled: false, result: { outPath: '/out/a.es.txt' }, error: null }];
const failed = (id) => ['job:result', { id, ok: false, cancelled: false, result: null, error: 'opening a.docx: not a zip' }];
const cancelled = (id) => ['job:result', { id, ok: false, cancelled: true, result: null, error: null }];
const card = (job) => ({ status: job.status, done: job.done, total: job.total, error: job.error });

// The worker's events for job 7 reach the page before or after the reply of
// translate_files, with or without a frame between them: the card ends the
// same either way.
test('a file job\'s events take effect whether they come before or after the reply that names it', async () => {
  const cases = [
    { name: 'start before the reply', before: [start(7)], after: [],
      card: { status: 'working', done: 0, total: 0, error: '' } },
    { name: 'start and progress before, a frame passes', before: [start(7), progress(7, 3, 40)], frame: true, after: [],
      card: { status: 'working', done: 3, total: 40, error: '' } },
    { name: 'start and progress before, no frame yet', before: [start(7), progress(7, 3, 40)], after: [],
      card: { status: 'working', done: 3, total: 40, error: '' } },
    { name: 'start before, progress after', before: [start(7)], after: [progress(7, 5, 40)],
      card: { status: 'working', done: 5, total: 40, error: '' } },
    { name: 'the whole job before the reply', before: [start(7), progress(7, 2, 2), done(7)], frame: true, after: [],
      card: { status: 'done', done: 2, total: 2, error: '' } },
    { name: 'a job that fails before the reply', before: [failed(7)], after: [],
      card: { status: 'error', done: 0, total: 0, error: 'opening a.docx: not a zip' } },
    { name: 'a job cancelled before the reply', before: [start(7), progress(7, 1, 9), cancelled(7)], after: [],
      card: { status: 'cancelled', done: 1, total: 9, error: '' } },
    { name: 'the reply first', before: [], after: [start(7), progress(7, 4, 40)],
      card: { status: 'working', done: 4, total: 40, error: '' } },
  ];
  for (const c of cases) {
    const { page, events, emit, nextFrame } = setUp();
    const sent = files(events);
    for (const [name, payload] of c.before) emit(name, payload);
    if (c.frame) nextFrame();
    await sent.answer([{ id: 7, path: '/docs/a.txt' }]);
    for (const [name, payload] of c.after) emit(name, payload);
    nextFrame();
    assert.deepEqual(card(page.jobs[0]), c.card, c.name);
    assert.equal(page.jobs[0].name, 'a.txt', c.name);
  }
});

test('a result that waited for its card ends it once, with the Preview told', async () => {
  const { page, events, emit, ended } = setUp();
  const sent = files(events);
  emit(...start(3));
  emit(...done(3));
  assert.deepEqual(ended, [], 'nothing ends before the card exists');
  await sent.answer([{ id: 3, path: 'a.txt' }]);
  assert.equal(page.jobs[0].status, 'done');
  assert.deepEqual(ended, [3]);
});

test('events of two requests on their way wait for their own replies', async () => {
  const { page, events, emit } = setUp();
  const first = files(events);
  const second = files(events);
  emit(...start(1));
  emit(...start(2));
  emit(...done(2));
  await second.answer([{ id: 2, path: 'b.srt' }]);
  await first.answer([{ id: 1, path: 'a.txt' }]);
  assert.deepEqual(page.jobs.map((job) => [job.id, job.status]), [[2, 'done'], [1, 'working']]);
});

test('events that no reply names are not kept', async () => {
  const { page, events, emit } = setUp();
  // No request on its way: an unknown job is ignored at once.
  emit(...start(9));
  const failing = files(events);
  emit(...start(8));
  // The request fails (e.g. NO_MODEL): nothing it could have named is kept.
  assert.equal(await failing.fail(new Error('NO_MODEL')).then((error) => error.message), 'NO_MODEL');
  await files(events).answer([{ id: 8, path: 'a.txt' }, { id: 9, path: 'b.txt' }]);
  assert.deepEqual(page.jobs.map((job) => job.status), ['queued', 'queued']);
});

test('a quick result shows whether it comes before or after the reply of its id', async () => {
  const texts = { id: 5, ok: true, text: 'Guten Morgen', error: null };
  for (const resultFirst of [true, false]) {
    const { page, events, emit } = setUp();
    page.quickBusy = true;
    const sent = quick(events);
    if (resultFirst) emit('quick:result', texts);
    await sent.answer(5);
    if (!resultFirst) emit('quick:result', texts);
    assert.equal(page.lastQuickId, 5);
    assert.equal(page.quickBusy, false, `result first: ${resultFirst}`);
    assert.equal(page.quickOutput, 'Guten Morgen', `result first: ${resultFirst}`);
  }
});

test('a quick result of an earlier request changes nothing, before or after the reply', async () => {
  const { page, events, emit } = setUp();
  page.lastQuickId = 4;
  page.quickBusy = true;
  const sent = quick(events);
  emit('quick:result', { id: 2, ok: true, text: 'old', error: null });
  await sent.answer(6);
  emit('quick:result', { id: 4, ok: true, text: 'older', error: null });
  assert.equal(page.quickBusy, true);
  assert.equal(page.quickOutput, '');
  emit('quick:result', { id: 6, ok: false, text: null, error: null });
  assert.equal(page.quickOutput, 'translation failed');
});

// A held event whose handler throws (here the Preview, told of a result
// that waited) is reported and costs only itself: the other held events
// still move their cards, and the request has not failed, so no notice
// says it did.
test('a held event that throws costs only itself', async () => {
  const page = { jobs: [], lastQuickId: 0, quickBusy: false, quickOutput: '' };
  const reported = [];
  const events = jobEvents(page, {
    ended: (id) => { if (id === 1) throw new Error('the preview is gone'); },
    schedule: () => {},
    report: (error) => reported.push(error.message),
  });
  const sent = files(events);
  for (const [name, payload] of [start(1), done(1), start(2), start(3), failed(3)]) events.handlers[name](payload);
  const failure = await sent.answer([{ id: 1, path: 'a.txt' }, { id: 2, path: 'b.txt' }, { id: 3, path: 'c.docx' }]);
  assert.deepEqual(page.jobs.map((job) => [job.id, job.status]), [[1, 'done'], [2, 'working'], [3, 'error']]);
  assert.equal(failure, null, 'the request failed');
  assert.deepEqual(reported, ['the preview is gone']);
});

// Whatever throws while a reply is taken (a malformed reply, or the Preview
// told of a result that waited for it), the request counts as answered once:
// a later request's early events still wait for it.
test('each request is settled exactly once, also when taking its reply throws', async () => {
  const cases = [
    { name: 'a reply that is no list', reply: { id: 1 }, before: [], fails: /not iterable/ },
    { name: 'the Preview fails on a result that waited', reply: [{ id: 1, path: 'a.txt' }], before: [start(1), done(1)],
      fails: null },
  ];
  for (const c of cases) {
    const page = { jobs: [], lastQuickId: 0, quickBusy: false, quickOutput: '' };
    const events = jobEvents(page, {
      ended: () => { throw new Error('the preview is gone'); },
      schedule: () => {},
      report: () => {},
    });
    const first = files(events);
    for (const [name, payload] of c.before) events.handlers[name](payload);
    const failure = await first.answer(c.reply);
    if (c.fails) assert.match(String(failure), c.fails, c.name);
    else assert.equal(failure, null, c.name);

    const second = files(events);
    events.handlers['job:start']({ id: 2 });
    assert.equal(await second.answer([{ id: 2, path: 'b.txt' }]), null, c.name);
    assert.equal(page.jobs.find((job) => job.id === 2).status, 'working', c.name);
  }
});
