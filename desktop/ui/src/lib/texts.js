// The page's texts that depend on numbers: time left, card lines, sizes and
// the download lines. Pure functions, tested as tables in tests/unit.

// Nearest whole number, halves upwards.
const nearest = (x) => Math.floor(x + 0.5);

export const MIB = 1024 * 1024;

export const ENGINE_STATE_TEXTS = {
  idle: 'Ready',
  loading: 'Loading model…',
  ready: 'Ready',
  working: 'Translating…',
  error: 'Engine error',
};

// A caught error as the page shows it, by the rule the shell's bridge uses
// for its own refusals: the back end's refusals arrive as text and show as
// they are; an Error shows its message, without the "Error: " that String()
// puts before it.
export function errorText(error) {
  return String(error?.message || error);
}

export function engineStateText(state) {
  return Object.hasOwn(ENGINE_STATE_TEXTS, state) ? ENGINE_STATE_TEXTS[state] : String(state);
}

// The status chip's style: "ready", "busy" or "error".
export function engineStateStyle(state) {
  if (state === 'loading' || state === 'working') return 'busy';
  if (state === 'error') return 'error';
  return 'ready';
}

export function timeLeftText(etaMs) {
  const s = nearest(etaMs / 1000);
  if (s < 5) return 'almost done';
  if (s < 60) return `about ${Math.max(5, 5 * nearest(s / 5))} seconds left`;
  const m = nearest(s / 60);
  if (m < 60) return m === 1 ? 'about 1 minute left' : `about ${m} minutes left`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `about ${h} h left` : `about ${h} h ${r} min left`;
}

// The last component of a path, split at "/" or "\", as a card names it.
export function fileName(path) {
  const parts = String(path).split(/[/\\]/);
  return parts[parts.length - 1];
}

// The text after the last "." of a name, or "" without one. A dot that
// starts the name is no extension: ".docx" has none.
export function extension(name) {
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? '' : name.slice(dot + 1);
}

// The file type of a path as translate_files reads it: the extension of the
// last component, split at "/" only (the back end runs on Linux, where "\"
// belongs to a name), after trailing "/" and "/." are dropped, since they
// name the folder before them. "." and ".." have none.
export function fileType(path) {
  let rest = String(path);
  for (;;) {
    rest = rest.replace(/\/+$/, '');
    if (!rest.endsWith('/.')) break;
    rest = rest.slice(0, -2);
  }
  return extension(rest.slice(rest.lastIndexOf('/') + 1));
}

export const DOCUMENT_TYPES = ['docx', 'srt', 'vtt', 'txt', 'md', 'markdown'];

// A-Z to a-z and nothing else, as the back end compares file types: full
// Unicode lower-casing would turn the Kelvin sign into "k" and let through a
// file that translate_files refuses, and with it the whole drop.
const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

export function isDocument(path) {
  return DOCUMENT_TYPES.includes(asciiLower(fileType(path)));
}

// The status line of a job card.
export function cardStatusText(card) {
  switch (card.status) {
    case 'queued':
      return 'queued';
    case 'working': {
      let text = `translating ${card.done} of ${card.total === 0 ? '…' : card.total} `;
      if (card.etaMs !== null && card.etaMs !== undefined) text += `· ${timeLeftText(card.etaMs)}`;
      else if (card.total !== 0 && card.done < 3) text += '· working out the time left';
      return text;
    }
    case 'done':
      return 'done';
    case 'cancelled':
      return 'cancelled';
    default:
      return 'failed';
  }
}

// The note under a finished card.
export function doneNote(result) {
  let text = `${result.segments} paragraphs in ${(result.elapsedMs / 1000).toFixed(1)} s `;
  const kept = result.keptOriginal ? result.keptOriginal.length : 0;
  if (kept > 0) text += `· ${kept} kept in the original language (marked so nothing is silently wrong)`;
  return text;
}

// "Good", "Better" or "Best" for a catalogue id.
export function tierLabel(id) {
  const text = String(id);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function modelDownloadNotice({ id, received, total, pending }) {
  const mb = (bytes) => (bytes / MIB).toFixed(0);
  let text = `Downloading the ${tierLabel(id)} translation model, one time only: ` +
    `${mb(received)} / ${total === 0 ? '?' : mb(total)} MB `;
  if (pending) text += '(your files start translating when it finishes)';
  return text;
}

// "{X} GB" from MiB, one decimal.
export function sizeGb(sizeMb) {
  return `${(sizeMb / 1024).toFixed(1)} GB`;
}

export function hardwareLine(hardware) {
  if (!hardware) return 'Checking this computer…';
  const memory = hardware.ramMb > 0 ? `, ${(hardware.ramMb / 1024).toFixed(0)} GB of memory` : '';
  if (hardware.name && hardware.vramMb > 0) {
    return `This PC: ${hardware.name} with ${(hardware.vramMb / 1024).toFixed(0)} GB of video memory${memory}.`;
  }
  return `This PC: no dedicated graphics card found${memory}. Translation runs on the processor.`;
}

// The line over the CUDA dialog's progress bar. Until the back end reports
// the download's size, only what has arrived is shown.
export function cudaProgressLine({ phase, received, total, cancelling }) {
  if (cancelling) return 'Cancelling…';
  const mb = (bytes) => nearest(bytes / 1e6);
  if (!(total > 0)) return received > 0 ? `${phase}… ${mb(received)} MB` : `${phase}…`;
  return `${phase}… ${mb(received)} of ${mb(total)} MB`;
}

export function percentText(progress) {
  return progress === null || progress === undefined ? '…' : `${nearest(progress * 100)}%`;
}

export function updateBarText(info) {
  return info.notes ? `Version ${info.latest} is available: ${info.notes}.` : `Version ${info.latest} is available.`;
}

export function updateRequiredText(info) {
  return 'This version of Ardentic Translate has to be updated before it can keep running' +
    (info.notes ? ` (${info.notes})` : '') + '. The download only takes a moment.';
}

export const BEST_WARNINGS = {
  cpu: 'The Best model is running on the processor, which is much slower. Switch to Good in Settings if you want speed.',
  warn: 'Only part of the Best model fits on your graphics card, so it runs slower than it could. Good is faster on this PC.',
};

// The Best-model warning for an engine status, or null.
export function bestWarning(status, modelInfo) {
  if (status.model !== 'best' || (status.state !== 'loading' && status.state !== 'ready')) return null;
  const row = modelInfo && modelInfo.models ? modelInfo.models.find((m) => m.id === 'best') : null;
  const level = row && row.tier ? row.tier.level : null;
  return Object.hasOwn(BEST_WARNINGS, level || '') ? BEST_WARNINGS[level] : null;
}
