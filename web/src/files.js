// The open files: one tab each, kept in the browser's storage across
// visits (name, text and the Input box of each, and which one is open).
// Each tab has an editor state of its own, so its undo history and
// breakpoints stay with it while the page is open. Nothing is ever
// replaced: an example, a shared link or a file from the computer opens
// as a new tab, and a closed tab can be opened again.
const STORED = 'mips.files';
const OLD = { source: 'mips.source', name: 'mips.name', input: 'mips.input' };  // the single slot of earlier visits
const REOPENABLE = 10;

function readStorage(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;  // storage may be off (private windows): the page works without it
  }
}

function writeStorage(key, value) {
  try {
    localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

// The file's name without its folders, for a download.
const baseName = (name) => name.slice(name.lastIndexOf('/') + 1) || 'program.mips';

export class Files {
  // bar: the tab list's element; makeState(text): a new editor state;
  // current(): {state, input} of the open tab as the page holds them;
  // show(file): puts a tab's state, name and input on the page; texts:
  // t() for the tabs' own names.
  constructor({ bar, makeState, current, show, t }) {
    this.bar = bar;
    this.makeState = makeState;
    this.current = current;
    this.show = show;
    this.t = t;
    this.files = [];
    this.closed = [];
    this.active = -1;
    this.saveTimer = null;
    window.addEventListener('pagehide', () => this.saveNow());
  }

  // The tabs of the last visit (or its single slot); false when there were
  // none.
  restore() {
    let saved = null;
    try {
      saved = JSON.parse(readStorage(STORED));
    } catch {
      saved = null;
    }
    if (saved && Array.isArray(saved.files) && saved.files.length > 0) {
      this.files = saved.files.map((f) => ({ name: String(f.name), text: String(f.text), input: String(f.input || ''), state: null }));
      this.closed = Array.isArray(saved.closed) ? saved.closed.slice(0, REOPENABLE) : [];
      this.select(Math.min(Math.max(0, saved.active | 0), this.files.length - 1), false);
      return true;
    }
    const text = readStorage(OLD.source);
    if (text === null) return false;
    this.open(readStorage(OLD.name) || 'program.mips', text, readStorage(OLD.input) || '');
    return true;
  }

  file() { return this.files[this.active]; }

  // The open tab's text and input as the page holds them now.
  take() {
    const file = this.file();
    if (!file) return;
    const { state, input } = this.current();
    file.state = state;
    file.text = state.doc.toString();
    file.input = input;
  }

  // A new tab, opened. A tab that holds the same name, text and input
  // already is opened instead of a copy.
  open(name, text, input) {
    this.take();
    const same = this.files.findIndex((f) => f.name === name && f.input === input
      && (f.state ? f.state.doc.toString() : f.text) === text);
    if (same >= 0) {
      this.select(same);
      return;
    }
    this.files.push({ name, text, input, state: null });
    this.select(this.files.length - 1, false);
  }

  // A name not taken by another tab: program.mips, program2.mips, ...
  freeName(wanted) {
    const dot = wanted.lastIndexOf('.');
    const [stem, extension] = dot > 0 ? [wanted.slice(0, dot), wanted.slice(dot)] : [wanted, ''];
    for (let n = 1; ; n++) {
      const name = n === 1 ? wanted : `${stem}${n}${extension}`;
      if (!this.files.some((f) => f.name === name)) return name;
    }
  }

  select(index, takeFirst = true) {
    if (takeFirst) this.take();
    this.active = index;
    const file = this.file();
    if (!file.state) file.state = this.makeState(file.text);
    this.show(file);
    this.draw();
    this.save();
  }

  close(index) {
    this.take();
    const [gone] = this.files.splice(index, 1);
    this.closed.unshift({ name: gone.name, text: gone.text, input: gone.input });
    this.closed.length = Math.min(this.closed.length, REOPENABLE);
    if (this.files.length === 0) this.files.push({ name: 'program.mips', text: '', input: '', state: null });
    const next = index < this.active || this.active >= this.files.length ? Math.max(0, this.active - 1) : this.active;
    this.active = -1;
    this.select(Math.min(next, this.files.length - 1), false);
    return gone.name;
  }

  // The tab closed last, open again; its name, or null.
  reopen() {
    const file = this.closed.shift();
    if (!file) return null;
    this.take();
    this.files.push({ ...file, state: null });
    this.select(this.files.length - 1, false);
    return file.name;
  }

  rename(index, name) {
    if (!name || this.files.some((f, i) => i !== index && f.name === name)) return false;
    this.files[index].name = name;
    if (index === this.active) this.show(this.file(), true);
    this.draw();
    this.save();
    return true;
  }

  // The open tab changed (its text, input or name): stored soon.
  changed() {
    this.save();
  }

  save() {
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.saveNow(), 150);
  }

  saveNow() {
    clearTimeout(this.saveTimer);
    this.take();
    const files = this.files.map((f) => ({ name: f.name, text: f.text, input: f.input }));
    if (!writeStorage(STORED, JSON.stringify({ files, active: this.active, closed: this.closed }))) this.onSaveFailed();
  }

  // The open tab as a file on the computer.
  download() {
    this.take();
    const file = this.file();
    const blob = new Blob([file.text], { type: 'text/plain' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = baseName(file.name);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    return { name: link.download, text: file.text };
  }

  draw() {
    const tabs = this.files.map((file, i) => {
      const tab = document.createElement('span');
      tab.className = 'file-tab';
      const name = document.createElement('button');
      name.className = 'file-open';
      name.setAttribute('aria-pressed', String(i === this.active));
      name.textContent = baseName(file.name);
      name.title = `${file.name}${this.t('fileTabHint')}`;
      name.addEventListener('click', () => i !== this.active && this.select(i));
      name.addEventListener('dblclick', () => {
        const answer = window.prompt(this.t('renamePrompt'), file.name);
        if (answer !== null) this.rename(i, answer.trim());
      });
      const close = document.createElement('button');
      close.className = 'file-close';
      close.textContent = '\u00d7';
      close.setAttribute('aria-label', this.t('closeFile', file.name));
      close.title = this.t('closeFile', file.name);
      close.addEventListener('click', () => this.onClose(this.close(i)));
      tab.append(name, close);
      return tab;
    });
    this.bar.replaceChildren(...tabs);
  }

  // What the page does when the storage refuses the files (full, or off).
  onSaveFailed() {}

  // What the page does once a tab is closed (say how to open it again).
  onClose() {}
}
