// Progress that arrives faster than the window can draw it: only the newest
// value of each key is kept and applied once per frame. `flush` applies what
// is waiting at once, for events that must come after it (a job's start and
// result).
export function latestPerFrame(apply, schedule = (run) => requestAnimationFrame(run)) {
  const waiting = new Map();
  let scheduled = false;

  function flush() {
    scheduled = false;
    const values = [...waiting.values()];
    waiting.clear();
    for (const value of values) apply(value);
  }

  return {
    push(key, value) {
      // A key already waiting keeps its place: jobs are applied in the order
      // their progress first arrived.
      waiting.set(key, value);
      if (!scheduled) {
        scheduled = true;
        schedule(() => {
          if (scheduled) flush();
        });
      }
    },
    flush() {
      if (waiting.size > 0) flush();
    },
  };
}
