// The machine, away from the page: the WebAssembly module runs here, so a
// program that never stops cannot freeze the page. A Run, and a debugger's
// Continue and Step over, go in slices of steps; between two slices the
// worker yields to its event loop, where a Pause or Stop from the page is
// seen.
'use strict';

importScripts('mips.js');

let api = null;
const ready = createMips().then((module) => {
  const call = (name, args = []) => module.cwrap(name, 'string', args);
  api = {
    module,
    setLanguage: module.cwrap('mips_set_language', 'number', ['string']),
    vocabulary: call('mips_vocabulary'),
    check: call('mips_check', ['string', 'string']),
    hover: call('mips_hover', ['string', 'string', 'number', 'number']),
    runStart: call('mips_run_start', ['string', 'string', 'array', 'number', 'number', 'number', 'number']),
    giveInput: module.cwrap('mips_give_input', null, ['array', 'number']),
    endInput: module.cwrap('mips_end_input', null, []),
    runAdvance: call('mips_run_advance', ['number']),
    stop: module.cwrap('mips_stop', null, []),
    debugStart: call('mips_debug_start', ['string', 'string', 'array', 'number', 'number', 'string', 'number']),
    debugBreakpoints: call('mips_debug_breakpoints', ['string']),
    debugResume: call('mips_debug_resume', ['number']),
    debugStep: call('mips_debug_step'),
    debugNext: call('mips_debug_next', ['number']),
    debugFinish: call('mips_debug_finish', ['number']),
    debugStepBack: call('mips_debug_step_back'),
    debugReverseContinue: call('mips_debug_reverse_continue'),
    debugGoto: call('mips_debug_goto', ['number']),
    debugPause: call('mips_debug_pause'),
    debugRestart: call('mips_debug_restart'),
    reference: call('mips_reference'),
    trace: call('mips_trace', ['string']),
    memoryBytes: module._mips_memory_bytes,
    programMap: call('mips_program_map'),
    memoryWrite: call('mips_memory_write', ['number', 'number', 'number']),
    outputTake: module._mips_output_take,
    outputSize: module._mips_output_size,
  };
});

// A turn of the event loop without the clamping of nested timers.
const channel = new MessageChannel();
let wake = null;
channel.port1.onmessage = () => wake && wake();
const nextTurn = () => new Promise((resolve) => { wake = resolve; channel.port2.postMessage(null); });

// All 64 KiB as they are now, a copy of the module's bytes (the page
// shows any stretch of it and tells what the last step changed).
const bytesNow = () => {
  const at = api.memoryBytes();
  return api.module.HEAPU8.slice(at, at + 65536);
};
const withMemory = (result) => (result && result.state ? { ...result, bytes: bytesNow() } : result);

// How the assembler built each word, by source line, for the last text
// asked about (the checker's worker answers these).
let traced = { text: null, byLine: new Map() };
function traceOf(text) {
  if (traced.text !== text) {
    const byLine = new Map();
    for (const word of JSON.parse(api.trace(text))) {
      if (!byLine.has(word.line)) byLine.set(word.line, []);
      byLine.get(word.line).push(word);
    }
    traced = { text, byLine };
  }
  return traced.byLine;
}

// The program's output since the last message, sent ahead of the message.
function post(message) {
  const start = api.outputTake();
  const size = api.outputSize();
  if (size > 0) {
    const bytes = api.module.HEAPU8.slice(start, start + size);
    self.postMessage({ type: 'output', bytes }, [bytes.buffer]);
  }
  self.postMessage(message);
}

// The run in slices in progress: a Run, or a debugger's Continue or Step
// over.
let run = null;

// Slices aim at about a hundredth of a second, so that a Pause is seen
// soon; busy is the time spent inside the machine.
function advance(current, step) {
  const started = performance.now();
  const result = JSON.parse(step(current.slice));
  const spent = performance.now() - started;
  current.busy += spent;
  if (spent < 5 && current.slice < 2 ** 26) current.slice *= 2;
  else if (spent > 20 && current.slice > 1024) current.slice /= 2;
  return result;
}

function progress(current, steps) {
  if (performance.now() - current.lastNews < 100) return;
  current.lastNews = performance.now();
  post({ type: 'progress', steps, busy: current.busy });
}

function newRun(kind) {
  return { kind, slice: 4096, busy: 0, pauseWanted: false, paused: false, startedAt: performance.now(),
           lastNews: performance.now(), lastState: null };
}

async function goRun(current) {
  current.paused = false;
  current.waiting = false;
  while (run === current && !current.pauseWanted) {
    const state = advance(current, api.runAdvance);
    if (!state.running) {
      run = null;
      post({ type: 'done', state, bytes: bytesNow(), map: JSON.parse(api.programMap()),
             report: state.report, busy: current.busy,
             wall: performance.now() - current.startedAt });
      return;
    }
    current.lastState = state;
    // A read with no input left: the run waits for the console's next
    // line (an input message), which goes on with it.
    if (state.waiting) {
      current.waiting = true;
      post({ type: 'waiting', state, bytes: bytesNow(), map: JSON.parse(api.programMap()) });
      return;
    }
    progress(current, state.steps);
    await nextTurn();
  }
  if (run === current) {
    current.paused = true;
    post({ type: 'paused', state: current.lastState || JSON.parse(api.runAdvance(0)),
           bytes: bytesNow(), map: JSON.parse(api.programMap()) });
  }
}

// first makes the first slice (a Step over, a Step out); the slices after
// it go on with whatever the last one left.
async function goDebug(current, first = api.debugResume) {
  for (let call = first; ; call = api.debugResume) {
    if (run !== current) return;
    if (current.pauseWanted) {
      run = null;
      post({ type: 'stop', ...withMemory(JSON.parse(api.debugPause())) });
      return;
    }
    const result = advance(current, call);
    if (result.stop.reason !== 'slice') {
      run = null;
      post({ type: 'stop', ...withMemory(result), busy: current.busy });
      return;
    }
    progress(current, result.stop.steps);
    await nextTurn();
  }
}

// A debugger's command that runs to its end at once (Step: one
// instruction).
function debugOnce(call) {
  post({ type: 'stop', ...withMemory(JSON.parse(call())) });
}

const inputBytes = (text) => new TextEncoder().encode(text);

const handlers = {
  language: ({ code }) => api.setLanguage(code),
  vocabulary: () => JSON.parse(api.vocabulary()),
  check: ({ name, text }) => JSON.parse(api.check(name, text)),
  hover: ({ name, text, line, column }) => JSON.parse(api.hover(name, text, line, column)),
  run({ name, text, input, maxSteps, stats, waits }) {
    run = null;
    const bytes = inputBytes(input);
    const start = JSON.parse(api.runStart(name, text, bytes, bytes.length, maxSteps, stats ? 1 : 0, waits ? 1 : 0));
    if (!start.ok) {
      post({ type: 'done', state: { status: start.status, steps: 0 }, report: start.report, busy: 0, wall: 0 });
      return;
    }
    run = newRun('run');
    run.report = start.report;
    if (start.report) post({ type: 'report', report: start.report });
    goRun(run);
  },
  pause() {
    if (run) run.pauseWanted = true;
  },
  // What the learner typed at the console (or the end of the input): a
  // Run that waited goes on; a debugger's command is sent again by the
  // page.
  input({ text, end }) {
    if (end) {
      api.endInput();
    } else {
      const bytes = inputBytes(text);
      api.giveInput(bytes, bytes.length);
    }
    if (run && run.kind === 'run' && run.waiting && !run.pauseWanted) goRun(run);
  },
  resume() {
    if (run && run.kind === 'run' && (run.paused || run.waiting)) {
      run.pauseWanted = false;
      goRun(run);
    }
  },
  stop() {
    run = null;
    api.stop();
    self.postMessage({ type: 'stopped' });
  },
  debugStart({ name, text, input, maxSteps, breakpoints, waits }) {
    run = null;
    const bytes = inputBytes(input);
    const start = withMemory(JSON.parse(api.debugStart(name, text, bytes, bytes.length, maxSteps,
                                                       JSON.stringify(breakpoints), waits ? 1 : 0)));
    return start && start.ok ? { ...start, map: JSON.parse(api.programMap()) } : start;
  },
  debugBreakpoints: ({ breakpoints }) => JSON.parse(api.debugBreakpoints(JSON.stringify(breakpoints))),
  debugContinue() {
    run = newRun('debug');
    goDebug(run);
  },
  debugStep: () => debugOnce(api.debugStep),
  debugNext() {
    run = newRun('debug');
    goDebug(run, api.debugNext);
  },
  debugFinish() {
    run = newRun('debug');
    goDebug(run, api.debugFinish);
  },
  debugStepBack: () => debugOnce(api.debugStepBack),
  debugReverseContinue: () => debugOnce(api.debugReverseContinue),
  debugGoto: ({ step }) => debugOnce(() => api.debugGoto(step)),
  debugRestart() {
    run = null;
    return withMemory(JSON.parse(api.debugRestart()));
  },
  reference: () => JSON.parse(api.reference()),
  // The words built from the given lines of text.
  trace: ({ text, lines }) => lines.map((line) => traceOf(text).get(line) || []),
  // A byte or word written while the program is stopped: the answer, and
  // memory after it.
  memoryWrite({ address, value, size }) {
    const result = JSON.parse(api.memoryWrite(address, value, size));
    return { ...result, bytes: bytesNow() };
  },
};

// A module that cannot start (no WebAssembly, mips.wasm missing) says so
// once; every request after that is answered with null.
let failure = null;
ready.catch((error) => {
  failure = String(error && error.message ? error.message : error);
  self.postMessage({ type: 'failed', message: failure });
});

self.onmessage = async (event) => {
  const { id, type } = event.data;
  try {
    await ready;
  } catch {
    if (id !== undefined) self.postMessage({ type: 'reply', id, result: null });
    return;
  }
  const result = handlers[type](event.data);
  if (id !== undefined) self.postMessage({ type: 'reply', id, result });
};
