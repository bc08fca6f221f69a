// The views of the machine that follow each stop beside the registers: the
// machine words (the one at the cursor's line and the one about to run),
// memory over all 64 KiB with what the last step changed and read, and
// the memory edits made while the program is stopped.
import { t } from './texts.js';
import { MemoryView, parseAddress, parseValue } from './memory_view.js';
import { wordBox, rowOf } from './word_view.js';

const $ = (id) => document.getElementById(id);
const hex = (value, digits) => (value >>> 0).toString(16).padStart(digits, '0');
const wordAt = (bytes, a) => (bytes[a] | (bytes[a + 1] << 8) | (bytes[a + 2] << 16) | (bytes[a + 3] << 24)) >>> 0;
const FIELD_SHIFT = { rs: 21, rt: 16, rd: 11 };

export class MachineViews {
  // machine, checker: the workers; source(): the editor's text;
  // setStatus(text); stopped(): whether memory may be changed now.
  constructor({ machine, checker, source, setStatus, stopped }) {
    Object.assign(this, { machine, checker, source, setStatus, stopped });
    this.rows = [];
    this.reference = null;
    this.bytes = null;
    this.map = { kinds: '', labels: [] };
    this.state = null;
    this.cursorLine = 0;
    this.traced = new Map();  // source line: the words it builds
    this.memory = new MemoryView($('memory'), (address) => {
      $('mem-edit-address').value = `0x${hex(address, 4)}`;
    });
    const follow = $('mem-follow');
    for (let r = 0; r < 32; r++) follow.append(new Option(`$${r}`, String(r)));
    $('mem-unit').addEventListener('change', () => this.memory.setUnit($('mem-unit').value === 'bytes' ? 1 : 4));
    $('mem-format').addEventListener('change', () => this.memory.setFormat($('mem-format').value));
    follow.addEventListener('change', () => this.follow());
    $('mem-edit').addEventListener('submit', (event) => {
      event.preventDefault();
      this.edit();
    });
  }

  // The instruction table and the help's texts, in the page's language.
  async loadReference() {
    const reference = await this.checker.ask('reference');
    if (!reference) return null;
    this.reference = reference;
    this.rows = reference.instructions;
    return reference;
  }

  // What the step from before to after read: the registers its fields
  // name, and the bytes a load read (a store's show as changed).
  stepped(before, after, bytes) {
    const none = { reads: [], touched: [] };
    if (!before || !after || !bytes || !this.bytes || before.pc + 4 > bytes.length) return none;
    const word = wordAt(this.bytes, before.pc);
    const row = rowOf(this.rows, word);
    if (!row) return none;
    const reads = [];
    for (const field of row.reads) {
      if (field === 'hi') reads.push(32);
      else if (field === 'lo') reads.push(33);
      else if (FIELD_SHIFT[field] !== undefined) reads.push((word >>> FIELD_SHIFT[field]) & 31);
    }
    const touched = [];
    if (row.kind === 'load') {
      const base = before.regs[(word >>> 21) & 31] >>> 0;
      const offset = (word & 0xffff) >= 0x8000 ? (word & 0xffff) - 0x10000 : word & 0xffff;
      const address = (base + offset) >>> 0;
      for (let b = 0; b < row.width; b++) if (address + b < bytes.length) touched.push(address + b);
    }
    return { reads: [...new Set(reads)], touched };
  }

  // The machine at a stop: memory (bytes, the map of a new program) and
  // the word about to run. Resolves once everything is drawn.
  async show(state, { bytes, map }, step) {
    if (map) this.setMap(map);
    if (bytes) {
      this.memory.show(bytes, { pc: state.pc, touched: step.touched, fresh: Boolean(map) || !this.bytes });
      this.bytes = bytes;
    }
    this.state = state;
    this.follow();
    await this.showWords();
  }

  setMap(map) {
    this.map = map;
    this.memory.setMap(map);
  }

  clear() {
    this.state = null;
    this.bytes = null;
    this.memory.clear();
    this.showWords();
  }

  // Keeps the pc, or the address a register holds, in sight.
  follow() {
    const what = $('mem-follow').value;
    if (!what || !this.state) return;
    const address = what === 'pc' ? this.state.pc : this.state.regs[Number(what)] >>> 0;
    if (address < 65536) this.memory.scrollTo(address);
  }

  // The memory view at an address or label typed by the learner.
  goTo(text) {
    const address = parseAddress(text, this.map.labels);
    if (address === null) {
      this.setStatus(t('noAddress', text));
      return;
    }
    this.memory.scrollTo(address, 'start');
  }

  async edit() {
    const where = $('mem-edit-address').value;
    const typed = $('mem-edit-value').value;
    if (!this.stopped()) {
      this.setStatus(t('memoryNotWritten'));
      return;
    }
    const address = parseAddress(where, this.map.labels);
    if (address === null) {
      this.setStatus(t('noAddress', where));
      return;
    }
    const value = parseValue(typed);
    if (value === null) {
      this.setStatus(t('memoryBadValue', typed));
      return;
    }
    const size = this.memory.unit;
    const at = size === 4 ? address & ~3 : address;
    const result = await this.machine.ask('memoryWrite', { address: at, value: value >>> 0, size });
    if (!result || result.error) {
      this.setStatus(result ? result.error : t('memoryNotWritten'));
      return;
    }
    this.memory.show(result.bytes, { pc: this.state ? this.state.pc : -1 });
    this.bytes = result.bytes;
    this.setStatus(t('memoryWritten', typed, hex(at, 4)));
    await this.showWords();
  }

  // The editor's text changed: the words it builds are asked for again.
  textChanged() {
    this.traced = new Map();
  }

  // The words that lines build, from the checker's worker, which assembles
  // the text as mips -d does. Lines asked for once are kept until the text
  // changes; a line not kept brings those after it too, so that steps
  // through the program find theirs at once.
  async traceOf(lines) {
    if (!this.rows.length) return null;
    const missing = lines.filter((line) => line > 0 && !this.traced.has(line));
    if (missing.length) {
      const asked = new Set();
      for (const line of missing) for (let n = Math.max(1, line - 20); n <= line + 300; n++) asked.add(n);
      const wanted = [...asked];
      const traced = this.traced;
      const answer = await this.checker.ask('trace', { text: this.source(), lines: wanted });
      if (!answer) return null;
      // Kept only if the text has not changed since it was asked for.
      if (traced === this.traced) wanted.forEach((line, i) => traced.set(line, answer[i]));
      else return null;
    }
    return lines.map((line) => this.traced.get(line) || []);
  }

  cursorAt(line) {
    if (line === this.cursorLine) return;
    this.cursorLine = line;
    this.showWords();
  }

  // The word at the cursor's line (as assembled from the editor's text)
  // and the word about to run (from memory, with the trace of its line
  // where the source still builds it there).
  async showWords() {
    const pane = $('words');
    const pcLine = this.state && this.bytes && this.state.pc + 4 <= this.bytes.length ? this.state.line : 0;
    const lines = [this.cursorLine, pcLine];
    const traced = await this.traceOf(lines);
    if (!traced) return;
    const boxes = [];
    if (this.cursorLine > 0) {
      const built = traced[0];
      if (built.length === 0) {
        const note = document.createElement('p');
        note.className = 'empty word-none';
        note.textContent = t('wordNone', this.cursorLine);
        boxes.push(note);
      }
      for (const word of built) {
        const box = wordBox({ heading: t('wordCursor', this.cursorLine), word: word.word, address: word.address,
                              rows: this.rows, built: word });
        box.classList.add('at-cursor');
        boxes.push(box);
      }
    }
    if (this.state && this.bytes && this.state.pc + 4 <= this.bytes.length) {
      const { pc } = this.state;
      const word = wordAt(this.bytes, pc);
      const built = traced[1].find((w) => w.address === pc) || null;
      const box = wordBox({ heading: t('wordPc', hex(pc, 4)), word, address: pc, rows: this.rows, built });
      box.classList.add('at-pc');
      boxes.push(box);
    }
    pane.replaceChildren(...boxes);
  }
}
