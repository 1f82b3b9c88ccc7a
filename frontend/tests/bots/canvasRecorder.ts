// jsdom has no canvas: a stand-in 2D context or path that records the name
// of every method called on it, and answers another recorder.
export function recorder(calls: string[], name = ''): object {
  return new Proxy(function () {}, {
    get: (_t, key) => (key === Symbol.toPrimitive ? () => name : typeof key === 'string' ? recorder(calls, key) : undefined),
    apply: () => {
      calls.push(name);
      return recorder(calls);
    },
    construct: () => recorder(calls) as object,
    set: () => true,
  });
}
