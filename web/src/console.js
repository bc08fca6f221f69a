// The console: the program's output and what the learner types share one
// pane, as at a terminal. A line typed while a program runs goes to its
// input (Enter sends it with its line end, and it stays in the pane after
// the output so far); when the program waits at a read with nothing left,
// the console takes a line for the number port, or a single key for the
// character port (sent at once and not echoed: the program prints what it
// wants of it). Ctrl+D, or the End input button, ends the input.
export class Console {
  // output: the pane's <pre>; line: its <input>; end: the End input
  // button; send(text) and finish() hand typed input to the machine.
  constructor({ output, line, end, send, finish }) {
    this.output = output;
    this.line = line;
    this.end = end;
    this.send = send;
    this.finish = finish;
    this.waitingFor = null;  // 'int' (a line), 'char' (a key) or null
    this.live = false;  // a program is there to read what is typed
    line.addEventListener('keydown', (event) => this.key(event));
    end.addEventListener('click', () => this.endInput());
    this.setLive(false);
  }

  // A program runs or is debugged (typing goes to it), or none is.
  setLive(live) {
    this.live = live;
    this.line.disabled = !live;
    this.end.disabled = !live;
    if (!live) this.wait(null);
  }

  // The program waits at a read ('int' or 'char'), or no longer (null).
  wait(port) {
    this.waitingFor = port;
    this.line.dataset.waiting = port || '';
    this.output.parentElement.dataset.waiting = port || '';
    if (port && this.live) this.line.focus({ preventScroll: true });
  }

  key(event) {
    if (!this.live) return;
    if (event.ctrlKey && (event.key === 'd' || event.key === 'D')) {
      event.preventDefault();
      this.endInput();
      return;
    }
    if (this.waitingFor === 'char' && this.line.value === '' && !event.ctrlKey && !event.metaKey && !event.altKey
        && (event.key.length === 1 || event.key === 'Enter')) {
      event.preventDefault();
      this.give(event.key === 'Enter' ? '\n' : event.key, false);
      return;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      this.give(`${this.line.value}\n`, true);
    }
  }

  // Typed text to the program; a line is echoed as a terminal echoes it.
  give(text, echo) {
    this.line.value = '';
    if (echo) this.echo(text);
    this.wait(null);
    this.send(text);
  }

  // The end of the input, after what the line holds (without a line end).
  endInput() {
    if (!this.live) return;
    const rest = this.line.value;
    if (rest) this.give(rest, true);
    this.line.value = '';
    this.wait(null);
    this.finish();
  }

  echo(text) {
    const typed = document.createElement('span');
    typed.className = 'typed';
    typed.textContent = text;
    this.output.append(typed);
    const scroller = this.output.parentElement;
    scroller.scrollTop = scroller.scrollHeight;
  }
}
