import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chosenModel, goodInstalled, modelChipLabel, modelControl, modelNote, providerChangeNeedsCudaDialog, providerOptions,
  providerSelectDisabled, wizardBestSentence, wizardItems, downloadPercent,
} from '../../src/lib/models.js';

const row = (id, level, installed, note = '') => ({
  id, label: id[0].toUpperCase() + id.slice(1), name: `${id} model`, sizeMb: 1024, installed, tier: { level, note },
});
const idle = { downloading: false, downloadId: 'good', engineModel: null, selectedModel: 'good' };

test('model row control: the first rule that holds decides', () => {
  const cases = [
    ['downloading wins over blocked', row('better', 'blocked', false), { ...idle, downloading: true, downloadId: 'better' },
      { kind: 'progress' }],
    ['another download does not show here', row('better', 'ok', false), { ...idle, downloading: true, downloadId: 'best' },
      { kind: 'download' }],
    ['blocked wins over installed', row('best', 'blocked', true), idle, { kind: 'blocked' }],
    ['installed and selected, engine has none', row('good', 'ok', true), idle, { kind: 'active', remove: false }],
    ['installed and the engine model', row('better', 'cpu', true), { ...idle, engineModel: 'better' },
      { kind: 'active', remove: true }],
    ['the engine model wins over the selected one', row('good', 'ok', true), { ...idle, engineModel: 'best' },
      { kind: 'use', remove: false }],
    ['installed, not active', row('best', 'warn', true), idle, { kind: 'use', remove: true }],
    ['not installed', row('better', 'ok', false), idle, { kind: 'download' }],
    ['selected but not installed', row('better', 'ok', false), { ...idle, selectedModel: 'better' }, { kind: 'download' }],
  ];
  for (const [what, model, context, expected] of cases) assert.deepEqual(modelControl(model, context), expected, what);
});

test('model row note and its colour', () => {
  const cases = [
    [row('good', 'cpu', true, 'Runs on the processor.'), idle, { text: 'Runs on the processor.', tone: '' }],
    [row('better', 'cpu', true, 'Runs on the processor.'), idle, { text: 'Runs on the processor.', tone: 'warn' }],
    [row('best', 'warn', true, 'Partly on the GPU.'), idle, { text: 'Partly on the GPU.', tone: 'warn' }],
    [row('best', 'blocked', false, 'Needs 16 GB.'), idle, { text: 'Needs 16 GB.', tone: 'error' }],
    [row('better', 'ok', false), { ...idle, selectedModel: 'better' },
      { text: 'Not downloaded yet: the Good model is used until it is.', tone: '' }],
    [row('better', 'cpu', false, 'Slow.'), { ...idle, selectedModel: 'better' },
      { text: 'Slow. Not downloaded yet: the Good model is used until it is.', tone: 'warn' }],
    [row('better', 'ok', false), { ...idle, selectedModel: 'better', downloading: true, downloadId: 'better' },
      { text: '', tone: '' }],
  ];
  for (const [model, context, expected] of cases) assert.deepEqual(modelNote(model, context), expected, model.id);
});

test('download percent', () => {
  assert.equal(downloadPercent(5, 0), '…');
  assert.equal(downloadPercent(1, 3), '33%');
});

test('execution providers: Metal only when offered, the rest disabled unless usable', () => {
  const cases = [
    [null, [['vulkan', true], ['cuda', true], ['cpu', false]]],
    [{ vulkan: true, cuda: false, metal: false }, [['vulkan', false], ['cuda', true], ['cpu', false]]],
    [{ vulkan: false, cuda: true, metal: false }, [['vulkan', true], ['cuda', false], ['cpu', false]]],
    [{ vulkan: false, cuda: false, metal: true }, [['vulkan', true], ['cuda', true], ['metal', false], ['cpu', false]]],
  ];
  for (const [info, expected] of cases) {
    assert.deepEqual(providerOptions(info).map((o) => [o.value, o.disabled]), expected, JSON.stringify(info));
  }
  assert.deepEqual(providerOptions({ metal: true }).map((o) => o.label), ['Vulkan', 'CUDA', 'Metal', 'CPU']);
});

test('the provider drop-down is disabled without info, during a change and a CUDA download', () => {
  const cases = [
    [{ providerInfo: null, changeRunning: false, cudaDownloading: false }, true],
    [{ providerInfo: {}, changeRunning: true, cudaDownloading: false }, true],
    [{ providerInfo: {}, changeRunning: false, cudaDownloading: true }, true],
    [{ providerInfo: {}, changeRunning: false, cudaDownloading: false }, false],
  ];
  for (const [state, expected] of cases) assert.equal(providerSelectDisabled(state), expected);
});

test('choosing CUDA opens the download dialog only without the CUDA files', () => {
  assert.equal(providerChangeNeedsCudaDialog('cuda', { cudaInstalled: false }), true);
  assert.equal(providerChangeNeedsCudaDialog('cuda', null), true);
  assert.equal(providerChangeNeedsCudaDialog('cuda', { cudaInstalled: true }), false);
  assert.equal(providerChangeNeedsCudaDialog('vulkan', { cudaInstalled: false }), false);
});

test('model chip names the engine model, else the selected one, else Good', () => {
  const info = { models: [row('good', 'ok', true), row('better', 'ok', true), row('best', 'ok', false)] };
  assert.equal(modelChipLabel(info, 'best', 'better'), 'Best model');
  assert.equal(modelChipLabel(info, null, 'better'), 'Better model');
  assert.equal(modelChipLabel(info, null, 'bogus'), 'Good model');
  assert.equal(modelChipLabel(null, 'best', 'best'), 'Good model');
});

test('the Good model counts as installed without model info or its row', () => {
  assert.equal(goodInstalled(null), true);
  assert.equal(goodInstalled({ models: [] }), true);
  assert.equal(goodInstalled({ models: [row('good', 'ok', false)] }), false);
  assert.equal(goodInstalled({ models: [row('good', 'ok', true)] }), true);
});

test('wizard items from the table and model_info', () => {
  const info = {
    models: [
      { ...row('good', 'cpu', false), sizeMb: 1081 },
      { ...row('better', 'warn', true), sizeMb: 4411 },
      { ...row('best', 'blocked', false), sizeMb: 13590 },
    ],
  };
  const items = wizardItems({ modelInfo: info, downloading: true, downloadId: 'good', received: 25, total: 100 });
  assert.deepEqual(items.map((i) => [i.id, i.size, i.installed, i.downloading, i.progress, i.optional, i.note]), [
    ['good', '1.1 GB', false, true, 0.25, false, 'runs on the processor'],
    ['better', '4.3 GB', true, false, 0.25, true, '⚠ tight on video memory, slower'],
    ['best', '13.3 GB', false, false, 0.25, true, 'needs a graphics card with 16 GB of video memory'],
  ]);
  assert.equal(items[0].title, 'Good: Hy-MT2 1.8B');

  const blockedSmall = wizardItems({ modelInfo: { models: [row('better', 'blocked', false)] }, downloading: false,
    downloadId: 'good', received: 0, total: 0 });
  assert.deepEqual(blockedSmall.map((i) => [i.id, i.size, i.installed, i.progress, i.note]), [
    ['good', '1.1 GB', true, null, null],
    ['better', '1.0 GB', false, null, 'not enough memory on this PC'],
    ['best', '13.3 GB', false, null, null],
  ]);
  const noTotal = wizardItems({ modelInfo: null, downloading: true, downloadId: 'good', received: 5, total: 0 });
  assert.equal(noTotal[0].progress, null);
});

test('the wizard sentence about the Best model', () => {
  const cases = [
    [null, ''],
    [{ models: [] }, ''],
    [{ models: [row('best', 'ok', false)] }, ' The Best model will run at full speed here.'],
    [{ models: [row('best', 'warn', false)] }, ' The Best model would only partly fit on the graphics card, so Good is the faster pick.'],
    [{ models: [row('best', 'cpu', false)] }, ' The Best model needs a graphics card with 16 GB of video memory.'],
    [{ models: [row('best', 'blocked', false)] }, ' The Best model needs a graphics card with 16 GB of video memory.'],
  ];
  for (const [info, expected] of cases) assert.equal(wizardBestSentence(info), expected);
});

test('the chosen model: the settings, else model_info, else Good', () => {
  const info = { selected: 'best', models: [] };
  const cases = [
    [{ model: 'better' }, info, 'better'],
    [{ model: null }, info, 'best'],
    [{ model: '' }, { selected: 'good' }, 'good'],
    [{ model: null }, null, 'good'],
    [null, null, 'good'],
  ];
  for (const [settings, modelInfo, expected] of cases) {
    assert.equal(chosenModel(settings, modelInfo), expected, JSON.stringify([settings, modelInfo]));
  }
});
