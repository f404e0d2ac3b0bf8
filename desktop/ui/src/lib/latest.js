// Requests whose replies may overtake each other: only the reply to the
// newest request is kept, so a slow answer never replaces a newer one.
export function newestOnly(apply) {
  let newest = 0;
  return async (request) => {
    const ticket = ++newest;
    let value;
    try {
      value = await request;
    } catch {
      value = null;
    }
    if (ticket === newest) apply(value);
  };
}
