// What the page does: commands to the back end and the flows around them.
// Every function works on the shared page state.
import { page } from './state.svelte.js';
import { errorText, fileName, extension, isDocument } from './texts.js';
import { jobEvents } from './job_events.js';
import { eventOrder } from './event_order.js';
import { modelDownloads } from './model_downloads.js';
import { chosenModel, modelRow, goodInstalled, providerChangeNeedsCudaDialog } from './models.js';
import { PAGE_SIZE, clampPage, keepsPreviewedJob } from './preview.js';
import { newestOnly } from './latest.js';

const shell = () => window.velloran;
export const invoke = (name, args) => shell().invoke(name, args);
const ignore = () => {};

export const VENDOR_SITE = 'https://ardentic.com';

export function settingsRecord() {
  return {
    executionProvider: page.provider,
    model: page.selectedModel,
    targetLang: page.targetLang,
    analytics: page.analytics,
    checkUpdates: page.checkUpdates,
  };
}

export const saveSettings = () => invoke('set_settings', { settings: settingsRecord() });

// Saves from the Settings view: a failure becomes the settings error.
export async function saveSettingsShown() {
  try {
    await saveSettings();
  } catch (error) {
    page.settingsError = errorText(error);
  }
}

export function changeLanguage(code) {
  page.targetLang = code;
  saveSettings().catch(ignore);
}

export function showView(view) {
  page.view = view;
}

// Every event of the back end is counted here as it arrives.
export const order = eventOrder();

export async function refreshModelInfo() {
  try {
    page.modelInfo = await invoke('model_info');
  } catch {
    // The rows stay as they were.
  }
}

// Jobs and files ----------------------------------------------------------------

// A job that ended leaves the Preview when it was cancelled; any other shows
// its last page.
export const jobs = jobEvents(page, {
  ended(id) {
    dropGonePreview();
    if (page.view === 'preview' && page.previewJob === id) fetchPreview();
  },
});

export const downloads = modelDownloads(page, { invoke, order, refreshModelInfo, saveSettings, submitFiles });

export async function submitFiles(paths) {
  page.notice = '';
  const to = page.targetLang;
  try {
    await jobs.filesRequested(invoke('translate_files', { paths, to }), to);
  } catch (error) {
    const message = errorText(error);
    if (message.includes('NO_MODEL')) downloads.waitForGood(paths);
    else page.notice = message;
  }
}

export function dropFiles(paths) {
  const documents = (paths || []).filter(isDocument);
  if (documents.length === 0) {
    page.notice = 'Drop documents: Word (docx), subtitles (srt, vtt), text or markdown.';
    return;
  }
  page.view = 'docs';
  submitFiles(documents);
}

export function onDragDrop({ payload }) {
  if (payload.type === 'over') page.dragOver = true;
  else if (payload.type === 'drop') {
    page.dragOver = false;
    dropFiles(payload.paths);
  } else page.dragOver = false;
}

export async function pickFiles() {
  let chosen;
  try {
    chosen = await shell().dialog.open({
      multiple: true,
      filters: [{ name: 'Documents', extensions: ['docx', 'srt', 'vtt', 'txt', 'md', 'markdown'] }],
    });
  } catch (error) {
    page.notice = errorText(error);
    return;
  }
  if (!chosen || (Array.isArray(chosen) && chosen.length === 0)) return;
  submitFiles(Array.isArray(chosen) ? chosen : [chosen]);
}

export const cancelJob = (id) => invoke('cancel_job', { id }).catch(ignore);

export function clearFinished() {
  const finished = page.jobs.filter((job) => job.status !== 'queued' && job.status !== 'working');
  for (const job of finished) invoke('forget_job', { id: job.id }).catch(ignore);
  page.jobs = page.jobs.filter((job) => job.status === 'queued' || job.status === 'working');
  dropGonePreview();
}

export async function saveAs(result) {
  const ext = extension(result.suggestedName);
  let dest;
  try {
    dest = await shell().dialog.save({
      defaultPath: result.suggestedName,
      filters: [{ name: 'Translated file', extensions: [ext] }],
    });
  } catch (error) {
    page.notice = errorText(error);
    return;
  }
  if (!dest) return;
  try {
    await invoke('export_file', { src: result.outPath, dest });
    page.notice = `Saved ${fileName(dest)}`;
  } catch (error) {
    page.notice = errorText(error);
  }
}

// Quick text ------------------------------------------------------------------

export async function quickTranslate() {
  if (page.quickBusy || page.quickText.trim() === '') return;
  page.quickOutput = '';
  page.quickBusy = true;
  try {
    await jobs.quickRequested(invoke('quick_translate', { text: page.quickText, to: page.targetLang }));
  } catch (error) {
    page.quickBusy = false;
    const message = errorText(error);
    if (message.includes('NO_MODEL')) {
      page.quickOutput = '';
      page.view = 'settings';
      page.notice = 'Download the Good translation model first (one time, in Settings).';
    } else {
      page.quickOutput = message;
    }
  }
}

export async function copyText(value, done, failed) {
  try {
    await navigator.clipboard.writeText(value);
    return done;
  } catch {
    return failed;
  }
}

export async function copyQuickOutput() {
  page.notice = await copyText(page.quickOutput, 'Copied.', 'Copy failed. Select the text and copy it manually.');
}

// Models ------------------------------------------------------------------------

export async function startModelDownload(id) {
  page.settingsError = '';
  try {
    await downloads.start(id);
  } catch (error) {
    page.settingsError = errorText(error);
  }
}

export async function chooseModel(id) {
  const row = modelRow(page.modelInfo, id);
  if (row && row.tier && row.tier.level === 'blocked') return;
  page.selectedModel = id;
  page.settingsError = '';
  try {
    await saveSettings();
  } catch (error) {
    page.settingsError = errorText(error);
    return;
  }
  if (row && !row.installed && !page.modelDownloading) await startModelDownload(id);
}

export const cancelModelDownload = () => invoke('cancel_download').catch(ignore);

// Removing the chosen model makes the back end fall back to another: the
// choice is read again, so the top bar and the rows name the model in use.
// The engine reports "idle" once it has let go of a removed model.
export async function removeModel(id) {
  try {
    await invoke('remove_model', { id });
  } catch (error) {
    page.settingsError = errorText(error);
  }
  await refreshModelInfo();
  try {
    page.selectedModel = chosenModel(await invoke('get_settings'), page.modelInfo);
  } catch {
    // The choice stays as it was.
  }
}

// The wizard's download request: a blocked model only explains itself. Its
// messages go to the notice, which the wizard shows while it is open.
export async function wizardDownload(id) {
  const row = modelRow(page.modelInfo, id);
  if (row && row.tier && row.tier.level === 'blocked') {
    page.notice = `The ${row.label} model is not available on this PC: ${row.tier.note}`;
    return;
  }
  page.notice = '';
  try {
    await downloads.start(id);
  } catch (error) {
    page.notice = errorText(error);
  }
}

// Onboarding --------------------------------------------------------------------

export function finishOnboarding() {
  const shown = page.wizardOpen;
  page.wizardOpen = false;
  page.onboarded = true;
  invoke('set_onboarded', { on: true }).catch(ignore);
  if (shown) saveSettings().catch(ignore);
}

export function decideWizard() {
  if (page.onboarded || page.wizardOpen) return;
  if (goodInstalled(page.modelInfo)) finishOnboarding();
  else page.wizardOpen = true;
}

export function openWizard() {
  page.wizardOpen = true;
}

// Provider and CUDA -------------------------------------------------------------

export async function changeProvider(provider) {
  page.providerChangeRunning = true;
  page.settingsError = '';
  try {
    if (provider === 'cuda') {
      page.providerInfo = await invoke('provider_info');
      if (providerChangeNeedsCudaDialog(provider, page.providerInfo)) {
        page.cudaError = '';
        page.cudaDialogOpen = true;
        return;
      }
    }
    await invoke('set_settings', { settings: { ...settingsRecord(), executionProvider: provider } });
    page.provider = provider;
  } catch (error) {
    page.settingsError = errorText(error);
  } finally {
    page.providerChangeRunning = false;
  }
}

export async function downloadCuda() {
  page.cudaError = '';
  page.cudaDownloading = true;
  page.cudaCancelling = false;
  page.cudaReceived = 0;
  page.cudaPhase = 'Downloading';
  const overtaken = order.since('cuda');
  try {
    await invoke('download_cuda');
  } catch (error) {
    if (!overtaken()) page.cudaDownloading = false;
    page.cudaError = errorText(error);
  }
}

export async function cancelCuda() {
  if (!page.cudaDownloading) {
    page.cudaDialogOpen = false;
    return;
  }
  page.cudaCancelling = true;
  const overtaken = order.since('cuda');
  try {
    await invoke('cancel_cuda_download');
  } catch (error) {
    // A CUDA event since has closed the dialog or said why.
    if (overtaken()) return;
    page.cudaCancelling = false;
    page.cudaError = errorText(error);
  }
}

// MCP ---------------------------------------------------------------------------

export async function refreshMcpInfo() {
  try {
    page.mcpInfo = await invoke('mcp_info');
  } catch {
    page.mcpInfo = null;
  }
}

export async function connectClaude() {
  page.mcpNote = '';
  try {
    await invoke('mcp_add_claude');
    await refreshMcpInfo();
    page.mcpNote = 'Added. Restart Claude Desktop and the tools appear automatically.';
  } catch (error) {
    page.mcpNote = errorText(error);
  }
}

export async function disconnectClaude() {
  page.mcpNote = '';
  try {
    await invoke('mcp_remove_claude');
    await refreshMcpInfo();
  } catch (error) {
    page.mcpNote = errorText(error);
  }
}

export async function copyMcpConfig() {
  page.mcpNote = await copyText(page.mcpInfo?.snippet ?? '', 'Copied.',
    'Copy failed. Select the snippet text and copy it manually.');
}

// Updates -----------------------------------------------------------------------

export function openUpdateUrl() {
  const url = page.updateInfo && page.updateInfo.url;
  if (url) invoke('open_update_url', { url }).catch(ignore);
}

// Preview -----------------------------------------------------------------------

const showPreviewPage = newestOnly((data, failure) => {
  page.pageData = data;
  page.pageFailure = failure === null ? null : errorText(failure);
});

export function previewJob(id) {
  if (page.previewJob !== id) {
    page.previewPage = 0;
    page.pageData = null;
    page.pageFailure = null;
  }
  page.previewJob = id;
  page.view = 'preview';
  fetchPreview();
}

// The job on show leaves the Preview once its card is cancelled or cleared.
export function dropGonePreview() {
  if (page.previewJob === null || keepsPreviewedJob(page.jobs, page.previewJob)) return;
  page.previewJob = null;
  page.pageData = null;
  page.pageFailure = null;
  // A reply still on its way for that job is dropped.
  fetchPreview();
}

// A failed fetch empties the page data, as does having no job to show.
export function fetchPreview() {
  const id = page.previewJob;
  if (id === null) return showPreviewPage(Promise.resolve(null));
  return showPreviewPage(invoke('job_preview', { id, from: page.previewPage * PAGE_SIZE, count: PAGE_SIZE }));
}

export function turnPreviewPage(step, pages) {
  page.previewPage = clampPage(page.previewPage + step, pages);
  fetchPreview();
}
