import { test } from 'node:test';
import assert from 'node:assert/strict';
import { latestPerFrame } from '../../src/lib/coalesce.js';

// A frame clock the test advances by hand.
function frames() {
  let queue = [];
  return {
    schedule: (run) => queue.push(run),
    next() {
      const runs = queue;
      queue = [];
      for (const run of runs) run();
    },
    get waiting() { return queue.length; },
  };
}

test('only the newest progress of each job reaches the frame, in the order the jobs first reported', () => {
  const clock = frames();
  const applied = [];
  const progress = latestPerFrame((value) => applied.push(value), clock.schedule);
  progress.push(1, 'job 1: 1 of 9');
  progress.push(2, 'job 2: 1 of 4');
  progress.push(1, 'job 1: 2 of 9');
  progress.push(1, 'job 1: 3 of 9');
  assert.equal(clock.waiting, 1, 'one frame is asked for, however many events arrive');
  assert.deepEqual(applied, []);
  clock.next();
  assert.deepEqual(applied, ['job 1: 3 of 9', 'job 2: 1 of 4']);
  clock.next();
  assert.deepEqual(applied, ['job 1: 3 of 9', 'job 2: 1 of 4'], 'nothing is applied twice');
  progress.push(2, 'job 2: 2 of 4');
  clock.next();
  assert.deepEqual(applied.at(-1), 'job 2: 2 of 4');
});

test('a flush before a result applies the waiting progress first, and the frame then has nothing left', () => {
  const clock = frames();
  const applied = [];
  const progress = latestPerFrame((value) => applied.push(value), clock.schedule);
  progress.push(7, 'progress 9 of 10');
  progress.flush();
  applied.push('result');
  clock.next();
  assert.deepEqual(applied, ['progress 9 of 10', 'result']);
  progress.flush();
  assert.deepEqual(applied, ['progress 9 of 10', 'result']);
  // Progress after the flush asks for a frame of its own.
  progress.push(8, 'progress 1 of 3');
  assert.equal(clock.waiting, 1);
  clock.next();
  assert.deepEqual(applied.at(-1), 'progress 1 of 3');
});
