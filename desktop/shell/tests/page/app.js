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

velloran.ready().then(() => {
  document.getElementById('status').textContent = 'ready';
});
