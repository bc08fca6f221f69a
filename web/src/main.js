// The playground page: the editor with the checker's diagnostics as the
// learner types, Run with its input and output, the debugger on the
// machine's worker, the examples, local storage and Share.
import { EditorState, StateField, StateEffect, RangeSet, Transaction } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, gutter, GutterMarker, Decoration, highlightActiveLine, drawSelection, hoverTooltip,
} from '@codemirror/view';
import {
  defaultKeymap, history as editHistory, historyKeymap, indentWithTab, invertedEffects, isolateHistory,
} from '@codemirror/commands';
import { linter, lintGutter, forceLinting } from '@codemirror/lint';
import { dialect, dialectHighlight } from './language.js';
import { Machine } from './machine.js';
import { registersTable } from './state_view.js';
import { tokenRange, lintDiagnostics, problemRows } from './diagnostics.js';
import { t, reasonText, chooseLanguage, setLanguage, language, applyTexts } from './texts.js';
import { markdownContent } from './markdown.js';
import { MachineViews } from './machine_views.js';
import { renderHelp } from './help.js';
import { listenForKeys } from './keys.js';
import { Console } from './console.js';
import { Files } from './files.js';
import { shareHash, fromHash } from './share.js';
import { historyControls } from './history_controls.js';

const $ = (id) => document.getElementById(id);
const LEARNER_FILE = 'program.mips';

// ---- The address ----

// The source and input a shared address carries, or null.
const fromAddress = () => fromHash(location.hash, LEARNER_FILE);

// ---- Breakpoints and the current line in the editor ----

const toggleBreakpoint = StateEffect.define();  // {pos, condition}
const moveBreakpoints = StateEffect.define();  // [{from, to}]: marker positions

// A new source (an example, a shared link): its name, its input and its
// breakpoints, in one transaction with the text. The history keeps the
// name, input and breakpoints it replaced, so that undoing it brings all
// of the learner's work back, and redoing it the new source again.
const setSource = StateEffect.define();  // {name, input, breakpoints: [{pos, condition}]}

class BreakpointMarker extends GutterMarker {
  constructor(condition) {
    super();
    this.condition = condition;
  }
  eq(other) { return other.condition === this.condition; }
  toDOM() {
    const dot = document.createElement('span');
    dot.className = this.condition ? 'breakpoint conditional' : 'breakpoint';
    dot.textContent = '\u25cf';
    dot.title = this.condition ? t('breakpointWhen', this.condition) : t('breakpoint');
    return dot;
  }
}

const breakpointField = StateField.define({
  create: () => RangeSet.empty,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(setSource)) {
        set = RangeSet.of(effect.value.breakpoints.map((b) => new BreakpointMarker(b.condition).range(b.pos)), true);
      }
      if (effect.is(moveBreakpoints)) {
        const markers = [];
        for (let cursor = set.iter(); cursor.value; cursor.next()) {
          const move = effect.value.find((m) => m.from === cursor.from);
          markers.push(cursor.value.range(move ? move.to : cursor.from));
        }
        markers.sort((a, b) => a.from - b.from);
        set = RangeSet.of(markers.filter((m, i) => i === 0 || m.from !== markers[i - 1].from));
      }
      if (!effect.is(toggleBreakpoint)) continue;
      const { pos, condition } = effect.value;
      let had = false;
      set.between(pos, pos, () => { had = true; });
      set = had && condition === undefined
        ? set.update({ filter: (from) => from !== pos })
        : set.update({ filter: (from) => from !== pos, add: [new BreakpointMarker(condition || '').range(pos)] });
    }
    return set;
  },
});

// The stops of the program's .regs lines while it is debugged: each at
// the line of the instruction after its .regs, marked apart from the
// learner's own breakpoints.
const setRegsStops = StateEffect.define();  // line starts
class RegsMarker extends GutterMarker {
  eq() { return true; }
  toDOM() {
    const mark = document.createElement('span');
    mark.className = 'breakpoint regs';
    mark.textContent = '\u25c6';
    mark.title = t('regsBreakpoint');
    return mark;
  }
}
const regsField = StateField.define({
  create: () => RangeSet.empty,
  update(set, tr) {
    set = set.map(tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(setRegsStops)) set = RangeSet.of(effect.value.map((pos) => new RegsMarker().range(pos)), true);
      if (effect.is(setSource)) set = RangeSet.empty;
    }
    return set;
  },
});

const breakpointGutter = [
  breakpointField,
  regsField,
  gutter({
    class: 'cm-breakpoint-gutter',
    markers: (view) => [view.state.field(breakpointField), view.state.field(regsField)],
    initialSpacer: () => new BreakpointMarker(''),
    domEventHandlers: {
      mousedown(view, line, event) {
        // A click sets or clears; a click with Shift, or the right button,
        // asks for a condition ("$3 == 2").
        const wantsCondition = event.shiftKey || event.button === 2;
        if (event.button !== 0 && event.button !== 2) return false;
        let condition;
        if (wantsCondition) {
          const answer = window.prompt(t('conditionPrompt'), '');
          if (answer === null) return true;
          condition = answer.trim();
        }
        view.dispatch({ effects: toggleBreakpoint.of({ pos: line.from, condition }) });
        breakpointsChanged();
        return true;
      },
      contextmenu: () => true,
    },
  }),
  EditorView.domEventHandlers({ contextmenu: (event) => event.target.closest('.cm-breakpoint-gutter') !== null }),
];

const setCurrentLine = StateEffect.define();  // a line number, 0 for none
const currentLineField = StateField.define({
  create: () => Decoration.none,
  update(decorations, tr) {
    decorations = decorations.map(tr.changes);
    for (const effect of tr.effects) {
      if (!effect.is(setCurrentLine)) continue;
      const line = effect.value;
      decorations = line > 0 && line <= tr.state.doc.lines
        ? Decoration.set([Decoration.line({ class: 'cm-current-line' }).range(tr.state.doc.line(line).from)])
        : Decoration.none;
    }
    return decorations;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// ---- The page ----

const machine = new Machine(onMachineEvent);
let terminal = null;  // the console (console.js)
let waitingCommand = null;  // the debugger's command that stopped at a read, sent again once input comes
let lastCommand = null;  // the debugger's last run command
let runWaiting = false;  // a Run stands at a read, paused until the console gives it input
const checker = new Machine(null);
let stepStarted = null;  // when the page asked for the step being made
const views = new MachineViews({
  machine, checker, source: () => (editor ? editor.state.doc.toString() : ''), setStatus: (text) => setStatus(text),
  stopped: () => mode === 'debugging',
});
let fileName = LEARNER_FILE;
let editor = null;
let mode = 'idle';  // idle, running, paused (a Run), debugging, stepping (a debugger's run)
let outputChunks = [];  // the program's output as it came, byte for byte
let outputDecoder = new TextDecoder();
let lastCheck = null;
let lastRegs = null;  // the registers shown, or null when the views show no machine
let debugSession = false;  // the worker holds a debug session (also one that has ended)
let history = null;  // Step back, Reverse continue and the slider (history_controls.js)

function setMode(next) {
  mode = next;
  document.body.dataset.mode = next;
  const running = next === 'running' || next === 'stepping';
  const debugging = next === 'debugging';
  $('run').disabled = running;
  $('debug').disabled = running || debugging || next === 'paused';
  $('continue').disabled = !(debugging || next === 'paused');
  $('pause').disabled = !running;
  $('step').disabled = !debugging;
  $('next').disabled = !debugging;
  $('finish').disabled = !(debugging && lastRegs && lastRegs.calls && lastRegs.calls.length > 0);
  $('restart').disabled = !(debugging || next === 'paused' || (next === 'idle' && debugSession));
  $('stop').disabled = next === 'idle';
  if (terminal) terminal.setLive(next !== 'idle');
  if (history) history.enable(debugging || (next === 'idle' && debugSession));
}

function setStatus(text) { $('status').textContent = text; }

// The pane shows the first million bytes; the rest is kept, not shown
// (a page of ten million characters helps no one and slows the browser).
const SHOWN_OUTPUT = 1000000;
let outputSize = 0;

function appendOutput(bytes) {
  outputChunks.push(bytes);
  const before = outputSize;
  outputSize += bytes.length;
  const pane = $('output');
  if (before < SHOWN_OUTPUT) {
    pane.append(outputDecoder.decode(bytes.subarray(0, SHOWN_OUTPUT - before), { stream: true }));
    if (pane.childNodes.length > 64) pane.normalize();
  }
  if (outputSize > SHOWN_OUTPUT) {
    $('output-more').textContent = t('moreOutput', outputSize - SHOWN_OUTPUT);
  }
  const scroller = pane.closest('.console') || pane;
  scroller.scrollTop = scroller.scrollHeight;
}

function outputBytes() {
  const all = new Uint8Array(outputChunks.reduce((n, chunk) => n + chunk.length, 0));
  let at = 0;
  for (const chunk of outputChunks) {
    all.set(chunk, at);
    at += chunk.length;
  }
  return all;
}

// The output of an instant the debugger went back to: its first size bytes.
function trimOutput(size) {
  if (size >= outputSize) return;
  const kept = outputBytes().subarray(0, size);
  outputChunks = [];
  outputSize = 0;
  outputDecoder = new TextDecoder();
  $('output').textContent = '';
  $('output-more').textContent = '';
  if (kept.length > 0) appendOutput(kept);
}

function resetRunPanes() {
  outputChunks = [];
  outputSize = 0;
  $('output-more').textContent = '';
  outputDecoder = new TextDecoder();
  $('output').textContent = '';
  $('messages').textContent = '';
  delete $('output').dataset.status;
}

// The listing's rows, those of the source lines marked by their line, so
// that the current line is marked there too.
function showListing(text) {
  const pane = $('listing');
  pane.replaceChildren();
  let inTable = true;
  for (const row of text.split(/(?<=\n)/)) {
    const span = document.createElement('span');
    span.textContent = row;
    // The symbols' heading (in either language) ends the table of lines.
    if (/^[^\s\d].*:\n$/.test(row)) inTable = false;
    const number = inTable && /^ *(\d+) /.exec(row);
    if (number) span.dataset.line = number[1];
    pane.append(span);
  }
  markListing();
}

// The current line (0 for none), marked in the listing however often the
// checker lists the source again.
let currentLine = 0;
function markListing() {
  for (const row of $('listing').querySelectorAll('.current')) row.classList.remove('current');
  const row = currentLine > 0 && $('listing').querySelector(`[data-line="${currentLine}"]`);
  if (row) row.classList.add('current');
}

function showLine(line) {
  currentLine = line || 0;
  markListing();
  editor.dispatch({ effects: setCurrentLine.of(line || 0) });
  if (line > 0 && line <= editor.state.doc.lines) {
    editor.dispatch({ effects: EditorView.scrollIntoView(editor.state.doc.line(line).from, { y: 'nearest' }) });
  }
}

// The machine at a stop or at the end of a run, all views from the one
// moment: the registers (with those that changed), hi, lo, pc, the current
// line in the editor and the listing, and memory, which the worker takes
// together with the registers.
// news: the worker's message, with all of memory (bytes) and, for a new
// program, its map; stepped: the stop ends one instruction, whose reads
// are marked. Resolves once every view is drawn.
function showState(state, news = {}, stepped = false) {
  if (!state || !state.regs) return Promise.resolve();
  const changed = state.changed || (lastRegs ? changedBetween(lastRegs, state) : []);
  const step = stepped ? views.stepped(lastRegs, state, news.bytes) : { reads: [], touched: [] };
  $('registers').replaceChildren(registersTable(state, changed, step.reads));
  lastRegs = state;
  showCalls(state.calls);
  showLine(state.line);
  setMode(mode);  // Step out needs a call to come back from
  return views.show(state, news, step);
}

// The calls that have not returned, innermost first, each with the line
// it was made from: where Step out goes back to.
function showCalls(calls) {
  const pane = $('calls');
  pane.replaceChildren();
  if (!calls || calls.length === 0) return;
  pane.append(document.createTextNode(t('callsLabel')));
  calls.forEach((call, i) => {
    const item = document.createElement('span');
    item.className = 'call';
    item.textContent = `${call.name || `0x${hex(call.target, 4)}`}${call.line ? t('calledAt', call.line) : ''}`;
    pane.append(...(i > 0 ? [document.createTextNode(' \u2190 '), item] : [item]));
  });
}

// No machine to show (a new source, one that did not assemble, a run
// under way or stopped): the views say why instead of keeping the
// registers and memory of a program that is no longer there.
function clearMachine(why) {
  lastRegs = null;
  showCalls([]);
  const note = document.createElement('p');
  note.className = 'empty';
  note.textContent = why;
  $('registers').replaceChildren(note);
  views.clear();
}

function changedBetween(before, after) {
  const changed = [];
  for (let r = 0; r < 32; r++) if (before.regs[r] !== after.regs[r]) changed.push(r);
  if (before.hi !== after.hi) changed.push(32);
  if (before.lo !== after.lo) changed.push(33);
  return changed;
}

function stepLimit() {
  const value = $('limit').value.trim();
  return value === '' ? -1 : Math.max(0, Math.floor(Number(value)));
}

function speedText(steps, busy) {
  if (!busy || steps < 1e6) return t('steps', steps);
  return t('speed', steps, (steps / busy / 1000).toFixed(1));
}

function onMachineEvent(message) {
  switch (message.type) {
    case 'output':
      appendOutput(message.bytes);
      break;
    case 'progress':
      setStatus(t('runningSteps', speedText(message.steps, message.busy)));
      break;
    case 'failed':
      setMode('idle');
      setStatus(t('machineFailed', message.message));
      break;
    case 'report':
      $('messages').textContent = message.report;
      break;
    case 'paused': {
      runWaiting = false;
      const { state, steps } = message.state;
      setMode('paused');
      showState(state, message);
      setStatus(t('paused', hex(state.pc, 4), state.line ? t('atLine', state.line) : '', steps));
      break;
    }
    case 'stop':
      debugStopped(message);
      break;
    case 'waiting':
      runWaiting = true;
      setMode('paused');
      showState(message.state.state, message);
      waitForInput(message.state.waiting);
      break;
    case 'done': {
      appendReport(message.report, message.state.counts);
      $('output').dataset.status = String(message.state.status);
      const { status } = message.state;
      setStatus(t('programEnded', t(`how${status}`), status, speedText(message.state.steps, message.busy)));
      if (message.state.state) showState(message.state.state, message);
      else clearMachine(t('notAssembledViews'));
      showLine(0);
      window.playground.lastRun = { status: message.state.status, steps: message.state.steps, busy: message.busy,
                                    wall: message.wall };
      setMode('idle');
      break;
    }
    default:
      break;
  }
}

// A run's report in the messages pane; the counts of a counting run in
// the colour of information, the rest (warnings, faults) as it is.
function appendReport(report, counts) {
  const at = counts ? report.indexOf(counts) : -1;
  if (at < 0) {
    $('messages').append(report);
    return;
  }
  const info = document.createElement('span');
  info.className = 'counts';
  info.textContent = counts;
  $('messages').append(report.slice(0, at), info, report.slice(at + counts.length));
}

// The buttons of the file tabs, and the Input box read from a file.
function fileButtons() {
  const openFrom = (accept, take) => {
    const picker = document.createElement('input');
    picker.type = 'file';
    picker.accept = accept;
    picker.multiple = true;
    picker.addEventListener('change', async () => {
      for (const file of picker.files) take(file.name, await file.text());
    });
    picker.click();
  };
  $('file-new').addEventListener('click', () => {
    files.open(files.freeName(LEARNER_FILE), '', '');
    editor.focus();
  });
  $('file-open').addEventListener('click', () => openFrom('.mips,.s,.asm,.txt,text/plain', (name, text) => {
    files.open(name, text, '');
    setStatus(t('openedFile', name));
  }));
  $('file-save').addEventListener('click', () => {
    window.playground.lastDownload = files.download();
  });
  $('file-reopen').addEventListener('click', () => {
    const name = files.reopen();
    setStatus(name ? t('reopenedFile', name) : t('nothingToReopen'));
  });
  $('input-open').addEventListener('click', () => openFrom('', (name, text) => {
    $('input').value = text;
    files.changed();
  }));
}

function hex(value, digits) { return (value >>> 0).toString(16).padStart(digits, '0'); }

function run() {
  if (mode === 'running' || mode === 'stepping') return;
  runWaiting = false;
  debugSession = false;
  resetRunPanes();
  clearMachine(t('runningViews'));
  showLine(0);
  setMode('running');
  setStatus(t('running'));
  window.playground.lastRun = null;
  machine.tell('run', { name: fileName, text: editor.state.doc.toString(), input: $('input').value,
                        maxSteps: stepLimit(), stats: $('stats').checked, waits: consoleWaits() });
}

// ---- The console ----

// Unless the Input box is marked as the whole input, a read past it waits
// for the console.
const consoleWaits = () => !$('input-ends').checked;

function waitForInput(port) {
  terminal.wait(port);
  setStatus(t(port === 'char' ? 'waitingChar' : 'waitingLine'));
}

// What the learner typed (null: the end of the input) goes to the
// program; a run that waited for it goes on.
function typed(text) {
  machine.tell('input', text === null ? { end: true } : { text });
  if (mode === 'paused' && runWaiting) {
    runWaiting = false;
    setMode('running');
    setStatus(t('running'));
  } else if (mode === 'debugging' && waitingCommand) {
    const command = waitingCommand;
    waitingCommand = null;
    debugRun(command);
  }
}

function pause() {
  if (mode === 'running' || mode === 'stepping') machine.tell('pause');
}

// What the worker says before it answers a Stop is news of the old run,
// dropped. A worker that has not answered within a second (stuck in a
// slice) is replaced.
function stop() {
  debugSession = false;
  // A program stopped while it ran is not where the views last saw it.
  if (mode === 'running' || mode === 'stepping') clearMachine(t('stoppedViews'));
  if (mode === 'idle') {
    setMode('idle');
    return;
  }
  let answered = false;
  machine.onEvent = (message) => {
    if (message.type !== 'stopped') return;
    answered = true;
    machine.onEvent = onMachineEvent;
  };
  machine.tell('stop');
  setTimeout(() => {
    if (answered) return;
    machine.onEvent = onMachineEvent;
    machine.replace();
  }, 1000);
  showLine(0);
  setMode('idle');
  setStatus(t('stopped'));
}

// ---- The debugger ----

// The breakpoints as lines with their conditions.
function breakpointList() {
  const list = [];
  const set = editor.state.field(breakpointField);
  for (let cursor = set.iter(); cursor.value; cursor.next()) {
    list.push({ line: editor.state.doc.lineAt(cursor.from).number, condition: cursor.value.condition });
  }
  return list;
}

// A breakpoint on a line without an instruction stops at the next one
// that has one: its marker moves there.
function placeBreakpoints(list, lines) {
  const doc = editor.state.doc;
  const moves = list.map((b, i) => ({ from: doc.line(b.line).from, to: lines[i] ? doc.line(lines[i]).from : doc.line(b.line).from }))
    .filter((m) => m.from !== m.to);
  if (moves.length) editor.dispatch({ effects: moveBreakpoints.of(moves) });
}

function breakpointErrors(errors) {
  return errors.map((e) => `${e}\n`).join('');
}

async function breakpointsChanged() {
  if (mode !== 'debugging' && mode !== 'stepping') return;
  const list = breakpointList();
  const result = await machine.ask('debugBreakpoints', { breakpoints: list });
  if (!result || !result.errors) return;
  $('messages').textContent += breakpointErrors(result.errors);
  placeBreakpoints(list, result.lines);
}

async function startDebugging() {
  resetRunPanes();
  lastRegs = null;
  waitingCommand = null;
  const breakpoints = breakpointList();
  const result = await machine.ask('debugStart', {
    name: fileName, text: editor.state.doc.toString(), input: $('input').value, maxSteps: stepLimit(), breakpoints,
    waits: consoleWaits(),
  });
  if (!result) return;
  if (!result.ok) {
    $('messages').textContent = result.report;
    showRegsStops([]);
    clearMachine(t('notAssembledViews'));
    showLine(0);
    setStatus(t('notAssembled'));
    return;
  }
  debugSession = true;
  history.reset();
  $('messages').textContent = result.report + breakpointErrors(result.errors);
  placeBreakpoints(breakpoints, result.lines);
  showRegsStops(result.regs || []);
  setMode('debugging');
  showState(result.state, result);
  setStatus(t('debugging'));
}

function debugRun(command) {
  if (mode === 'paused' && command === 'debugContinue') {
    runWaiting = false;
    setMode('running');
    machine.tell('resume');
    return;
  }
  if (mode !== 'debugging') return;
  stepStarted = performance.now();
  terminal.wait(null);
  // A Step over or Step out left at a read goes on as a Continue would.
  lastCommand = command;
  machine.tell(command);
  if (command !== 'debugStep') setMode('stepping');
}

function debugStopped(message) {
  const { stop, state } = message;
  if (message.history) {
    trimOutput(message.history.output);
    history.stopped(message.history);
    if (!stop.ended) delete $('output').dataset.status;
  }
  if (message.report) $('messages').textContent += message.report;
  const drawn = showState(state, message, stop.reason === 'step');
  if (stepStarted !== null) {
    const started = stepStarted;
    stepStarted = null;
    // Until every view is drawn and laid out (reading a size forces the
    // layout now).
    drawn.then(() => {
      void document.body.offsetHeight;
      window.playground.stepTimes.push(performance.now() - started);
    });
  }
  if (stop.ended) {
    $('output').dataset.status = String(stop.status);
    setMode('idle');
    setStatus(t('debugEnded', reasonText(stop.reason), stop.status, stop.steps));
    return;
  }
  setMode('debugging');
  if (stop.reason === 'input') {
    waitingCommand = lastCommand === 'debugStep' ? 'debugStep' : 'debugContinue';
    waitForInput(stop.waiting);
    return;
  }
  waitingCommand = null;
  setStatus(t('debugStopped', reasonText(stop.reason), hex(stop.pc, 4), stop.line ? t('atLine', stop.line) : '', stop.steps));
}

async function restart() {
  if (mode === 'paused') {
    stop();
    run();
    return;
  }
  if (mode !== 'debugging' && !(mode === 'idle' && debugSession)) return;
  resetRunPanes();
  lastRegs = null;
  waitingCommand = null;
  terminal.wait(null);
  const result = await machine.ask('debugRestart');
  if (!result || !result.state) return;
  history.stopped(result.history);
  setMode('debugging');
  showState(result.state, { ...result, map: views.map });
  setStatus(t('restarted'));
}

function showRegsStops(lines) {
  const doc = editor.state.doc;
  editor.dispatch({ effects: setRegsStops.of(lines.filter((n) => n > 0 && n <= doc.lines).map((n) => doc.line(n).from)) });
}

// The memory view at the address or label typed.
function refreshMemory() {
  views.goTo($('mem-address').value.trim() || '0');
}

// ---- Diagnostics and the listing ----

// A new language: the checker speaks it, so the source is checked again.
const languageChanged = StateEffect.define();

const checkSource = linter(async (view) => {
  const text = view.state.doc.toString();
  const result = await checker.ask('check', { name: fileName, text });
  if (!result || view.state.doc.toString() !== text) return [];
  lastCheck = { ...result, source: text };
  showListing(result.listing);
  showProblems(result.diagnostics);
  document.body.dataset.checked = String(Date.now());
  return lintDiagnostics(view.state.doc, result.diagnostics);
}, { delay: 250, needsRefresh: (update) => update.transactions.some((tr) => tr.effects.some((e) => e.is(languageChanged))) });

// The problems list under the editor: a row a diagnostic and its notes; a
// click on a row puts the cursor on its token.
function showProblems(diagnostics) {
  const pane = $('problems');
  pane.replaceChildren();
  for (const row of problemRows(fileName, diagnostics)) {
    const line = document.createElement('span');
    line.className = `problem ${row.kind}`;
    line.textContent = `${row.text}\n`;
    if (row.line > 0) {
      line.addEventListener('click', () => {
        const range = tokenRange(editor.state.doc, row.line, row.column);
        editor.dispatch({ selection: { anchor: range.from, head: range.to }, scrollIntoView: true });
        editor.focus();
      });
    }
    pane.append(line);
  }
}

// ---- The hover over a word ----

// The word under the pointer, as the language server would describe it, in
// the page's language (the checker's worker answers).
const wordHover = hoverTooltip(async (view, pos) => {
  const line = view.state.doc.lineAt(pos);
  const column = new TextEncoder().encode(line.text.slice(0, pos - line.from)).length + 1;
  const text = view.state.doc.toString();
  const result = await checker.ask('hover', { name: fileName, text, line: line.number, column });
  if (!result || !result.text || view.state.doc.toString() !== text) return null;
  const bytes = new TextEncoder().encode(line.text);
  const charAt = (byte) => new TextDecoder().decode(bytes.slice(0, byte - 1)).length;
  return { pos: line.from + charAt(result.from), end: line.from + charAt(result.to), above: true,
           create: () => ({ dom: markdownContent(result.text, 'word-hover') }) };
});

// ---- Examples, storage and Share ----

let sharedUntilEdited = false;

// A new source ends whatever ran the old one. It replaces the text in one
// step of the editor's history of its own, so Ctrl+Z brings back the text,
// name, input and breakpoints it replaced (the first source of the page
// replaces nothing and is not undone). True when it replaced typed work.
function load(name, text, input) {
  forgetProgram();
  const replaced = editor.state.doc.length > 0 && editor.state.doc.toString() !== text;
  editor.dispatch({
    changes: { from: 0, to: editor.state.doc.length, insert: text },
    effects: [setSource.of({ name, input, breakpoints: [] }), setCurrentLine.of(0)],
    annotations: editor.state.doc.length > 0 ? isolateHistory.of('full') : Transaction.addToHistory.of(false),
  });
  forceLinting(editor);
  return replaced;
}

// A new source, from the menu or from undoing one: whatever ran the old
// one ends, and nothing of it stays on screen.
function forgetProgram() {
  stop();
  resetRunPanes();
  clearMachine(t('newSourceViews'));
  showLine(0);
  setStatus('');
}

// The name, input and breakpoints of a source, as the editor's state and
// the page hold them: what undoing a new source puts back.
function sourceNow(state) {
  const breakpoints = [];
  for (let cursor = state.field(breakpointField).iter(); cursor.value; cursor.next()) {
    breakpoints.push({ pos: cursor.from, condition: cursor.value.condition });
  }
  return { name: fileName, input: $('input').value, breakpoints };
}

const undoableSource = invertedEffects.of((tr) =>
  tr.effects.filter((e) => e.is(setSource)).map(() => setSource.of(sourceNow(tr.startState))));

// A new source's name and input reach the page, the storage and the
// header, whether it came from the menu or from undoing and redoing.
function applySource(value) {
  fileName = value.name;
  $('input').value = value.input;
  $('file-name').textContent = value.name;
  const file = files && files.file();
  if (file && file.name !== value.name) {
    file.name = value.name;
    files.draw();
  }
  if (files) files.changed();
}

// A tab's source on the page: its editor state (unless only its name
// changed), name and input; whatever ran the last one ends.
function showFile(file, nameOnly = false) {
  fileName = file.name;
  $('file-name').textContent = file.name;
  if (nameOnly) return;
  forgetProgram();
  $('input').value = file.input;
  editor.setState(file.state);
  forceLinting(editor);
}

let files = null;

async function loadExample(name) {
  const entry = examples.find((e) => e.name === name);
  if (!entry) return;
  const text = await (await fetch(`examples/${name}.mips`)).text();
  const input = entry.input ? await (await fetch(`examples/${name}.input`)).text() : '';
  files.open(`examples/${name}.mips`, text, input);
  editor.focus();
  setStatus(t('openedExample', `examples/${name}.mips`));
}

async function share() {
  const hash = await shareHash(editor.state.doc.toString(), $('input').value, fileName, LEARNER_FILE);
  window.history.replaceState(null, '', `#${hash}`);
  sharedUntilEdited = true;
  const link = location.href;
  if (navigator.clipboard) navigator.clipboard.writeText(link).catch(() => {});
  setStatus(t('shared'));
}

let examples = [];

// ---- The language ----

function showLanguage() {
  for (const button of document.querySelectorAll('.lang')) {
    button.setAttribute('aria-pressed', String(button.dataset.language === language()));
  }
}

// The page's texts at once; the library's (diagnostics, the listing, a
// run's report) from the next check and the next run on.
function useLanguage(code) {
  applyTexts();
  showLanguage();
  machine.setLanguage(code);
  checker.setLanguage(code);
}

function switchLanguage(code) {
  if (code === language()) return;
  setLanguage(code);
  useLanguage(code);
  if (lastRegs) $('registers').replaceChildren(registersTable(lastRegs, lastRegs.changed || []));
  if (!editor) return;
  views.loadReference().then(() => {
    views.showWords();
    if (!$('help').hidden) renderHelp($('help-body'), views.reference);
  });
  editor.dispatch({ effects: languageChanged.of(code) });
  forceLinting(editor);
}

// Until the machine is ready the controls are inactive, and say so.
const waitingControls = () => document.querySelectorAll('header button:not(.lang), header select, header input, .file-bar button');
function loading(on) {
  for (const control of waitingControls()) control.disabled = on;
  document.body.setAttribute('aria-busy', String(on));
  if (on) setStatus(t('loading'));
}

// After a first visit the page works offline: a service worker keeps its
// files (not where the page is opened from a file, which has none).
function keepOffline() {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

async function main() {
  useLanguage(chooseLanguage());
  for (const button of document.querySelectorAll('.lang')) {
    button.addEventListener('click', () => switchLanguage(button.dataset.language));
  }
  loading(true);
  if (location.protocol === 'file:') {
    setStatus(t('fromFile'));
    const note = document.createElement('p');
    note.className = 'from-file';
    note.setAttribute('role', 'alert');
    note.textContent = t('fromFile');
    document.body.prepend(note);
    return;
  }
  keepOffline();
  const vocabulary = await checker.ask('vocabulary');
  await views.loadReference();
  if (!vocabulary) {
    setStatus(t('machineCannotStart', checker.failure));
    return;
  }
  const shared = await fromAddress();
  sharedUntilEdited = shared !== null;

  const makeState = (doc) => EditorState.create({
    doc,
    extensions: [
      breakpointGutter,
      lineNumbers(),
      lintGutter(),
      editHistory(),
      drawSelection(),
      highlightActiveLine(),
      currentLineField,
      dialect(vocabulary),
      dialectHighlight,
      checkSource,
      wordHover,
      undoableSource,
      // The text's name for assistive technology; focusable for the audit
      // that asks it of a scrolling region's content.
      EditorView.contentAttributes.of(() => ({ 'aria-label': t('editor'), tabindex: '0' })),
      keymap.of([indentWithTab, ...defaultKeymap, ...historyKeymap]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) views.textChanged();
        if (update.selectionSet || update.docChanged) cursorMoved(update.state);
        let fromHistory = false;
        for (const tr of update.transactions) {
          for (const effect of tr.effects) {
            if (!effect.is(setSource)) continue;
            applySource(effect.value);
            fromHistory ||= tr.isUserEvent('undo') || tr.isUserEvent('redo');
          }
        }
        // After this update: the editor takes no new one while it runs.
        if (fromHistory) setTimeout(forgetProgram, 0);
        if (!update.docChanged) return;
        if (mode !== 'idle' || debugSession) setStatus(t('sourceChanged'));
        files.changed();
        // Once edited, a shared exercise is the learner's own: the
        // address no longer holds it, the storage does.
        if (sharedUntilEdited && update.transactions.some((t) => t.isUserEvent('input') || t.isUserEvent('delete'))) {
          sharedUntilEdited = false;
          window.history.replaceState(null, '', location.pathname + location.search);
        }
      }),
    ],
  });
  editor = new EditorView({ parent: $('editor'), state: makeState('') });
  files = new Files({
    bar: $('file-tabs'), makeState, t, show: showFile,
    current: () => ({ state: editor.state, input: $('input').value }),
  });
  files.onClose = (name) => setStatus(t('closedFile', name));
  files.onSaveFailed = () => setStatus(t('notStored'));
  const restored = files.restore();

  examples = await (await fetch('examples/index.json')).json();
  for (const entry of examples) $('examples').append(new Option(entry.name, entry.name));
  $('examples').addEventListener('change', () => {
    if ($('examples').value) loadExample($('examples').value);
    $('examples').value = '';
  });

  if (shared) {
    files.open(shared.name, shared.text, shared.input);
    sharedUntilEdited = true;
  } else if (!restored) {
    await loadExample('hello');
    setStatus('');
  }
  fileButtons();

  terminal = new Console({ output: $('output'), line: $('console-line'), end: $('end-input'), send: typed,
                           finish: () => typed(null) });
  $('run').addEventListener('click', run);
  $('debug').addEventListener('click', startDebugging);
  $('continue').addEventListener('click', () => debugRun('debugContinue'));
  $('pause').addEventListener('click', pause);
  $('step').addEventListener('click', () => debugRun('debugStep'));
  $('next').addEventListener('click', () => debugRun('debugNext'));
  $('finish').addEventListener('click', () => debugRun('debugFinish'));
  $('restart').addEventListener('click', restart);
  history = historyControls({
    canGoBack: () => mode === 'debugging' || (mode === 'idle' && debugSession),
    go: (command, fields) => {
      setMode('stepping');
      machine.tell(command, fields);
    },
  });
  $('stop').addEventListener('click', stop);
  $('share').addEventListener('click', share);
  $('input').addEventListener('input', () => files.changed());
  $('mem-address').addEventListener('change', refreshMemory);
  for (const tab of document.querySelectorAll('.tabs [role=tab]')) tab.addEventListener('click', () => selectTab(tab));
  for (const tab of document.querySelectorAll('.phone-tabs [role=tab]')) tab.addEventListener('click', () => showView(tab));
  $('help-button').addEventListener('click', () => toggleHelp());
  $('help-close').addEventListener('click', () => toggleHelp(false));
  $('help').addEventListener('keydown', (event) => {
    if (event.key === 'Escape') toggleHelp(false);
  });

  // The debugger's keys are those of the usual editors' debuggers.
  listenForKeys({
    run,
    debugOrContinue: () => (mode === 'idle' ? startDebugging() : debugRun('debugContinue')),
    pause,
    toggleBreakpoint: breakpointAtCursor,
    next: () => debugRun('debugNext'),
    step: () => debugRun('debugStep'),
    finish: () => !$('finish').disabled && debugRun('debugFinish'),
    stop,
    restart,
  });

  loading(false);
  if ($('status').textContent === t('loading')) setStatus('');
  setMode('idle');
  document.body.dataset.ready = 'true';
}

// F9: a breakpoint at the cursor's line set or cleared, as a click in the
// margin does.
function breakpointAtCursor() {
  const line = editor.state.doc.lineAt(editor.state.selection.main.head);
  editor.dispatch({ effects: toggleBreakpoint.of({ pos: line.from, condition: undefined }) });
  breakpointsChanged();
}

let cursorTimer = null;
function cursorMoved(state) {
  const line = state.doc.lineAt(state.selection.main.head).number;
  clearTimeout(cursorTimer);
  cursorTimer = setTimeout(() => views.cursorAt(line), 60);
}

// The help panel, opened beside the page (over it on a phone); its
// reference drawn from the module in the page's language.
async function toggleHelp(open = $('help').hidden) {
  $('help-button').setAttribute('aria-expanded', String(open));
  if (!open) {
    $('help').hidden = true;
    document.body.dataset.help = 'closed';
    $('help-button').focus();
    return;
  }
  if (!views.reference) await views.loadReference();
  if (views.reference) renderHelp($('help-body'), views.reference);
  // Under the toolbar, whose buttons stay in reach.
  const header = document.querySelector('header').getBoundingClientRect();
  document.documentElement.style.setProperty('--header-bottom', `${Math.max(0, header.bottom)}px`);
  $('help').hidden = false;
  document.body.dataset.help = 'open';
  $('help').focus();
}

// The phone's tabs: one of the editor, the console, the registers and
// memory in sight at a time.
function showView(tab) {
  for (const other of document.querySelectorAll('.phone-tabs [role=tab]')) {
    other.setAttribute('aria-selected', String(other === tab));
  }
  document.body.dataset.view = tab.dataset.view;
  if (tab.dataset.view === 'memory') views.memory.draw();
}

function selectTab(tab) {
  for (const other of tab.parentElement.querySelectorAll('[role=tab]')) {
    other.setAttribute('aria-selected', String(other === tab));
    $(other.getAttribute('aria-controls')).hidden = other !== tab;
  }
  // The listing is wide: it takes the machine's column too while shown.
  document.body.dataset.tab = tab.getAttribute('aria-controls');
}

// What the tests and the benchmark reach: loading a source as the menu
// does, and the last run's figures.
window.playground = {
  load: (name, text, input) => load(name, text, input),
  lastRun: null,
  // How long each Step took, from the click to every view drawn (ms).
  stepTimes: [],
  lastCheck: () => lastCheck,
  output: (from, to) => Array.from(outputBytes().subarray(from, to)),
  outputSize: () => outputSize,
  mode: () => mode,
  source: () => editor.state.doc.toString(),
  breakpoints: () => breakpointList(),
  language: () => language(),
  // The library's texts in a language of its own naming ('it', 'en', or
  // 'C' for the texts as written), without the page's: for comparing the
  // page with mipsx's cases, each in the language of its environment.
  libraryLanguage: (code) => {
    machine.setLanguage(code);
    checker.setLanguage(code);
  },
};

main();
