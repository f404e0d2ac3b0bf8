// The page's side of the desktop shell. The shell injects this script into
// the app's pages before any of their own scripts run; it defines
// `window.velloran`:
//
//   velloran.invoke(name, args) -> Promise
//     Calls the backend command `name` with one object of arguments (default
//     {}). Resolves with the command's JSON reply (null for a command without
//     a result); rejects with the error text, a string, for example
//     "Command foo not found" or "NO_MODEL".
//   velloran.listen(event, handler) -> unlisten function
//     Calls handler({event, payload}) for every backend event of that name.
//   velloran.ready() -> Promise
//     Tells the backend that the page listens. Events emitted before are held
//     back and delivered now, in order. Call it once, after the page's first
//     listen() calls and before its first invoke().
//   velloran.onDragDrop(handler) -> unlisten function
//     Files dragged over the window: handler({event, payload}) with payload
//     {type: "enter" | "over" | "drop" | "leave", paths, position: {x, y}};
//     "drop" carries the dropped files' paths (the others may carry none yet).
//   velloran.dialog.open({title, multiple, directory, defaultPath,
//                         filters: [{name, extensions: ["docx", ...]}]})
//     -> Promise of null (cancelled), a path, or with `multiple` a list of paths.
//   velloran.dialog.save({title, defaultPath, filters}) -> Promise of null or a path.
//   velloran.dialog.message(text, {title, kind: "info" | "warning" | "error"})
//     -> Promise of null once closed.
//   velloran.dialog.ask(text, {title, kind}) -> Promise of true (Yes) or false (No).
//   velloran.dialog.confirm(text, {title, kind}) -> Promise of true (OK) or false (Cancel).
//   velloran.openUrl(url) -> Promise of null; only https addresses open, in the
//     system's browser. Links to https addresses open there too.
//
// Only the page's main frame gets this script. Every call carries the key
// that the shell wrote into it for this window (the argument at its end), and
// the shell answers no message without it, so a frame inside the page cannot
// call commands by posting to the message handler itself.
((pageKey) => {
  'use strict';
  if (window.velloran) return;

  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.velloran;
  // Taken before any of the page's scripts run, so none can wrap it to read the key.
  const post = port && port.postMessage.bind(port);
  const listeners = new Map();

  function invoke(name, args) {
    if (args === undefined || args === null) args = {};
    if (typeof name !== 'string') {
      return Promise.reject('a command name must be a string');
    }
    if (typeof args !== 'object' || Array.isArray(args)) {
      return Promise.reject(`invalid args for command ${name}: expected an object`);
    }
    if (!post) return Promise.reject('the desktop shell is not reachable');
    return post({ cmd: name, args, key: pageKey }).then(
      (text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      // A refusal by the shell itself, or arguments that cannot be sent.
      (error) => {
        throw String((error && error.message) || error);
      });
  }

  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    // A wrapper per call, so listening twice with one handler gets two calls.
    const entry = (message) => handler(message);
    listeners.get(event).add(entry);
    return () => {
      const set = listeners.get(event);
      if (set) set.delete(entry);
    };
  }

  // Called by the shell for each event. One failing handler must not keep
  // the others from their event.
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler({ event, payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }

  const message = (kind) => (text, options = {}) =>
    invoke('shell:dialog_message', {
      message: String(text),
      title: options.title,
      kind: options.kind,
      buttons: kind,
    });

  const api = Object.freeze({
    invoke,
    listen,
    ready: () => invoke('shell:ready'),
    onDragDrop: (handler) => listen('shell:drag-drop', handler),
    dialog: Object.freeze({
      open: (options = {}) => invoke('shell:dialog_open', options),
      save: (options = {}) => invoke('shell:dialog_save', options),
      message: message('ok'),
      ask: message('yesNo'),
      confirm: message('okCancel'),
    }),
    openUrl: (url) => invoke('shell:open_url', { url: String(url) }),
  });

  Object.defineProperty(window, 'velloran', { value: api, enumerable: true });
  Object.defineProperty(window, '__velloranDispatch', { value: dispatch });
})('%PAGE_KEY%');
