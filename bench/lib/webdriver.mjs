// Just enough of the W3C WebDriver protocol, over fetch, to start a WebKit
// program in automation mode and run scripts in its pages.
export class WebDriverSession {
  constructor(url, id) {
    this.url = url;
    this.id = id;
  }

  // A launch that has not answered within a minute never will: give up
  // rather than wait out the HTTP client's five minutes.
  static async create(url, capabilities) {
    const value = await call(url, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, 60000);
    const session = new WebDriverSession(url, value.sessionId);
    await session.cmd('POST', '/timeouts', { script: 120000 });
    return session;
  }

  cmd(method, path, body) {
    return call(this.url, method, `/session/${this.id}${path}`, body);
  }

  handles() {
    return this.cmd('GET', '/window/handles');
  }

  switchTo(handle) {
    return this.cmd('POST', '/window', { handle });
  }

  exec(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // `script` calls arguments[arguments.length - 1] with its result.
  execAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  quit() {
    return call(this.url, 'DELETE', `/session/${this.id}`).catch(() => {});
  }
}

async function call(url, method, path, body, timeoutMs) {
  const response = await fetch(url + path, {
    method,
    headers: body ? { 'content-type': 'application/json' } : undefined,
    body: body ? JSON.stringify(body) : undefined,
    signal: timeoutMs ? AbortSignal.timeout(timeoutMs) : undefined,
  }).catch((e) => {
    throw new Error(`${method} ${path}: ${e.name === 'TimeoutError' ? `no answer within ${timeoutMs / 1000} s` : e.message}`);
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${reply.value?.error} ${reply.value?.message}`);
  return reply.value;
}
