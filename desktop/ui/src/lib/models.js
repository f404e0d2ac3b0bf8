// The page's own model table and the rules that combine it with the back
// end's model_info and provider_info replies. Pure functions.
import { percentText, sizeGb } from './texts.js';

export const MODEL_TABLE = [
  { id: 'good', title: 'Good: Hy-MT2 1.8B', blurb: 'Small and quick. Fast on most computers.', sizeMb: 1081, large: false },
  { id: 'better', title: 'Better: Hy-MT2 7B', blurb: 'A larger model. Requires 6 GB of VRAM.', sizeMb: 4411, large: false },
  {
    id: 'best',
    title: 'Best: Gemma 4 26B',
    blurb: 'The best possible translation quality. Requires a strong GPU with at least 16 GB VRAM.',
    sizeMb: 13590,
    large: true,
  },
];

export const tableEntry = (id) => MODEL_TABLE.find((m) => m.id === id) || null;

export function modelRow(modelInfo, id) {
  return (modelInfo && Array.isArray(modelInfo.models) && modelInfo.models.find((m) => m.id === id)) || null;
}

const level = (row) => (row && row.tier ? row.tier.level : null);

// The model the user has chosen, from get_settings and model_info: the
// settings' model, else model_info's choice, else Good. The back end clears
// the setting when its model is deleted, so this is also the model in use
// after a removal.
export function chosenModel(settings, modelInfo) {
  return settings?.model || modelInfo?.selected || 'good';
}

// The model the top bar names: the engine's, else the selected one.
export function modelChipLabel(modelInfo, engineModel, selectedModel) {
  const row = modelRow(modelInfo, engineModel || selectedModel);
  return `${row ? row.label : 'Good'} model`;
}

// The Good model counts as installed without model info or without its row.
export function goodInstalled(modelInfo) {
  const row = modelRow(modelInfo, 'good');
  return row ? Boolean(row.installed) : true;
}

export function wizardNote(id, row) {
  switch (level(row)) {
    case 'blocked':
      return tableEntry(id)?.large ? 'needs a graphics card with 16 GB of video memory' : 'not enough memory on this PC';
    case 'cpu':
      return 'runs on the processor';
    case 'warn':
      return '⚠ tight on video memory, slower';
    default:
      return null;
  }
}

// The setup wizard's download items, one per row of the model table.
export function wizardItems({ modelInfo, downloading, downloadId, received, total }) {
  const progress = downloading && total > 0 ? received / total : null;
  return MODEL_TABLE.map((entry) => {
    const row = modelRow(modelInfo, entry.id);
    return {
      id: entry.id,
      title: entry.title,
      blurb: entry.blurb,
      size: sizeGb(row ? row.sizeMb : entry.sizeMb),
      installed: row ? Boolean(row.installed) : entry.id === 'good',
      downloading: downloading && downloadId === entry.id,
      progress,
      optional: entry.id !== 'good',
      note: wizardNote(entry.id, row),
    };
  });
}

// The sentence after the hardware line on the wizard's Downloads step.
export function wizardBestSentence(modelInfo) {
  const row = modelRow(modelInfo, 'best');
  if (!row) return '';
  if (level(row) === 'ok') return ' The Best model will run at full speed here.';
  if (level(row) === 'warn') return ' The Best model would only partly fit on the graphics card, so Good is the faster pick.';
  return ' The Best model needs a graphics card with 16 GB of video memory.';
}

// The one control of a model row in Settings, by the first rule that holds:
// {kind: "progress"}, {kind: "blocked"}, {kind: "active", remove},
// {kind: "use", remove} or {kind: "download"}.
export function modelControl(row, { downloading, downloadId, engineModel, selectedModel }) {
  const remove = row.id !== 'good';
  if (downloading && downloadId === row.id) return { kind: 'progress' };
  if (level(row) === 'blocked') return { kind: 'blocked' };
  const active = (engineModel || selectedModel) === row.id;
  if (row.installed && active) return { kind: 'active', remove };
  if (row.installed) return { kind: 'use', remove };
  return { kind: 'download' };
}

// The second line of a model row and its colour: "warn", "error" or "".
export function modelNote(row, { selectedModel, downloading, downloadId }) {
  let text = row.tier && row.tier.note ? row.tier.note : '';
  const thisDownloading = downloading && downloadId === row.id;
  if (row.id === selectedModel && !row.installed && !thisDownloading) {
    text += `${text ? ' ' : ''}Not downloaded yet: the Good model is used until it is.`;
  }
  let tone = '';
  if (level(row) === 'blocked') tone = 'error';
  else if (level(row) === 'warn' || (level(row) === 'cpu' && row.id !== 'good')) tone = 'warn';
  return { text, tone };
}

// The percent text of a running model download: "…" while the total is 0.
export function downloadPercent(received, total) {
  return total > 0 ? percentText(received / total) : '…';
}

// The execution-provider choices: Metal only where it is offered.
export function providerOptions(info) {
  const options = [
    { value: 'vulkan', label: 'Vulkan', disabled: !(info && info.vulkan) },
    { value: 'cuda', label: 'CUDA', disabled: !(info && info.cuda) },
  ];
  if (info && info.metal) options.push({ value: 'metal', label: 'Metal', disabled: false });
  options.push({ value: 'cpu', label: 'CPU', disabled: false });
  return options;
}

export function providerSelectDisabled({ providerInfo, changeRunning, cudaDownloading }) {
  return !providerInfo || changeRunning || cudaDownloading;
}

// A change to CUDA without its files opens the download dialog instead of saving.
export function providerChangeNeedsCudaDialog(provider, info) {
  return provider === 'cuda' && !(info && info.cudaInstalled);
}
