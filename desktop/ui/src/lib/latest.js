// Requests whose replies may overtake each other: only the reply to the
// newest request is kept, so a slow answer never replaces a newer one. A
// failed request gives a null value and its error.
export function newestOnly(apply) {
  let newest = 0;
  return async (request) => {
    const ticket = ++newest;
    let value = null;
    let failure = null;
    try {
      value = await request;
    } catch (error) {
      failure = error;
    }
    if (ticket === newest) apply(value, failure);
  };
}
