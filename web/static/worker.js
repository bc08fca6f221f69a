// The machine, away from the page: the WebAssembly module runs here, so a
// program that never stops cannot freeze the page. A run goes in slices of
// steps; between two slices the worker yields to its event loop, where a
// Pause or Stop from the page is seen.
'use strict';

importScripts('mips.js');

let api = null;
const ready = createMips().then((module) => {
  api = {
    module,
    vocabulary: module.cwrap('mips_vocabulary', 'string', []),
    check: module.cwrap('mips_check', 'string', ['string', 'string']),
    runStart: module.cwrap('mips_run_start', 'string', ['string', 'string', 'array', 'number', 'number', 'number']),
    runAdvance: module.cwrap('mips_run_advance', 'string', ['number']),
    runStop: module.cwrap('mips_run_stop', null, []),
    memory: module.cwrap('mips_memory', 'string', ['string', 'number']),
    outputData: module._mips_output_data,
    outputSize: module._mips_output_size,
  };
});

// A turn of the event loop without the clamping of nested timers.
const channel = new MessageChannel();
let wake = null;
channel.port1.onmessage = () => wake && wake();
const nextTurn = () => new Promise((resolve) => { wake = resolve; channel.port2.postMessage(null); });

// The run in progress.
let run = null;

// The program's output that the page has not had yet.
function takeOutput() {
  const size = api.outputSize();
  if (size <= run.sent) return null;
  const start = api.outputData();
  const bytes = api.module.HEAPU8.slice(start + run.sent, start + size);
  run.sent = size;
  return bytes;
}

function post(message) {
  const bytes = run ? takeOutput() : null;
  if (bytes) self.postMessage({ type: 'output', bytes }, [bytes.buffer]);
  self.postMessage(message);
}

// Runs slices until the run ends or the page asks for a pause. A slice
// aims at about a hundredth of a second, so the page sees a Pause soon.
async function go() {
  const current = run;
  current.paused = false;
  while (run === current && !current.pauseWanted) {
    const started = performance.now();
    const state = JSON.parse(api.runAdvance(current.slice));
    const spent = performance.now() - started;
    current.busy += spent;
    if (spent < 5 && current.slice < 1 << 26) current.slice *= 2;
    else if (spent > 20 && current.slice > 1024) current.slice /= 2;
    if (!state.running) {
      post({ type: 'done', state, report: current.report + state.report, busy: current.busy,
             wall: performance.now() - current.startedAt });
      run = null;
      return;
    }
    if (performance.now() - current.lastNews > 100) {
      current.lastNews = performance.now();
      post({ type: 'progress', steps: state.steps, busy: current.busy });
    }
    await nextTurn();
    current.lastState = state;
  }
  if (run === current) {
    current.paused = true;
    post({ type: 'paused', state: current.lastState || JSON.parse(api.runAdvance(0)) });
  }
}

const handlers = {
  async vocabulary() { return JSON.parse(api.vocabulary()); },
  async check({ name, text }) { return JSON.parse(api.check(name, text)); },
  async run({ name, text, input, maxSteps, stats }) {
    const bytes = new TextEncoder().encode(input);
    const start = JSON.parse(api.runStart(name, text, bytes, bytes.length, maxSteps, stats ? 1 : 0));
    if (!start.ok) {
      self.postMessage({ type: 'done', state: { status: start.status, steps: 0 }, report: start.report, busy: 0, wall: 0 });
      return;
    }
    run = { sent: 0, slice: 4096, busy: 0, report: start.report, pauseWanted: false, startedAt: performance.now(),
            lastNews: performance.now(), lastState: null };
    go();
  },
  async memory({ where, bytes }) { return JSON.parse(api.memory(where, bytes ? 64 : 128)); },
  async pause() { if (run) run.pauseWanted = true; },
  async resume() {
    if (run && run.paused) { run.pauseWanted = false; go(); }
  },
  async stop() {
    if (run) { api.runStop(); run = null; }
    self.postMessage({ type: 'stopped' });
  },
};

self.onmessage = async (event) => {
  await ready;
  const { id, type } = event.data;
  const result = await handlers[type](event.data);
  if (id !== undefined) self.postMessage({ type: 'reply', id, result });
};
