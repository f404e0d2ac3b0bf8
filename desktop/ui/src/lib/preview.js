// Paging rules of the Preview view. Pure functions.
export const PAGE_SIZE = 12;

export function pageCount(pageData) {
  return pageData ? Math.max(1, Math.ceil(pageData.total / PAGE_SIZE)) : 1;
}

export function clampPage(page, pages) {
  return Math.min(Math.max(page, 0), pages - 1);
}

// Jobs that can be previewed: neither queued nor cancelled.
export function previewableJobs(jobs) {
  return jobs.filter((job) => job.status !== 'queued' && job.status !== 'cancelled');
}

// Whether the job on show can stay there: its card is still previewable. A
// cancelled or cleared job leaves the view, so the page never stays on
// screen under a drop-down that no longer lists it.
export function keepsPreviewedJob(jobs, id) {
  return id !== null && previewableJobs(jobs).some((job) => job.id === id);
}

// The polling rule: fetch again every 700 ms while the job may still change.
export const POLL_MS = 700;
export const keepsPolling = (job) => Boolean(job) && (job.status === 'working' || job.status === 'queued');

// Why a job on show has no page, or null while one may still come: a job
// that ended without a page to show (a document that could not be opened)
// says so instead of loading for ever; its card's error tells why.
export function missingPageReason(job, failure) {
  if (!job || failure === null || keepsPolling(job)) return null;
  return job.status === 'error' && job.error ? job.error : failure;
}
