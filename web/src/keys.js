// The page's keys, those of the usual editors' debuggers: one table that
// the key handler and the help's list of shortcuts both read. Each row is
// the key as keyName() spells it, the action's name, and the key of its
// description among the page's texts.
export const SHORTCUTS = [
  ['Ctrl+Enter', 'run', 'keyRun'],
  ['Ctrl+F5', 'run', 'keyRun'],
  ['F5', 'debugOrContinue', 'keyDebug'],
  ['F6', 'pause', 'keyPause'],
  ['F9', 'toggleBreakpoint', 'keyBreakpoint'],
  ['F10', 'next', 'keyNext'],
  ['F11', 'step', 'keyStep'],
  ['Shift+F11', 'finish', 'keyFinish'],
  ['Ctrl+Shift+F5', 'restart', 'keyRestart'],
  ['Shift+F5', 'stop', 'keyStop'],
];

// Keys the editor keeps, listed in the help alongside.
export const EDITOR_KEYS = [
  ['Escape, Tab', 'keyLeaveEditor'],
  ['Ctrl+Z / Ctrl+Y', 'keyUndo'],
];

export function keyName(event) {
  return `${event.ctrlKey || event.metaKey ? 'Ctrl+' : ''}${event.shiftKey ? 'Shift+' : ''}${event.key}`;
}

// Takes the keys of the table before the editor sees them (Ctrl+Enter
// would add a line); actions: the action's name to a function.
export function listenForKeys(actions) {
  document.addEventListener('keydown', (event) => {
    const row = SHORTCUTS.find(([key]) => key === keyName(event));
    if (!row || !actions[row[1]]) return;
    event.preventDefault();
    event.stopPropagation();
    actions[row[1]]();
  }, true);
}
