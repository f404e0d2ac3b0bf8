// Notices float over the foot of the scrolling box beside them instead of
// pushing what it shows, so that a notice that comes or goes never moves a
// control under the pointer. The box keeps room at its end for them, so
// that everything in it can be scrolled clear of them. The room grows with
// the notices and never shrinks: a box scrolled to its end would otherwise
// be pulled down when a notice goes.
//
// An action on the layer that holds the notices: it sets `--notice-room` on
// the layer's parent, for the box's padding and scroll padding.
export function noticeRoom(layer) {
  const holder = layer.parentElement;
  let room = 0;
  const observer = new ResizeObserver(() => {
    const height = Math.ceil(layer.getBoundingClientRect().height);
    if (height <= room) return;
    room = height;
    holder.style.setProperty('--notice-room', `${room}px`);
  });
  observer.observe(layer);
  return { destroy: () => observer.disconnect() };
}
