// A stand-in page until the real frontend is packaged. Like the frontend, it
// says when it listens, then submits the files that TRANSLATE_AUTODROP names.
const status = document.getElementById('status');
velloran.ready()
  .then(() => velloran.invoke('dev_autodrop'))
  .then((paths) => {
    status.textContent = 'ready';
    if (paths.length > 0) return velloran.invoke('translate_files', { paths, to: 'de' });
    return null;
  })
  .catch((error) => { status.textContent = String(error); });
