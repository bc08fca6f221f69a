// The page's side of a worker (static/worker.js): requests that answer
// (check, the debugger's commands) as promises, and the run's news
// (output, progress, pause, end) as events.
export class Machine {
  constructor(onEvent) {
    this.onEvent = onEvent;
    this.pending = new Map();
    this.nextId = 1;
    this.start();
  }

  start() {
    // A page opened from a file may not start a worker at all: then every
    // request is answered with null.
    try {
      this.worker = new Worker('worker.js');
    } catch (error) {
      this.worker = null;
      this.failure = String(error && error.message ? error.message : error);
      return;
    }
    // A new worker (also one that replaces a stuck one) speaks the page's language.
    if (this.language) this.tell('language', { code: this.language });
    this.worker.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'failed') this.failure = message.message;
      if (message.type === 'reply') {
        const resolve = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (resolve) resolve(message.result);
      } else if (this.onEvent) {
        this.onEvent(message);
      }
    };
    // A worker that cannot start (no WebAssembly, a file missing) answers
    // nothing: what waits for it gets null.
    this.worker.onerror = (event) => {
      this.failure = event.message || 'the machine could not start';
      for (const resolve of this.pending.values()) resolve(null);
      this.pending.clear();
      if (this.onEvent) this.onEvent({ type: 'failed', message: this.failure });
    };
  }

  // A request whose answer comes back as the promise's value.
  ask(type, fields = {}) {
    const id = this.nextId++;
    if (!this.worker) return Promise.resolve(null);
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.worker.postMessage({ ...fields, type, id });
    });
  }

  // A message without an answer; what follows comes as events.
  tell(type, fields = {}) {
    if (this.worker) this.worker.postMessage({ ...fields, type });
  }

  // The language of the library's texts (diagnostics, reports, notes):
  // 'it' or 'en'.
  setLanguage(code) {
    this.language = code;
    this.tell('language', { code });
  }

  // The last resort when the worker does not answer: a new one.
  replace() {
    if (this.worker) this.worker.terminate();
    for (const resolve of this.pending.values()) resolve(null);
    this.pending.clear();
    this.start();
  }
}
