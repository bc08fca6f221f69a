// Memory over all 64 KiB: a scrolling table that draws only the rows in
// sight, in words or bytes, as hexadecimal, unsigned, signed or
// characters; the program's instructions, its data and the ports told
// apart; what the last step changed, what it read, and the pc marked; and
// the view that follows the pc or a register.
import { t } from './texts.js';

export const MEMORY_SIZE = 65536;
const ROW_HEIGHT = 20;  // px, as style.css draws .memory rows

const hex = (value, digits) => (value >>> 0).toString(16).padStart(digits, '0');
const KIND_CLASS = { p: 'program', d: 'data', o: 'port' };

// A value of unit bytes (1 or 4, little-endian) as the format shows it.
export function formatValue(bytes, at, unit, format) {
  let value = 0;
  for (let b = unit - 1; b >= 0; b--) value = value * 256 + (bytes[at + b] ?? 0);
  switch (format) {
    case 'unsigned': return String(value);
    case 'signed': return String(unit === 4 ? value | 0 : (value << 24) >> 24);
    case 'chars': {
      let text = '';
      for (let b = 0; b < unit; b++) {
        const c = bytes[at + b] ?? 0;
        text += c >= 32 && c < 127 ? String.fromCharCode(c) : '·';
      }
      return text;
    }
    default: return hex(value, unit * 2);
  }
}

// An address as the learner writes one (12, &ff, 0xff) or a label of the
// program, or null.
export function parseAddress(text, labels) {
  const s = text.trim();
  let value = null;
  if (/^-?\d+$/.test(s)) value = Number(s);
  else if (/^&[0-9a-f]+$/i.test(s)) value = parseInt(s.slice(1), 16);
  else if (/^0x[0-9a-f]+$/i.test(s)) value = parseInt(s.slice(2), 16);
  else {
    const label = (labels || []).find((l) => l.name === s);
    if (label) value = label.address;
  }
  return value !== null && value >= 0 && value < MEMORY_SIZE ? value : null;
}

// A value as typed for a memory cell: decimal (with '-'), &hex, 0x hex or
// 'c' (a character), or null.
export function parseValue(text) {
  const s = text.trim();
  if (/^'.'$/.test(s)) return s.charCodeAt(1);
  if (/^-?\d+$/.test(s)) return Number(s);
  if (/^&[0-9a-f]+$/i.test(s)) return parseInt(s.slice(1), 16);
  if (/^0x[0-9a-f]+$/i.test(s)) return parseInt(s.slice(2), 16);
  return null;
}

export class MemoryView {
  // scroller: the element that scrolls; onPick(address): a cell was chosen.
  constructor(scroller, onPick) {
    this.scroller = scroller;
    this.onPick = onPick;
    this.bytes = null;
    this.changed = new Set();
    this.touched = new Set();
    this.map = { kinds: '', labels: [] };
    this.labelAt = new Map();
    this.pc = -1;
    this.unit = 4;
    this.format = 'hex';
    this.selected = -1;
    this.anchor = null;  // an address to scroll to once there is memory
    this.spacer = document.createElement('div');
    this.spacer.className = 'memory-spacer';
    this.table = document.createElement('table');
    this.table.className = 'memory';
    this.scroller.replaceChildren(this.spacer);
    this.scroller.addEventListener('scroll', () => this.draw());
    // A scroller that grows (a wider window, a tab shown) draws more rows.
    new ResizeObserver(() => this.draw()).observe(this.scroller);
    this.table.addEventListener('click', (event) => {
      const cell = event.target.closest('td[data-address]');
      if (cell) this.pick(Number(cell.dataset.address));
    });
    this.table.addEventListener('keydown', (event) => {
      const cell = event.target.closest('td[data-address]');
      if (cell && (event.key === 'Enter' || event.key === ' ')) {
        event.preventDefault();
        this.pick(Number(cell.dataset.address));
      }
    });
  }

  get perRow() { return this.unit === 4 ? 16 : 8; }

  setMap(map) {
    this.map = map || { kinds: '', labels: [] };
    this.labelAt = new Map(this.map.labels.map((l) => [l.address, l.name]));
  }

  setUnit(unit) {
    const top = this.topAddress();
    this.unit = unit;
    if (this.selected >= 0 && unit === 4) this.selected &= ~3;
    this.draw();
    this.scrollTo(top, 'start');
  }

  setFormat(format) {
    this.format = format;
    this.draw();
  }

  pick(address) {
    this.selected = address;
    this.draw();
    if (this.onPick) this.onPick(address);
  }

  // New memory: what differs from the bytes shown before is marked as
  // changed; touched are addresses the last step read.
  show(bytes, { pc = -1, touched = [], fresh = false } = {}) {
    this.changed = new Set();
    if (this.bytes && bytes && !fresh) {
      for (let a = 0; a < MEMORY_SIZE; a++) if (this.bytes[a] !== bytes[a]) this.changed.add(a);
    }
    this.bytes = bytes;
    this.touched = new Set(touched);
    this.pc = pc;
    this.draw();
    if (this.anchor !== null) this.scrollTo(this.anchor, 'start');
  }

  clear() {
    // The next memory shown opens where this one was.
    if (this.bytes) this.anchor = this.topAddress();
    this.bytes = null;
    this.changed = new Set();
    this.draw();
  }

  topAddress() { return Math.floor(this.scroller.scrollTop / ROW_HEIGHT) * this.perRow; }

  // Scrolls so that address is in sight: at the top ('start'), or only if
  // it is not in sight already ('nearest').
  scrollTo(address, how = 'nearest') {
    // With nothing to show there is no height to scroll in: the address
    // waits for the next memory.
    this.anchor = this.bytes ? null : address;
    if (!this.bytes) return;
    const row = Math.floor(address / this.perRow);
    const top = row * ROW_HEIGHT;
    const { scrollTop, clientHeight } = this.scroller;
    if (how === 'start' || top < scrollTop || top + ROW_HEIGHT > scrollTop + clientHeight) {
      this.scroller.scrollTop = how === 'start' ? top : Math.max(0, top - clientHeight / 3);
    }
    this.draw();
  }

  draw() {
    const rows = MEMORY_SIZE / this.perRow;
    this.spacer.style.height = `${rows * ROW_HEIGHT}px`;
    if (!this.bytes) {
      this.table.remove();
      this.spacer.style.height = '0';
      return;
    }
    if (!this.table.isConnected) this.spacer.append(this.table);
    const first = Math.max(0, Math.floor(this.scroller.scrollTop / ROW_HEIGHT) - 2);
    const count = Math.ceil((this.scroller.clientHeight || 400) / ROW_HEIGHT) + 4;
    const last = Math.min(rows, first + count);
    this.table.style.top = `${first * ROW_HEIGHT}px`;
    const body = document.createElement('tbody');
    for (let row = first; row < last; row++) {
      const tr = document.createElement('tr');
      const start = row * this.perRow;
      const head = document.createElement('th');
      head.textContent = hex(start, 4);
      tr.append(head);
      for (let a = start; a < start + this.perRow; a += this.unit) tr.append(this.cell(a));
      body.append(tr);
    }
    this.table.replaceChildren(body);
  }

  cell(a) {
    const td = document.createElement('td');
    td.textContent = formatValue(this.bytes, a, this.unit, this.format);
    const kind = KIND_CLASS[this.map.kinds[a]];
    const classes = kind ? [kind] : [];
    let changed = false, touched = false, label = '';
    for (let b = a; b < a + this.unit; b++) {
      changed ||= this.changed.has(b);
      touched ||= this.touched.has(b);
      label ||= this.labelAt.get(b) || '';
    }
    if (changed) classes.push('changed');
    if (touched) classes.push('touched');
    if (this.pc >= a && this.pc < a + this.unit) classes.push('pc');
    if (this.selected >= a && this.selected < a + this.unit) classes.push('selected');
    td.className = classes.join(' ');
    td.dataset.address = String(a);
    td.tabIndex = -1;
    td.title = `0x${hex(a, 4)}${label ? ` (${label})` : ''}${changed ? ` ${t('changedByStep')}` : ''}${touched ? ` ${t('readByStep')}` : ''}`;
    return td;
  }
}
