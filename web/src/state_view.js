// The machine's state as tables: the registers in decimal and hexadecimal
// (those changed by the last step marked), and a stretch of memory with the
// program's words, its data and the console ports told apart.
import { t } from './texts.js';

const hex = (value, digits) => (value >>> 0).toString(16).padStart(digits, '0');

function cell(tag, text, className) {
  const element = document.createElement(tag);
  element.textContent = text;
  if (className) element.className = className;
  return element;
}

// state: {regs[32], hi, lo, pc}; changed: register numbers (32 hi, 33 lo).
export function registersTable(state, changed) {
  const table = document.createElement('table');
  table.className = 'registers';
  const head = table.createTHead().insertRow();
  for (let half = 0; half < 2; half++) for (const title of ['reg', 'decimal', 'hex']) head.append(cell('th', t(title)));
  const named = [...state.regs.map((v, r) => [`$${r}`, v, r]), ['hi', state.hi, 32], ['lo', state.lo, 33],
                 ['pc', state.pc, 34]];
  const rows = Math.ceil(named.length / 2);
  const body = table.createTBody();
  for (let row = 0; row < rows; row++) {
    const tr = body.insertRow();
    for (const index of [row, row + rows]) {
      if (index >= named.length) continue;
      const [name, value, reg] = named[index];
      const mark = changed.includes(reg) ? 'changed' : '';
      tr.append(cell('th', name, mark), cell('td', String(value | 0), mark), cell('td', hex(value, 8), mark));
      if (mark) tr.lastChild.dataset.reg = name;
    }
  }
  return table;
}

// view: {address, bytes (numbers), kinds (one letter a byte: p program,
// d data, o port, ' ' nothing placed)}; pc: the current instruction.
export function memoryTable(view, asBytes, pc) {
  const table = document.createElement('table');
  table.className = 'memory';
  const unit = asBytes ? 1 : 4;
  const perRow = asBytes ? 8 : 4;
  const kindClass = { p: 'program', d: 'data', o: 'port' };
  const body = table.createTBody();
  for (let at = 0; at < view.bytes.length; at += unit * perRow) {
    const tr = body.insertRow();
    tr.append(cell('th', hex(view.address + at, 4)));
    for (let i = at; i < Math.min(view.bytes.length, at + unit * perRow); i += unit) {
      let value = 0;
      for (let b = unit - 1; b >= 0; b--) value = value * 256 + (view.bytes[i + b] ?? 0);
      const td = cell('td', hex(value, unit * 2), kindClass[view.kinds[i]] || '');
      if (view.address + i === pc) td.classList.add('pc');
      td.title = `0x${hex(view.address + i, 4)}${view.labels[i] ? ` (${view.labels[i]})` : ''}`;
      tr.append(td);
    }
  }
  return table;
}
