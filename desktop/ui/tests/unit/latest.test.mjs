import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newestOnly } from '../../src/lib/latest.js';

// A request that the test answers when it likes.
function pending() {
  let resolve, reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

test('a reply that arrives after a newer request was sent is dropped', async () => {
  const shown = [];
  const show = newestOnly((value) => shown.push(value));
  const first = pending();
  const second = pending();
  const a = show(first.promise);
  const b = show(second.promise);
  second.resolve('page 2');
  await b;
  first.resolve('page 1');
  await a;
  assert.deepEqual(shown, ['page 2']);
});

test('replies in order are all shown; a failure shows null with its error', async () => {
  const shown = [];
  const show = newestOnly((value, failure) => shown.push([value, failure]));
  await show(Promise.resolve('one'));
  await show(Promise.reject('no such job'));
  await show(Promise.resolve('three'));
  assert.deepEqual(shown, [['one', null], [null, 'no such job'], ['three', null]]);
});

test('an older failure does not empty a newer page', async () => {
  const shown = [];
  const show = newestOnly((value) => shown.push(value));
  const first = pending();
  const a = show(first.promise);
  await show(Promise.resolve('newer'));
  first.reject('late failure');
  await a;
  assert.deepEqual(shown, ['newer']);
});
