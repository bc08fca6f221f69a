// The page's own texts in English and Italian: a table per language, the
// same keys in both. {0}, {1}, ... in a text are filled in by t(). The
// language follows the browser's (the first Italian or English entry of
// navigator.languages) until the learner picks one with the switch, which
// is remembered.
const en = {
  title: 'mips playground',
  examples: 'Examples…',
  examplesLabel: 'Examples',
  examplesTitle: 'Open an example',
  run: 'Run',
  runTitle: 'Run (Ctrl+F5 or Ctrl+Enter)',
  limit: 'Step limit',
  limitTitle: 'Run and debug stop after this many instructions (empty: no limit)',
  stats: 'Counts',
  statsTitle: 'After the run, count the instructions executed, as mipsx run --stats does',
  debugger: 'Debugger',
  debug: 'Debug',
  debugTitle: 'Start debugging (F5)',
  continue: 'Continue',
  continueTitle: 'Continue (F5)',
  pause: 'Pause',
  pauseTitle: 'Pause (F6)',
  next: 'Step over',
  nextTitle: 'Step over (F10)',
  step: 'Step',
  stepTitle: 'Step (F11)',
  finish: 'Step out',
  finishTitle: 'Step out: run until the current call returns (Shift+F11)',
  restart: 'Restart',
  restartTitle: 'Restart (Ctrl+Shift+F5)',
  stop: 'Stop',
  stopTitle: 'Stop (Shift+F5)',
  share: 'Share',
  shareTitle: 'Put the source into the page\'s address, to hand out as a link',
  languageTitle: 'Language of the page: English or Italian',
  source: 'Source',
  breakpointHint: 'Click the margin left of a line number for a breakpoint; Shift+click for one with a condition',
  problems: 'Problems',
  listingTab: 'Listing',
  input: 'Input',
  inputPlaceholder: 'What the program reads first, for repeatable runs; the console asks for the rest',
  output: 'Output',
  inputEnds: 'Input ends here',
  inputEndsTitle: 'The program finds the end of its input after the Input box, as when it reads a file, instead of waiting at the console',
  inputOpen: 'From a file…',
  inputOpenTitle: 'Put a file of the computer into the Input box',
  console: 'Console',
  consoleInput: 'Console input',
  consolePlaceholder: 'Type here what the program reads',
  endInput: 'End input',
  endInputTitle: 'End the program\'s input (Ctrl+D)',
  waitingLine: 'The program is waiting for input: type a line in the console and press Enter (Ctrl+D ends the input)',
  waitingChar: 'The program is waiting for a character: press a key in the console (Ctrl+D ends the input)',
  files: 'Files',
  fileNew: 'New',
  fileNewTitle: 'A new empty file, in a tab of its own',
  fileOpen: 'Open…',
  fileOpenTitle: 'Open files from the computer, each in a new tab',
  fileSave: 'Download',
  fileSaveTitle: 'Save the open file on the computer (a download)',
  fileReopen: 'Reopen closed',
  fileReopenTitle: 'Open the tab closed last again',
  fileTabHint: ' (double-click to rename)',
  renamePrompt: 'The file\'s new name',
  closeFile: 'Close {0}',
  closedFile: 'Closed {0}: Reopen closed opens it again',
  reopenedFile: 'Opened {0} again',
  nothingToReopen: 'No closed tab to open again',
  openedFile: 'Opened {0} in a new tab',
  notStored: 'The browser\'s storage did not take your files (full, or turned off): download them to keep them',
  loading: 'Loading the machine… the buttons work once it is ready',
  fromFile: 'This page was opened from a file. Browsers do not start its machine from there: serve the folder (for example python3 -m http.server in it) and open http://localhost:8000/',
  messages: 'Messages',
  machine: 'Machine',
  calls: 'Calls',
  registersEmpty: 'The registers and memory show here once a program runs or is being debugged.',
  memoryAt: 'Memory at',
  memoryTitle: 'An address (12, &ff, 0xff) or a label',
  unit: 'Unit',
  words: 'words',
  bytes: 'bytes',
  program: 'program',
  data: 'data',
  port: 'port',
  reg: 'reg',
  decimal: 'decimal',
  hex: 'hex',
  breakpoint: 'Breakpoint',
  breakpointWhen: 'Breakpoint when {0}',
  regsBreakpoint: 'Breakpoint of a .regs line: the debugger stops here',
  conditionPrompt: 'Stop when (for example $3 == 2; empty for always):',
  moreOutput: 'and {0} bytes more, not shown',
  callsLabel: 'Calls: ',
  calledAt: ' (called at line {0})',
  steps: '{0} steps',
  speed: '{0} steps, {1} M instructions per second',
  running: 'Running',
  runningSteps: 'Running: {0}',
  machineFailed: 'The machine stopped working: {0}',
  machineCannotStart: 'The machine could not start in this browser: {0}',
  atLine: ', line {0}',
  paused: 'Paused at pc 0x{0}{1} after {2} steps',
  how0: 'stopped at the exit port',
  how1: 'did not assemble',
  how2: 'faulted',
  how3: 'reached the step limit',
  programEnded: 'The program {0} (status {1}); {2}',
  notAssembledViews: 'The program did not assemble: no registers or memory to show.',
  notAssembled: 'The program did not assemble',
  runningViews: 'Running: the registers and memory show at a Pause and at the end.',
  stoppedViews: 'Stopped while running: nothing to show.',
  stopped: 'Stopped',
  debugging: 'Debugging: at the first instruction',
  debugEnded: 'The program ended ({0}, status {1}) after {2} steps',
  debugStopped: 'Stopped ({0}) at pc 0x{1}{2} after {3} steps',
  restarted: 'Restarted: at the first instruction',
  newSourceViews: 'A new source: the registers and memory show here once it runs or is being debugged.',
  openedExample: 'Opened {0} in a new tab; your files stay in theirs',
  shared: 'The address now holds the source: copy it to hand the exercise out',
  sourceChanged: 'The source has changed: Run or Debug again to use it',
  error: 'error',
  warning: 'warning',
  note: 'note',
  noteElsewhere: '(of the {0} at line {1}: {2})',
  noteLine: ' (line {0})',
};

const it = {
  title: 'mips: area di prova',
  examples: 'Esempi…',
  examplesLabel: 'Esempi',
  examplesTitle: 'Apri un esempio',
  run: 'Esegui',
  runTitle: 'Esegui (Ctrl+F5 o Ctrl+Invio)',
  limit: 'Limite',
  limitTitle: 'Limite di passi: esecuzione e debug si fermano dopo tante istruzioni (vuoto: nessun limite)',
  stats: 'Conteggi',
  statsTitle: 'Dopo l\'esecuzione, conta le istruzioni eseguite, come fa mipsx run --stats',
  debugger: 'Debugger',
  debug: 'Debug',
  debugTitle: 'Avvia il debug (F5)',
  continue: 'Continua',
  continueTitle: 'Continua (F5)',
  pause: 'Pausa',
  pauseTitle: 'Pausa (F6)',
  next: 'Scavalca',
  nextTitle: 'Scavalca: una chiamata si esegue intera (F10)',
  step: 'Passo',
  stepTitle: 'Un passo (F11)',
  finish: 'Esci',
  finishTitle: 'Esci: esegui finché la chiamata corrente ritorna (Maiusc+F11)',
  restart: 'Riavvia',
  restartTitle: 'Riavvia dall\'inizio (Ctrl+Maiusc+F5)',
  stop: 'Ferma',
  stopTitle: 'Ferma (Maiusc+F5)',
  share: 'Condividi',
  shareTitle: 'Metti il sorgente nell\'indirizzo della pagina, da distribuire come link',
  languageTitle: 'Lingua della pagina: italiano o inglese',
  source: 'Sorgente',
  breakpointHint: 'Clicca il margine a sinistra del numero di riga per un breakpoint; Maiusc+clic per uno con condizione',
  problems: 'Problemi',
  listingTab: 'Listato',
  input: 'Input',
  inputPlaceholder: 'Quello che il programma legge per primo, per esecuzioni ripetibili; il resto lo chiede la console',
  output: 'Output',
  inputEnds: 'L\'input finisce qui',
  inputEndsTitle: 'Il programma trova la fine del suo input dopo la casella Input, come quando legge un file, invece di attendere alla console',
  inputOpen: 'Da un file…',
  inputOpenTitle: 'Metti un file del computer nella casella Input',
  console: 'Console',
  consoleInput: 'Input della console',
  consolePlaceholder: 'Scrivi qui quello che il programma legge',
  endInput: 'Fine input',
  endInputTitle: 'Termina l\'input del programma (Ctrl+D)',
  waitingLine: 'Il programma attende input: scrivi una riga nella console e premi Invio (Ctrl+D termina l\'input)',
  waitingChar: 'Il programma attende un carattere: premi un tasto nella console (Ctrl+D termina l\'input)',
  files: 'File',
  fileNew: 'Nuovo',
  fileNewTitle: 'Un nuovo file vuoto, in una scheda sua',
  fileOpen: 'Apri…',
  fileOpenTitle: 'Apri file dal computer, ognuno in una nuova scheda',
  fileSave: 'Scarica',
  fileSaveTitle: 'Salva il file aperto sul computer (uno scaricamento)',
  fileReopen: 'Riapri chiusa',
  fileReopenTitle: 'Riapri l\'ultima scheda chiusa',
  fileTabHint: ' (doppio clic per rinominare)',
  renamePrompt: 'Il nuovo nome del file',
  closeFile: 'Chiudi {0}',
  closedFile: 'Chiuso {0}: Riapri chiusa lo riapre',
  reopenedFile: 'Riaperto {0}',
  nothingToReopen: 'Nessuna scheda chiusa da riaprire',
  openedFile: 'Aperto {0} in una nuova scheda',
  notStored: 'La memoria del browser non ha accettato i tuoi file (piena o disattivata): scaricali per conservarli',
  loading: 'Caricamento della macchina… i pulsanti funzionano quando è pronta',
  fromFile: 'Questa pagina è stata aperta da un file. I browser non ne avviano la macchina da lì: servi la cartella (per esempio python3 -m http.server al suo interno) e apri http://localhost:8000/',
  messages: 'Messaggi',
  machine: 'Macchina',
  calls: 'Chiamate',
  registersEmpty: 'Registri e memoria compaiono qui quando un programma viene eseguito o è in debug.',
  memoryAt: 'Memoria a',
  memoryTitle: 'Un indirizzo (12, &ff, 0xff) o una label',
  unit: 'Unità',
  words: 'word',
  bytes: 'byte',
  program: 'programma',
  data: 'dati',
  port: 'porta',
  reg: 'reg',
  decimal: 'decimale',
  hex: 'esadecimale',
  breakpoint: 'Breakpoint',
  breakpointWhen: 'Breakpoint quando {0}',
  regsBreakpoint: 'Breakpoint di una riga .regs: il debugger si ferma qui',
  conditionPrompt: 'Fermati quando (per esempio $3 == 2; vuoto per sempre):',
  moreOutput: 'e altri {0} byte, non mostrati',
  callsLabel: 'Chiamate: ',
  calledAt: ' (chiamata alla riga {0})',
  steps: '{0} passi',
  speed: '{0} passi, {1} M istruzioni al secondo',
  running: 'In esecuzione',
  runningSteps: 'In esecuzione: {0}',
  machineFailed: 'La macchina ha smesso di funzionare: {0}',
  machineCannotStart: 'La macchina non può partire in questo browser: {0}',
  atLine: ', riga {0}',
  paused: 'In pausa a pc 0x{0}{1} dopo {2} passi',
  how0: 'si è fermato alla porta di uscita',
  how1: 'non è stato assemblato',
  how2: 'è andato in errore',
  how3: 'ha raggiunto il limite di passi',
  programEnded: 'Il programma {0} (stato {1}); {2}',
  notAssembledViews: 'Il programma non è stato assemblato: nessun registro o memoria da mostrare.',
  notAssembled: 'Il programma non è stato assemblato',
  runningViews: 'In esecuzione: registri e memoria compaiono a una pausa e alla fine.',
  stoppedViews: 'Fermato durante l\'esecuzione: niente da mostrare.',
  stopped: 'Fermato',
  debugging: 'Debug: alla prima istruzione',
  debugEnded: 'Il programma è terminato ({0}, stato {1}) dopo {2} passi',
  debugStopped: 'Fermo ({0}) a pc 0x{1}{2} dopo {3} passi',
  restarted: 'Ricominciato: alla prima istruzione',
  newSourceViews: 'Un nuovo sorgente: registri e memoria compaiono qui quando viene eseguito o è in debug.',
  openedExample: 'Aperto {0} in una nuova scheda; i tuoi file restano nelle loro',
  shared: 'L\'indirizzo ora contiene il sorgente: copialo per distribuire l\'esercizio',
  sourceChanged: 'Il sorgente è cambiato: esegui o avvia il debug di nuovo per usarlo',
  error: 'errore',
  warning: 'avviso',
  note: 'nota',
  noteElsewhere: '(dell\'{0} alla riga {1}: {2})',
  noteLine: ' (riga {0})',
};

// The debugger's reasons for a stop, as the library names them, in
// Italian; in English they stand as they are.
const reasons = {
  entry: 'inizio', step: 'passo', breakpoint: 'breakpoint', watch: 'osservazione', pause: 'pausa', slice: 'fetta',
  exited: 'uscito', fault: 'errore', 'step limit': 'limite di passi',
  input: 'input',
};

export const TABLES = { en, it };
export const LANGUAGES = Object.keys(TABLES);
const STORED = 'mips.language';

// The browser's language: the first entry of the list that is Italian or
// English decides; English when none is.
export function browserLanguage(languages) {
  for (const tag of languages || []) {
    const code = String(tag).toLowerCase().split(/[-_]/)[0];
    if (code === 'it' || code === 'en') return code;
  }
  return 'en';
}

let current = 'en';

export function chooseLanguage() {
  let saved = null;
  try {
    saved = localStorage.getItem(STORED);
  } catch {
    // Storage may be off; the browser's language holds.
  }
  current = LANGUAGES.includes(saved) ? saved : browserLanguage(navigator.languages || [navigator.language]);
  return current;
}

export function setLanguage(code) {
  current = code;
  try {
    localStorage.setItem(STORED, code);
  } catch {
    // Storage may be off: the choice holds until the page is left.
  }
}

export const language = () => current;

export const reasonText = (reason) => (current === 'it' && reasons[reason]) || reason;

export function t(key, ...values) {
  const text = TABLES[current][key] ?? en[key] ?? key;
  return text.replace(/\{(\d+)\}/g, (whole, n) => (values[n] !== undefined ? String(values[n]) : whole));
}

// The texts of the static page: an element's data-text is the key of its
// text, data-title of its tooltip, data-label of its aria-label,
// data-placeholder of its placeholder.
export function applyTexts(root = document) {
  document.documentElement.lang = current;
  document.title = t('title');
  for (const e of root.querySelectorAll('[data-text]')) e.textContent = t(e.dataset.text);
  for (const e of root.querySelectorAll('[data-title]')) e.title = t(e.dataset.title);
  for (const e of root.querySelectorAll('[data-label]')) e.setAttribute('aria-label', t(e.dataset.label));
  for (const e of root.querySelectorAll('[data-placeholder]')) e.placeholder = t(e.dataset.placeholder);
}
