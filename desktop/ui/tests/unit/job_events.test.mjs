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

const progress = (id, done, total) => ['job:progress', { id, done, total, elapsedMs: 10 * done, etaMs: 500 }];
const start = (id) => ['job:start', { id }];
const done = (id) => ['job:result', { id, ok: true, cancelled: false, result: { outPath: '/out/a.es.txt' }, error: null }];
const failed = (id) => ['job:result', { id, ok: false, cancelled: false, result: null, error: 'opening a.docx: not a zip' }];
const cancelled = (id) => ['job:result', { id, ok: false, cancelled: true, result: null, error: null }];
const card = (job) => ({ status: job.status, done: job.done, total: job.total, error: job.error });

// The worker's events for job 7 reach the page before or after the reply of
// translate_files, with or without a frame between them: the card ends the
// same either way.
test('a file job\'s events take effect whether they come before or after the reply that names it', () => {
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
    events.requestSent();
    for (const [name, payload] of c.before) emit(name, payload);
    if (c.frame) nextFrame();
    events.filesQueued([{ id: 7, path: '/docs/a.txt' }], 'de');
    for (const [name, payload] of c.after) emit(name, payload);
    nextFrame();
    assert.deepEqual(card(page.jobs[0]), c.card, c.name);
    assert.equal(page.jobs[0].name, 'a.txt', c.name);
  }
});

test('a result that waited for its card ends it once, with the Preview told', () => {
  const { page, events, emit, ended } = setUp();
  events.requestSent();
  emit(...start(3));
  emit(...done(3));
  assert.deepEqual(ended, [], 'nothing ends before the card exists');
  events.filesQueued([{ id: 3, path: 'a.txt' }], 'de');
  assert.equal(page.jobs[0].status, 'done');
  assert.deepEqual(ended, [3]);
});

test('events of two requests on their way wait for their own replies', () => {
  const { page, events, emit } = setUp();
  events.requestSent();
  events.requestSent();
  emit(...start(1));
  emit(...start(2));
  emit(...done(2));
  events.filesQueued([{ id: 2, path: 'b.srt' }], 'de');
  events.filesQueued([{ id: 1, path: 'a.txt' }], 'de');
  assert.deepEqual(page.jobs.map((job) => [job.id, job.status]), [[2, 'done'], [1, 'working']]);
});

test('events that no reply names are not kept', () => {
  const { page, events, emit } = setUp();
  // No request on its way: an unknown job is ignored at once.
  emit(...start(9));
  events.requestSent();
  emit(...start(8));
  // The request fails (e.g. NO_MODEL): nothing it could have named is kept.
  events.requestFailed();
  events.requestSent();
  events.filesQueued([{ id: 8, path: 'a.txt' }, { id: 9, path: 'b.txt' }], 'de');
  assert.deepEqual(page.jobs.map((job) => job.status), ['queued', 'queued']);
});

test('a quick result shows whether it comes before or after the reply of its id', () => {
  const texts = { id: 5, ok: true, text: 'Guten Morgen', error: null };
  for (const resultFirst of [true, false]) {
    const { page, events, emit } = setUp();
    page.quickBusy = true;
    events.requestSent();
    if (resultFirst) emit('quick:result', texts);
    events.quickQueued(5);
    if (!resultFirst) emit('quick:result', texts);
    assert.equal(page.lastQuickId, 5);
    assert.equal(page.quickBusy, false, `result first: ${resultFirst}`);
    assert.equal(page.quickOutput, 'Guten Morgen', `result first: ${resultFirst}`);
  }
});

test('a quick result of an earlier request changes nothing, before or after the reply', () => {
  const { page, events, emit } = setUp();
  page.lastQuickId = 4;
  page.quickBusy = true;
  events.requestSent();
  emit('quick:result', { id: 2, ok: true, text: 'old', error: null });
  events.quickQueued(6);
  emit('quick:result', { id: 4, ok: true, text: 'older', error: null });
  assert.equal(page.quickBusy, true);
  assert.equal(page.quickOutput, '');
  emit('quick:result', { id: 6, ok: false, text: null, error: null });
  assert.equal(page.quickOutput, 'translation failed');
});
