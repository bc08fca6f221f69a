// The machine's registers as a table, in decimal and hexadecimal, those
// the last step changed and those it read marked.
import { t } from './texts.js';

const hex = (value, digits) => (value >>> 0).toString(16).padStart(digits, '0');

function cell(tag, text, className) {
  const element = document.createElement(tag);
  element.textContent = text;
  if (className) element.className = className;
  return element;
}

// state: {regs[32], hi, lo, pc}; changed, reads: register numbers (32 hi,
// 33 lo).
export function registersTable(state, changed, reads = []) {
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
      const mark = [changed.includes(reg) ? 'changed' : '', reads.includes(reg) ? 'read' : ''].join(' ').trim();
      tr.append(cell('th', name, mark), cell('td', String(value | 0), mark), cell('td', hex(value, 8), mark));
      if (mark) tr.lastChild.dataset.reg = name;
      if (reads.includes(reg)) tr.lastChild.title = t('readByStep');
    }
  }
  return table;
}
