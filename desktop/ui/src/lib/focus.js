// Keyboard focus. When the control that has the focus goes away (its view
// changes, its dialog closes), the browser drops the focus on the page body
// and the next Tab starts over from the top: these helpers hand it to a
// control in its place.

const CONTROLS = 'button:not(:disabled), select:not(:disabled), input:not(:disabled), textarea:not(:disabled), '
  + '[href], [tabindex]:not([tabindex="-1"])';

// The control that last took the focus. Taking it away by removing the
// control sends no event: the focus is lost when the page body has it and
// that control is gone. A page where nothing had the focus keeps it so.
let lastFocused = null;
document.addEventListener('focusin', (event) => {
  lastFocused = event.target;
});

const focusLost = () => (!document.activeElement || document.activeElement === document.body)
  && lastFocused !== null && !lastFocused.isConnected;

// A Svelte action: moves the keyboard focus to the element once it is shown.
export function focusOnMount(node) {
  queueMicrotask(() => node.focus());
}

// A Svelte action: the element takes the focus when it is shown in place of
// the control that had it; a focus elsewhere stays where it is.
export function takeLostFocus(node) {
  queueMicrotask(() => {
    if (focusLost()) node.focus();
  });
}

// After an overlay closed: the focus goes back to `opener`, the control that
// had it before the overlay opened, or, when that is gone, to the first
// control inside the element `fallback` names.
export function returnFocus(opener, fallback) {
  queueMicrotask(() => {
    if (!focusLost()) return;
    const back = opener && opener !== document.body && opener.isConnected;
    (back ? opener : document.querySelector(fallback)?.querySelector(CONTROLS))?.focus();
  });
}
