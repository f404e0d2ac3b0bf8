// A Svelte action: moves the keyboard focus to the element once it is shown.
export function focusOnMount(node) {
  queueMicrotask(() => node.focus());
}
