// Start-up and the back end's events.
import { page } from './state.svelte.js';
import { bestWarning } from './texts.js';
import { chosenModel } from './models.js';
import {
  invoke, changeProvider, decideWizard, downloads, jobs, onDragDrop, order, submitFiles,
} from './actions.js';

const ignore = () => {};

function onEngineStatus({ state, message, model }) {
  page.engineState = state;
  page.engineMessage = message ?? null;
  page.engineModel = model ?? null;
  // A failed set-up reports "error" and then at once "idle": the error stays
  // on screen until the engine is loaded again.
  if (state === 'error' && message) page.engineError = message;
  else if (state === 'loading') page.engineError = '';
  if (!page.bestWarningShown) {
    const warning = bestWarning({ state, model }, page.modelInfo);
    if (warning) {
      page.bestWarningShown = true;
      page.notice = warning;
    }
  }
}

async function onCudaDone() {
  const wasCancelling = page.cudaCancelling;
  page.cudaDialogOpen = false;
  page.cudaDownloading = false;
  page.cudaCancelling = false;
  try {
    page.providerInfo = await invoke('provider_info');
    page.provider = page.providerInfo.selected;
  } catch {
    // The provider stays as it was.
  }
  if (!wasCancelling) changeProvider('cuda');
}

function onCudaError({ message }) {
  page.cudaDownloading = false;
  if (page.cudaCancelling) {
    page.cudaCancelling = false;
    page.cudaDialogOpen = false;
  } else {
    page.cudaError = message;
  }
}

const handlers = {
  'engine:status': onEngineStatus,
  ...jobs.handlers,
  ...downloads.handlers,
  'cuda:progress': ({ received, total, phase }) => {
    page.cudaReceived = received;
    page.cudaTotal = total;
    page.cudaPhase = phase;
  },
  'cuda:done': onCudaDone,
  'cuda:error': onCudaError,
};

// Listens first, then tells the shell the page is ready, then asks the back
// end for what the window shows, in this order.
export async function start() {
  const shell = window.velloran;
  for (const [event, handler] of Object.entries(handlers)) {
    // Progress still waiting for its frame comes before any other event.
    shell.listen(event, ({ payload }) => {
      order.arrived(event);
      if (event !== 'job:progress') jobs.flush();
      handler(payload ?? {});
    });
  }
  shell.onDragDrop(onDragDrop);
  try {
    await shell.ready();
    await loadState();
  } catch {
    // A failed start-up call ends the sequence; the page stays usable.
  }
  page.started = true;
  performance.mark('started');
}

async function loadState() {
  page.languages = await invoke('languages');
  const settings = await invoke('get_settings');
  page.providerInfo = await invoke('provider_info');
  page.provider = page.providerInfo.selected;
  page.analytics = settings.analytics !== false;
  page.checkUpdates = settings.checkUpdates !== false;
  if (typeof settings.targetLang === 'string' && settings.targetLang !== '') page.targetLang = settings.targetLang;
  const overtaken = order.since('engine');
  const status = await invoke('get_status');
  if (!overtaken()) page.engineState = status.state;
  try {
    page.modelInfo = await invoke('model_info');
    page.selectedModel = page.modelInfo.selected;
  } catch {
    // Without model info the page uses its own table.
  }
  page.selectedModel = chosenModel(settings, page.modelInfo);
  page.onboarded = await invoke('onboarded');
  decideWizard();
  if (page.checkUpdates) {
    invoke('check_updates').then((info) => { page.updateInfo = info; }, ignore);
  }
  let paths = [];
  try {
    paths = await invoke('dev_autodrop');
  } catch {
    paths = [];
  }
  if (Array.isArray(paths) && paths.length > 0) submitFiles(paths);
}
