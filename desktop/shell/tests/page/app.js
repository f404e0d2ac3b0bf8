// Records what the shell delivers, for the end-to-end tests to read.
window.received = [];
window.drags = [];

const log = (line) => { document.getElementById('log').textContent += line + '\n'; };

velloran.listen('boot', (event) => received.push(event));
for (const name of ['tick', 'status', 'progress', 'sorted']) {
  velloran.listen(name, (event) => received.push(event));
}
velloran.onDragDrop((event) => {
  drags.push(event.payload);
  if (event.payload.type === 'drop') log('dropped ' + event.payload.paths.join(', '));
});

// The page also swallows the DOM drop, as the real frontend will.
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => e.preventDefault());

document.getElementById('copy').addEventListener('click', () => {
  navigator.clipboard.writeText('copied text').then(
    () => { document.getElementById('copied').textContent = 'Copied.'; },
    (error) => { document.getElementById('copied').textContent = 'Copy failed: ' + error; });
});

// For the start-up bench: the time of a sync command's round trip, in
// groups of ten calls (the page's clock is coarse), once the page shows.
async function timeRoundTrips(groups) {
  const ms = [];
  for (let group = 0; group < groups; group++) {
    const start = performance.now();
    for (let i = 0; i < 10; i++) await velloran.invoke('echo', { text: 'x' });
    ms.push((performance.now() - start) / 10);
  }
  await velloran.invoke('bench_report', { ms });
}

velloran.ready().then(async () => {
  document.getElementById('status').textContent = 'ready';
  const groups = await velloran.invoke('bench_round_trips');
  if (groups > 0) setTimeout(() => timeRoundTrips(groups), 1000);
});
