import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bestWarning, cardStatusText, cudaProgressLine, doneNote, engineStateStyle, engineStateText, fileName, hardwareLine,
  isDocument, modelDownloadNotice, percentText, sizeGb, timeLeftText, updateBarText, updateRequiredText,
} from '../../src/lib/texts.js';

const table = (name, rows, fn) => {
  for (const [input, expected] of rows) {
    test(`${name}: ${JSON.stringify(input)}`, () => assert.equal(fn(input), expected));
  }
};

table('time left', [
  [0, 'almost done'],
  [4400, 'almost done'],
  [4500, 'about 5 seconds left'],
  [7000, 'about 5 seconds left'],
  [12400, 'about 10 seconds left'],
  [12500, 'about 15 seconds left'],
  [57600, 'about 60 seconds left'],
  [59499, 'about 60 seconds left'],
  [59500, 'about 1 minute left'],
  [89499, 'about 1 minute left'],
  [90000, 'about 2 minutes left'],
  [3540000, 'about 59 minutes left'],
  [3570000, 'about 1 h left'],
  [5400000, 'about 1 h 30 min left'],
  [7290000, 'about 2 h 2 min left'],
], timeLeftText);

const card = (fields) => ({ status: 'working', done: 0, total: 0, etaMs: null, ...fields });
table('card status', [
  [card({ status: 'queued' }), 'queued'],
  [card({}), 'translating 0 of … '],
  [card({ total: 40, done: 2 }), 'translating 2 of 40 · working out the time left'],
  [card({ total: 40, done: 3 }), 'translating 3 of 40 '],
  [card({ total: 40, done: 10, etaMs: 90000 }), 'translating 10 of 40 · about 2 minutes left'],
  [card({ total: 40, done: 1, etaMs: 0 }), 'translating 1 of 40 · almost done'],
  [card({ status: 'done' }), 'done'],
  [card({ status: 'cancelled' }), 'cancelled'],
  [card({ status: 'error' }), 'failed'],
  [card({ status: 'something else' }), 'failed'],
], cardStatusText);

table('done note', [
  [{ segments: 12, elapsedMs: 3456, keptOriginal: [] }, '12 paragraphs in 3.5 s '],
  [{ segments: 1, elapsedMs: 40, keptOriginal: [0, 4] },
    '1 paragraphs in 0.0 s · 2 kept in the original language (marked so nothing is silently wrong)'],
], doneNote);

table('model download notice', [
  [{ id: 'good', received: 0, total: 0, pending: false }, 'Downloading the Good translation model, one time only: 0 / ? MB '],
  [{ id: 'better', received: 524288 * 3, total: 1081 * 1048576, pending: true },
    'Downloading the Better translation model, one time only: 2 / 1081 MB (your files start translating when it finishes)'],
  [{ id: 'best', received: 1048576 * 100, total: 13590 * 1048576, pending: false },
    'Downloading the Best translation model, one time only: 100 / 13590 MB '],
], modelDownloadNotice);

table('size in GB', [[1081, '1.1 GB'], [4411, '4.3 GB'], [13590, '13.3 GB'], [0, '0.0 GB']], sizeGb);

table('hardware line', [
  [null, 'Checking this computer…'],
  [{ name: 'Radeon', vramMb: 16384, ramMb: 32768 }, 'This PC: Radeon with 16 GB of video memory, 32 GB of memory.'],
  [{ name: 'Radeon', vramMb: 8000, ramMb: 0 }, 'This PC: Radeon with 8 GB of video memory.'],
  [{ name: null, vramMb: 8192, ramMb: 16384 },
    'This PC: no dedicated graphics card found, 16 GB of memory. Translation runs on the processor.'],
  [{ name: 'Ryzen', vramMb: 0, ramMb: 0 }, 'This PC: no dedicated graphics card found. Translation runs on the processor.'],
], hardwareLine);

table('CUDA progress line', [
  [{ phase: 'Downloading', received: 0, total: 658_000_000 }, 'Downloading… 0 of 658 MB'],
  [{ phase: 'Downloading', received: 1_500_000, total: 658_499_999 }, 'Downloading… 2 of 658 MB'],
  [{ phase: 'Checking and installing', received: 658e6, total: 658e6 }, 'Checking and installing… 658 of 658 MB'],
  [{ phase: 'Downloading', received: 5, total: 9, cancelling: true }, 'Cancelling…'],
  // Before the back end has reported the download's size.
  [{ phase: 'Downloading', received: 0, total: 0 }, 'Downloading…'],
  [{ phase: 'Downloading', received: 12_400_000, total: 0 }, 'Downloading… 12 MB'],
  [{ phase: 'Downloading', received: 0, total: 0, cancelling: true }, 'Cancelling…'],
], cudaProgressLine);

table('percent', [[null, '…'], [undefined, '…'], [0, '0%'], [0.125, '13%'], [0.994, '99%'], [1, '100%']], percentText);

table('engine state text', [
  ['idle', 'Ready'], ['loading', 'Loading model…'], ['ready', 'Ready'], ['working', 'Translating…'],
  ['error', 'Engine error'], ['warming', 'warming'], ['constructor', 'constructor'],
], engineStateText);

table('engine state style', [
  ['idle', 'ready'], ['ready', 'ready'], ['loading', 'busy'], ['working', 'busy'], ['error', 'error'],
], engineStateStyle);

table('file name', [['/a/b/c.docx', 'c.docx'], ['C:\\x\\y.srt', 'y.srt'], ['plain', 'plain'], ['/dir/', '']], fileName);

table('accepted by a drop', [
  ['/x/a.docx', true], ['/x/A.DOCX', true], ['/x/b.srt', true], ['/x/c.vtt', true], ['/x/d.txt', true],
  ['/x/e.md', true], ['/x/f.Markdown', true], ['/x/g.pdf', false], ['/x/docx', false], ['/x.docx/readme', false],
  // Only A-Z are lower-cased, as translate_files does: the Kelvin sign
  // (U+212A) is no "k".
  ['/x/notes.MAR\u212ADOWN', false], ['/x/notes.MarkDown', true],
  // The last component and its extension as translate_files reads them: a
  // dot that starts the name is none, trailing "/" and "/." name the folder
  // before them, and "\" is part of a name.
  ['/x/.txt', false], ['.md', false], ['/x/..txt', true], ['/x/notes.', false], ['notes.srt', true],
  ['/x/a.txt/', true], ['/x/a.docx/.', true], ['a.srt/././/', true], ['/x/.', false], ['/x/..', false],
  ['/', false], ['', false], ['/x/a\\.txt', true], ['/x/a.txt\\b', false],
], isDocument);

table('update bar', [
  [{ latest: '1.2.0', notes: null }, 'Version 1.2.0 is available.'],
  [{ latest: '1.2.0', notes: 'Faster DOCX' }, 'Version 1.2.0 is available: Faster DOCX.'],
], updateBarText);

table('update required', [
  [{ notes: null }, 'This version of Ardentic Translate has to be updated before it can keep running. The download only takes a moment.'],
  [{ notes: 'security fix' },
    'This version of Ardentic Translate has to be updated before it can keep running (security fix). The download only takes a moment.'],
], updateRequiredText);

const info = (level) => ({ models: [{ id: 'best', tier: { level } }] });
const CPU = 'The Best model is running on the processor, which is much slower. Switch to Good in Settings if you want speed.';
const WARN = 'Only part of the Best model fits on your graphics card, so it runs slower than it could. Good is faster on this PC.';
table('Best warning', [
  [[{ state: 'loading', model: 'best' }, info('cpu')], CPU],
  [[{ state: 'ready', model: 'best' }, info('warn')], WARN],
  [[{ state: 'working', model: 'best' }, info('cpu')], null],
  [[{ state: 'ready', model: 'good' }, info('cpu')], null],
  [[{ state: 'ready', model: 'best' }, info('ok')], null],
  [[{ state: 'ready', model: 'best' }, null], null],
], ([status, modelInfo]) => bestWarning(status, modelInfo));
