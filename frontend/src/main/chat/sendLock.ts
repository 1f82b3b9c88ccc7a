// The native side keeps one current conversation for the whole app, read when
// a send arrives. Binding it and starting the send happen under one page-wide
// lock so two chats' sends never pick up each other's conversation.
let tail: Promise<void> = Promise.resolve();

// Runs bind, then start; the next holder waits until start has been issued,
// not until its call settles (runs may go on for minutes). A failed bind
// starts nothing: the text would land in whatever conversation the native
// side holds, perhaps another chat's.
export function underSendLock<R>(bind: () => Promise<unknown>, start: () => Promise<R>): Promise<R> {
  const prior = tail;
  let release!: () => void;
  tail = new Promise<void>((r) => (release = r));
  return prior.then(async () => {
    let call: Promise<R>;
    try {
      await bind();
      call = start();
    } finally {
      release();
    }
    return call;
  });
}

// Every other change of the native current conversation queues behind the
// sends, so none lands between a send's binding and its start.
export function underBindLock<R>(bind: () => Promise<R>): Promise<R> {
  let result!: Promise<R>;
  return underSendLock(
    () => (result = bind()),
    () => result,
  );
}
