// The model download as the page shows it, started from Settings, from the
// wizard or by files dropped without a model, and ended by its own events.
//
// A download that fails at once (no network, a refused connection, a 404)
// or finishes at once sends its last event before download_model answers.
// So the page shows the download from the moment it asks for it, and only
// the download's events end it; a request that fails started nothing and
// puts back what was shown before, unless a model event has spoken since.
import { errorText } from './texts.js';

const ignore = () => {};

// `page` holds the download fields, `pendingFiles`, `notice`,
// `selectedModel`; `order` is the page's event order; the functions are the
// page's own.
export function modelDownloads(page, { invoke, order, refreshModelInfo, saveSettings, submitFiles }) {
  // Asks for the download of `id`; the caller shows a failure.
  async function start(id) {
    const shown = {
      modelDownloading: page.modelDownloading,
      downloadId: page.downloadId,
      downloadReceived: page.downloadReceived,
      downloadTotal: page.downloadTotal,
    };
    Object.assign(page, { modelDownloading: true, downloadId: id, downloadReceived: 0, downloadTotal: 0 });
    const overtaken = order.since('model');
    try {
      await invoke('download_model', { id });
    } catch (error) {
      if (!overtaken()) Object.assign(page, shown);
      throw error;
    }
  }

  // Files dropped without a model wait for the Good model; a download of it
  // already under way takes them along.
  async function waitForGood(paths) {
    if (page.modelDownloading && page.downloadId === 'good') {
      page.pendingFiles.push(...paths);
      return;
    }
    page.pendingFiles = [...paths];
    page.notice = '';
    try {
      await start('good');
    } catch (error) {
      page.pendingFiles = [];
      page.notice = errorText(error);
    }
  }

  function progress({ id, received, total }) {
    page.modelDownloading = true;
    page.downloadId = id;
    page.downloadReceived = received;
    page.downloadTotal = total;
  }

  async function done({ id }) {
    page.modelDownloading = false;
    await refreshModelInfo();
    if (id !== 'good' && id !== page.selectedModel) {
      page.selectedModel = id;
      saveSettings().catch(ignore);
    }
    if (page.pendingFiles.length > 0) {
      // A plain copy: the page state's proxy cannot cross to the back end.
      const paths = [...page.pendingFiles];
      page.pendingFiles = [];
      submitFiles(paths);
    }
  }

  function failed({ message }) {
    page.modelDownloading = false;
    page.notice = `The download did not finish: ${message}`;
    page.pendingFiles = [];
  }

  return {
    start,
    waitForGood,
    handlers: { 'model:progress': progress, 'model:done': done, 'model:error': failed },
  };
}
