// A command's reply and the events of what it started travel apart, and an
// event may overtake the reply: a download that fails at once sends
// "model:error" before download_model has answered. The page's rule for
// state that both write: what a request means is shown when it is sent,
// its events move it on from there, and a reply never undoes what an event
// of its kind has said since the request left.
//
// This counts the events by kind ("model" for "model:done"), so that a
// reply can tell whether one has arrived since its request was sent.
export function eventOrder() {
  const counts = new Map();
  const count = (kind) => counts.get(kind) ?? 0;
  return {
    // An event named `event` has arrived.
    arrived(event) {
      const kind = event.split(':')[0];
      counts.set(kind, count(kind) + 1);
    },
    // Taken when a request is sent: the function it returns tells, once the
    // reply is in, whether an event of `kind` came first.
    since(kind) {
      const at = count(kind);
      return () => count(kind) !== at;
    },
  };
}
