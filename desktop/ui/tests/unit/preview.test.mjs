import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clampPage, keepsPolling, keepsPreviewedJob, missingPageReason, pageCount, previewableJobs,
} from '../../src/lib/preview.js';

test('pages of 12', () => {
  const cases = [[null, 1], [{ total: 0 }, 1], [{ total: 12 }, 1], [{ total: 13 }, 2], [{ total: 25 }, 3]];
  for (const [data, pages] of cases) assert.equal(pageCount(data), pages, JSON.stringify(data));
});

test('page arrows stay within the pages', () => {
  const cases = [[-1, 3, 0], [0, 3, 0], [2, 3, 2], [3, 3, 2], [1, 1, 0]];
  for (const [page, pages, expected] of cases) assert.equal(clampPage(page, pages), expected);
});

test('previewable jobs are neither queued nor cancelled', () => {
  const jobs = ['queued', 'working', 'done', 'cancelled', 'error'].map((status, id) => ({ id, status }));
  assert.deepEqual(previewableJobs(jobs).map((j) => j.status), ['working', 'done', 'error']);
});

test('polling goes on while the job is queued or working', () => {
  assert.deepEqual(['queued', 'working', 'done', 'cancelled', 'error'].map((status) => keepsPolling({ status })),
    [true, true, false, false, false]);
  assert.equal(keepsPolling(null), false);
});

test('the job on show stays only while its card can be previewed', () => {
  const jobs = [{ id: 1, status: 'working' }, { id: 2, status: 'cancelled' }, { id: 3, status: 'done' },
    { id: 4, status: 'error' }, { id: 5, status: 'queued' }];
  const cases = [[1, true], [3, true], [4, true], [2, false], [5, false], [9, false], [null, false]];
  for (const [id, kept] of cases) assert.equal(keepsPreviewedJob(jobs, id), kept, `job ${id}`);
});

test('a job that ended without a page says why; one that may still get a page keeps loading', () => {
  const opening = 'opening /docs/a.docx: not a zip archive';
  const cases = [
    ['failed, no such job', { status: 'error', error: opening }, 'no such job', opening],
    ['failed without a text', { status: 'error', error: '' }, 'no such job', 'no such job'],
    ['done, the fetch failed', { status: 'done', error: '' }, 'no such job', 'no such job'],
    ['failed, no fetch answered yet', { status: 'error', error: opening }, null, null],
    ['working, the fetch failed', { status: 'working', error: '' }, 'no such job', null],
    ['queued, the fetch failed', { status: 'queued', error: '' }, 'no such job', null],
    ['no card', null, 'no such job', null],
  ];
  for (const [name, job, failure, reason] of cases) assert.equal(missingPageReason(job, failure), reason, name);
});
