// The cards and the quick text as the worker's events move them on.
//
// The reply that names a job and the job's own events travel apart: with
// the model already loaded, a document starts at once, and its "job:start",
// its progress and even its result may reach the page before
// translate_files has answered with its id; a quick text's result may
// overtake the id of quick_translate. Events for an id the page does not
// know yet are kept while a request that may name it is on its way, and
// take effect as soon as its reply arrives. Once no request is on its way,
// the ones that no reply named are dropped.
import { fileName } from './texts.js';
import { latestPerFrame } from './coalesce.js';

// A handler that throws on a live event is reported by the shell, which
// throws it again in a task of its own; a held event that throws is
// reported the same way.
const rethrowLater = (error) => setTimeout(() => { throw error; });

// `page` holds `jobs`, `lastQuickId`, `quickBusy` and `quickOutput`;
// `ended(id)` runs after a job's result took effect; `schedule` gives the
// progress its frame; `report(error)` is told of a held event that threw.
export function jobEvents(page, { ended = () => {}, schedule, report = rethrowLater } = {}) {
  const findJob = (id) => page.jobs.find((job) => job.id === id);
  let repliesAwaited = 0;
  const early = new Map();  // id → events in arrival order

  // Keeps an event of an id no reply has named; false when no reply can.
  function keep(id, name, payload) {
    if (repliesAwaited === 0) return false;
    const events = early.get(id) ?? [];
    // Only the newest progress matters; it keeps its place before a result.
    if (name === 'job:progress' && events.at(-1)?.name === 'job:progress') events.pop();
    events.push({ name, payload });
    early.set(id, events);
    return true;
  }

  function start({ id }) {
    const job = findJob(id);
    if (job) job.status = 'working';
    else keep(id, 'job:start', { id });
  }

  function applyProgress(payload) {
    const { id, done, total, elapsedMs, etaMs } = payload;
    const job = findJob(id);
    if (!job) {
      keep(id, 'job:progress', payload);
      return;
    }
    job.done = done;
    job.total = total;
    job.elapsedMs = elapsedMs;
    job.etaMs = etaMs ?? null;
  }

  // A long job reports every segment; the cards take the newest count once
  // per frame, so the window keeps up with the user.
  const progress = latestPerFrame(applyProgress, schedule);

  function result(payload) {
    const { id, ok, cancelled, result: output, error } = payload;
    const job = findJob(id);
    if (!job) {
      keep(id, 'job:result', payload);
      return;
    }
    if (ok && output) {
      job.status = 'done';
      job.result = output;
    } else if (cancelled) {
      job.status = 'cancelled';
    } else {
      job.status = 'error';
      job.error = error || 'failed';
    }
    job.etaMs = null;
    ended(id);
  }

  function quickResult(payload) {
    const { id, ok, text, error } = payload;
    if (id !== page.lastQuickId) {
      keep(id, 'quick:result', payload);
      return;
    }
    page.quickBusy = false;
    page.quickOutput = ok ? (text ?? '') : (error || 'translation failed');
  }

  // Events that waited take effect at once, progress too: a result may follow it.
  const apply = {
    'job:start': start,
    'job:progress': applyProgress,
    'job:result': result,
    'quick:result': quickResult,
  };

  // A reply has arrived (`ids` are the ones it named, none for a failure):
  // what waited for them takes effect, each event on its own, as if it had
  // arrived now. One that throws is reported and costs only itself: the
  // others still move their cards, and the request has not failed.
  function settle(ids) {
    repliesAwaited -= 1;
    const waiting = ids.flatMap((id) => early.get(id) ?? []);
    for (const id of ids) early.delete(id);
    if (repliesAwaited === 0) early.clear();
    for (const { name, payload } of waiting) {
      try {
        apply[name](payload);
      } catch (error) {
        report(error);
      }
    }
  }

  // Waits for `reply`, the promise of a request that may name jobs; `take`
  // turns the reply into the ids it names. The request is settled exactly
  // once, whatever `take` throws.
  async function awaitNaming(reply, take) {
    repliesAwaited += 1;
    let ids = [];
    try {
      const value = await reply;
      ids = take(value);
      return value;
    } finally {
      settle(ids);
    }
  }

  function addCards(items, to) {
    for (const item of items) {
      page.jobs.push({
        id: item.id,
        path: item.path,
        name: fileName(item.path),
        to,
        status: 'queued',
        done: 0,
        total: 0,
        elapsedMs: 0,
        etaMs: null,
        result: null,
        error: '',
      });
    }
    return items.map((item) => item.id);
  }

  return {
    handlers: { ...apply, 'job:progress': (payload) => progress.push(payload.id, payload) },
    // Applies the progress still waiting for its frame, before any other
    // event, so a job's result always lands after its last progress.
    flush: () => progress.flush(),
    // The reply of translate_files, sent with target `to`: one queued card
    // per item. Resolves to the items; a failed request rejects.
    filesRequested: (reply, to) => awaitNaming(reply, (items) => addCards(items, to)),
    // The reply of quick_translate: its result is the one to show.
    quickRequested: (reply) => awaitNaming(reply, (id) => {
      page.lastQuickId = id;
      return [id];
    }),
  };
}
