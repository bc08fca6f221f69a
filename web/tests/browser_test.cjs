// The page's tests in a real browser: Debian's chromium, headless, driven
// by puppeteer-core, against the site folder served from a local port.
//
//   node browser_test.cjs SITE REPO OUT GROUP
//
// GROUP is one of the groups below; OUT is where screenshots go. Exits 0
// when every check of the group holds.
'use strict';

const fs = require('fs');
const path = require('path');
const { serve, openBrowser, openPage } = require('./support.cjs');

const [site, repo, out, group] = process.argv.slice(2);

function read(file, fallback = null) {
  return fs.existsSync(file) ? fs.readFileSync(file) : fallback;
}

class Failure extends Error {}
function check(condition, message) {
  if (!condition) throw new Failure(message);
}
function same(actual, expected, what) {
  if (actual !== expected) throw new Failure(`${what}:\n  expected ${JSON.stringify(expected)}\n  actual   ${JSON.stringify(actual)}`);
}

// ---- Helpers on the page ----

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const mode = (page) => page.evaluate(() => window.playground.mode());
const waitMode = (page, wanted, timeout = 10000) =>
  page.waitForFunction((m) => window.playground.mode() === m, { timeout }, wanted);

async function load(page, name, source, input) {
  await page.evaluate((n, s, i) => window.playground.load(n, s, i), name, source, input);
  await page.waitForFunction((s) => window.playground.lastCheck() && window.playground.lastCheck().source === s,
    { timeout: 10000 }, source);
}

async function setField(page, selector, value) {
  await page.$eval(selector, (e, v) => {
    e.value = v;
    e.dispatchEvent(new Event('input'));
  }, value);
}

// Runs what the editor holds with input, and waits for the end: the
// output's bytes, the messages and the status.
// The Input box is the whole input, as a file given to mipsx run is.
async function runProgram(page, { input = '', limit = '', stats = false } = {}) {
  await setField(page, '#input', input);
  await page.$eval('#input-ends', (e) => { e.checked = true; });
  await setField(page, '#limit', limit);
  await page.$eval('#stats', (e, v) => { e.checked = v; }, stats);
  await page.evaluate(() => { window.playground.lastRun = null; });
  await page.click('#run');
  await page.waitForFunction(() => window.playground.lastRun !== null, { timeout: 30000 });
  return {
    output: Buffer.from(await page.evaluate(() => window.playground.output())),
    messages: await text(page, '#messages'),
    status: await page.evaluate(() => window.playground.lastRun.status),
  };
}

// The screen position of the middle of a source line in a gutter.
async function gutterPoint(page, gutterClass, line) {
  return page.evaluate((cls, n) => {
    const lineBox = document.querySelectorAll('.cm-content .cm-line')[n - 1].getBoundingClientRect();
    const gutterBox = document.querySelector(`.${cls}`).getBoundingClientRect();
    return { x: gutterBox.left + gutterBox.width / 2, y: lineBox.top + lineBox.height / 2 };
  }, gutterClass, line);
}

// The line numbers of the editor's lines that carry a class.
const linesWith = (page, className) => page.evaluate((cls) => {
  const lines = [...document.querySelectorAll('.cm-content .cm-line')];
  return lines.map((l, i) => (l.classList.contains(cls) || l.querySelector(`.${cls}`) ? i + 1 : 0)).filter((n) => n);
}, className);

// A register's row in the registers table: [decimal, hex], or null when
// the table is not there.
const register = (page, name) => page.evaluate((n) => {
  const head = [...document.querySelectorAll('.registers th')].find((c) => c.textContent === n);
  return head ? [head.nextSibling.textContent, head.nextSibling.nextSibling.textContent] : null;
}, name);

// The word the memory view shows at an address (4 hex digits), or null.
const memoryWord = (page, address) => page.evaluate((a) => {
  const td = document.querySelector(`.memory td[title^="0x${a}"]`);
  return td ? td.textContent : null;
}, address);

// The lines whose margin holds the mark of a .regs line's stop.
const regsLines = (page) => page.evaluate(() => {
  const tops = [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.getBoundingClientRect().top);
  return [...document.querySelectorAll('.cm-breakpoint-gutter .breakpoint.regs')].map((mark) => {
    const top = mark.closest('.cm-gutterElement').getBoundingClientRect().top;
    return tops.findIndex((t) => Math.abs(t - top) < 2) + 1;
  });
});

const waitStatus = (page, prefix, timeout = 10000) =>
  page.waitForFunction((p) => document.getElementById('status').textContent.startsWith(p), { timeout }, prefix);

// Clicks a debugger's button and waits for the stop it makes.
async function debugCommand(page, button, prefix) {
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.click(button);
  await waitStatus(page, prefix);
}

// The library's texts in the language of an end-to-end case of mipsx:
// that of its env file (the variables in gettext's order), or the texts as
// written without one.
async function caseLanguage(page, dir) {
  const env = Object.fromEntries(read(path.join(dir, 'env'), '').toString().split('\n').filter((l) => l.includes('='))
    .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  const known = (name) => ['it', 'en'].find((c) => name.split(/[_.@-]/)[0] === c);
  const listed = (env.LANGUAGE || '').split(':').map(known).find((c) => c);
  const named = ['LC_ALL', 'LC_MESSAGES', 'LANG'].map((v) => env[v]).find((v) => v);
  const code = listed || (named && known(named)) || 'C';
  await page.evaluate((c) => window.playground.libraryLanguage(c), code);
}

// ---- The groups ----

// What the program printed in an end-to-end case of the tool: the bytes
// between the line that starts the run and the tool's last line.
function programOutput(expected) {
  const start = expected.indexOf('* Esecuzione\n');
  if (start < 0) return null;
  const body = expected.subarray(start + '* Esecuzione\n'.length);
  const lastLine = body.subarray(0, body.length - 1).lastIndexOf('\n');
  return body.subarray(0, lastLine + 1);
}

// Puts the editor's cursor at the start of a line, by keys alone.
async function cursorToLine(page, line) {
  await page.focus('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('Home');
  await page.keyboard.up('Control');
  for (let n = 1; n < line; n++) await page.keyboard.press('ArrowDown');
}

// A word box of the words view ('at-cursor' or 'at-pc'): its word, its
// fields as name=bits, and its trace's lines with the field each went to.
// The middle of a word's first appearance on a line of the editor, or null.
const wordPoint = (page, line, word) => page.evaluate((n, w) => {
  const element = document.querySelectorAll('.cm-content .cm-line')[n - 1];
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.textContent.indexOf(w);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + w.length);
    const box = range.getBoundingClientRect();
    return [box.left + box.width / 2, box.top + box.height / 2];
  }
  return null;
}, line, word);

const wordShown = (page, which) => page.evaluate((w) => {
  const box = document.querySelector(`.word-box.${w}`);
  if (!box) return null;
  return {
    word: box.dataset.word,
    mnemonic: box.dataset.mnemonic,
    fields: [...box.querySelectorAll('.word-field')].map((f) => `${f.dataset.field}=${f.querySelector('.field-bits').textContent}`).join(' '),
    trace: [...box.querySelectorAll('.word-trace li')].map((li) => `${li.querySelector('.trace-line').textContent}${li.dataset.field ? ` -> ${li.dataset.field}` : ''}`),
  };
}, which);

// The accessibility audit of axe-core (from npm, in the build folder) on
// the page as it is: the violations of serious or critical impact.
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) {
    await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  }
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => `${n.target.join(' ')} ${n.failureSummary.split('\n').slice(1, 2).join('')}`).join('; ')}`);
}

// Types a line (Enter included) into the console once it asks, and
// waits until the program has taken it.
async function answer(page, line, port = 'int') {
  await page.waitForSelector(`#console-line[data-waiting=${port}]`, { timeout: 10000 });
  await page.focus('#console-line');
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
}

const groups = {
  // A reading program answered through the console: the run waits at the
  // read with nothing left, the status says so, the typed lines show in
  // the pane with the output, and the result is that of the whole input
  // given at once; the character port takes single keys; the prepared
  // Input comes first; Ctrl+D ends the input; the debugger waits too.
  async console(page) {
    const region = await page.$('[role=region][aria-label="Console"]');
    check(region !== null, 'a region named Console');
    await page.select('#examples', 'sum');
    await page.waitForFunction(() => window.playground.source().startsWith('# sum'), { timeout: 10000 });
    await setField(page, '#input', '');
    await page.evaluate(() => { window.playground.lastRun = null; });
    await page.click('#run');
    await waitStatus(page, 'The program is waiting for input');
    same(await mode(page), 'paused', 'the mode while the run waits');
    await answer(page, '3 4');
    await page.waitForSelector('#console-line[data-waiting=int]', { timeout: 10000 });
    fs.mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, 'console.png') });
    await answer(page, '5');
    await answer(page, '0');
    await page.waitForFunction(() => window.playground.lastRun !== null, { timeout: 10000 });
    same(Buffer.from(await page.evaluate(() => window.playground.output())).toString(), '12\n', 'the sum\'s output');
    same(await text(page, '#output'), '3 4\n5\n0\n12\n', 'the console: typed lines and output');
    same(await page.$eval('#output .typed', (e) => e.textContent), '3 4\n', 'a typed line marked as typed');
    same(await page.evaluate(() => window.playground.lastRun.status), 0, 'the status');
    same(await page.$eval('#console-line', (e) => e.disabled), true, 'the console line after the run');
    // The prepared input first, then the console.
    await setField(page, '#input', '10 20\n');
    await page.click('#run');
    await answer(page, '0');
    await page.waitForFunction(() => window.playground.mode() === 'idle', { timeout: 10000 });
    same(Buffer.from(await page.evaluate(() => window.playground.output())).toString(), '30\n', 'prepared input, then typed');
    // Ctrl+D: the end of the input, which the number port reads as 0.
    await setField(page, '#input', '7');
    await page.click('#run');
    await page.waitForSelector('#console-line[data-waiting=int]', { timeout: 10000 });
    await page.focus('#console-line');
    await page.keyboard.down('Control');
    await page.keyboard.press('d');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.playground.mode() === 'idle', { timeout: 10000 });
    same(Buffer.from(await page.evaluate(() => window.playground.output())).toString(), '7\n', 'the output after Ctrl+D');

    // A line typed while the program runs (before it reads) waits for the
    // read; a Pause in the meantime is not undone by typing.
    const late = [
      '        lui $2, 3000',
      'spin:   addi $2, $2, -1',
      '        bne $2, $0, spin',
      '        lw $1, &fffc($0)',
      '        sw $1, &fffb($0)',
      '        lw $1, &ffff($0)',
      'end',
    ].join('\n');
    await load(page, 'program.mips', late, '');
    await setField(page, '#input', '');
    await setField(page, '#limit', '');
    await page.click('#run');
    await waitMode(page, 'running');
    await page.click('#pause');
    await waitMode(page, 'paused');
    await page.focus('#console-line');
    await page.keyboard.type('41');
    await page.keyboard.press('Enter');
    await new Promise((resolve) => setTimeout(resolve, 200));
    same(await mode(page), 'paused', 'a paused run after a typed line');
    await page.click('#continue');
    await page.waitForFunction(() => window.playground.mode() === 'idle', { timeout: 30000 });
    same(Buffer.from(await page.evaluate(() => window.playground.output())).toString(), '41', 'the line typed ahead');

    // The character port: each key goes at once; echo prints it back.
    await page.select('#examples', 'echo');
    await page.waitForFunction(() => window.playground.source().startsWith('# echo'), { timeout: 10000 });
    await setField(page, '#input', '');
    await page.click('#run');
    await waitStatus(page, 'The program is waiting for a character');
    for (const key of ['h', 'i']) {
      await page.waitForSelector('#console-line[data-waiting=char]', { timeout: 10000 });
      await page.keyboard.press(key);
    }
    await page.waitForSelector('#console-line[data-waiting=char]', { timeout: 10000 });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.playground.mode() === 'idle', { timeout: 10000 });
    same(await text(page, '#output'), 'hi\n', 'echo\'s console');

    // The debugger: Continue stops at the read, and goes on once typed.
    await page.select('#examples', 'sum');
    await page.waitForFunction(() => window.playground.source().startsWith('# sum'), { timeout: 10000 });
    await setField(page, '#input', '');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await page.click('#continue');
    await waitStatus(page, 'The program is waiting for input');
    same(await mode(page), 'debugging', 'the mode while the debugger waits');
    await answer(page, '2 0');
    await waitStatus(page, 'The program ended');
    same(Buffer.from(await page.evaluate(() => window.playground.output())).toString(), '2\n', 'the debugged sum');
  },

  // Files: tabs kept across a reload, an example opened beside typed work,
  // a closed tab opened again, a download of the open one.
  async files(page, browser, url) {
    const tabs = () => page.$$eval('#file-tabs .file-open', (list) => list.map((e) => `${e.textContent}${e.getAttribute('aria-pressed') === 'true' ? '*' : ''}`).join(' '));
    await page.click('#file-new');
    await page.waitForFunction(() => window.playground.source() === '', { timeout: 5000 });
    await page.focus('.cm-content');
    await page.keyboard.type('# mine\nori $1, $0, 5\n');
    await setField(page, '#input', '12\n');
    const mine = await page.evaluate(() => window.playground.source());
    same(await tabs(), 'hello.mips program.mips*', 'the tabs after New');
    await page.select('#examples', 'primes');
    await page.waitForFunction(() => window.playground.source().startsWith('# primes'), { timeout: 10000 });
    same(await tabs(), 'hello.mips program.mips primes.mips*', 'the tabs after an example');
    same(await text(page, '#file-name'), 'examples/primes.mips', 'the example\'s name');
    const select = async (index) => page.evaluate((i) => document.querySelectorAll('#file-tabs .file-open')[i].click(), index);
    await select(1);
    same(await page.evaluate(() => window.playground.source()), mine, 'the typed work beside the example');
    same(await page.$eval('#input', (e) => e.value), '12\n', 'the typed work\'s input');
    // Kept across a reload: the tabs, their texts and which is open.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    await page.reload();
    await page.waitForSelector('body[data-ready=true]');
    same(await tabs(), 'hello.mips program.mips* primes.mips', 'the tabs after a reload');
    same(await page.evaluate(() => window.playground.source()), mine, 'the typed work after a reload');
    same(await page.$eval('#input', (e) => e.value), '12\n', 'the input after a reload');
    await select(2);
    check((await page.evaluate(() => window.playground.source())).startsWith('# primes'), 'the example after a reload');
    // Closing a tab can be undone.
    await page.click('[aria-label="Close program.mips"]');
    same(await tabs(), 'hello.mips primes.mips*', 'the tabs after closing');
    await page.click('#file-reopen');
    same(await tabs(), 'hello.mips primes.mips program.mips*', 'the tabs after Reopen closed');
    same(await page.evaluate(() => window.playground.source()), mine, 'the typed work reopened');
    // Download: the open file's text under its name.
    await page.click('#file-save');
    same(JSON.stringify(await page.evaluate(() => window.playground.lastDownload)),
      JSON.stringify({ name: 'program.mips', text: mine }), 'the download');

    // The single slot of earlier visits becomes the one tab.
    const context = await browser.createBrowserContext();
    const earlier = await openPage(context, url, (p) => p.evaluateOnNewDocument(() => {
      if (localStorage.getItem('mips.files') !== null) return;
      localStorage.setItem('mips.source', 'ori $1, $0, 2\nend\n');
      localStorage.setItem('mips.name', 'old.mips');
      localStorage.setItem('mips.input', '4\n');
    }));
    const earlierTabs = await earlier.$$eval('#file-tabs .file-open', (list) => list.map((e) => e.textContent).join(' '));
    same(earlierTabs, 'old.mips', 'the tabs from an earlier visit\'s slot');
    same(await earlier.evaluate(() => window.playground.source()), 'ori $1, $0, 2\nend\n', 'the slot\'s source');
    same(await earlier.$eval('#input', (e) => e.value), '4\n', 'the slot\'s input');
    await context.close();
  },

  // Until the machine is ready the controls are inactive and the status
  // says why; a page opened from a file says how to serve it instead; the
  // counts of a counting run are told apart from errors.
  async loading(page, browser) {
    await load(page, 'program.mips', 'ori $1, $0, 3\nlw $2, 1000($0)\nlw $1, &ffff($0)\nend\n', '');
    const counted = await runProgram(page, { stats: true });
    check(counted.messages.includes('instructions executed: 3'), `the counts: ${counted.messages}`);
    const colours = await page.evaluate(() => [getComputedStyle(document.querySelector('#messages .counts')).color,
      getComputedStyle(document.getElementById('messages')).color]);
    check(colours[0] !== colours[1], `the counts' colour ${colours[0]} is not the errors' ${colours[1]}`);

    const slow = await serve(site, { 'mips.wasm': 2000 });
    const waiting = await (await browser.createBrowserContext()).newPage();
    await waiting.goto(`http://127.0.0.1:${slow.address().port}/`);
    await waiting.waitForFunction(() => document.getElementById('file-new') !== null);
    const controls = () => waiting.$$eval('#run, #debug, #share, #examples, #file-new, #file-open',
      (list) => list.map((e) => e.disabled).join(' '));
    same(await controls(), 'true true true true true true', 'the controls while loading');
    check((await text(waiting, '#status')).startsWith('Loading the machine'), `the status while loading: ${await text(waiting, '#status')}`);
    same(await waiting.$eval('body', (e) => e.getAttribute('aria-busy')), 'true', 'the page busy while loading');
    await waiting.waitForSelector('body[data-ready=true]', { timeout: 20000 });
    same(await controls(), 'false false false false false false', 'the controls once ready');
    same(await text(waiting, '#status'), '', 'the status once ready');
    slow.close();

    const fromFile = await browser.newPage();
    await fromFile.goto(`file://${path.resolve(site)}/index.html`, { waitUntil: 'domcontentloaded' });
    await fromFile.waitForSelector('.from-file', { timeout: 10000 });
    check((await text(fromFile, '.from-file')).includes('python3 -m http.server'), `the note: ${await text(fromFile, '.from-file')}`);
    same(await fromFile.$eval('#run', (e) => e.disabled), true, 'Run on a page opened from a file');
  },

  // Offline after a first visit: the service worker serves the page, and
  // it runs a program, with the network gone.
  async offline(page) {
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.waitForSelector('body[data-ready=true]');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });
    await page.setOfflineMode(true);
    await page.reload();
    await page.waitForSelector('body[data-ready=true]', { timeout: 20000 });
    await load(page, 'program.mips', 'ori $3, $0, 9\nsw $3, &fffb($0)\nlw $1, &ffff($0)\nend\n', '');
    const result = await runProgram(page);
    same(result.output.toString(), '9', 'a run offline');
    await page.select('#examples', 'factorial');
    await page.waitForFunction(() => window.playground.source().startsWith('# factorial'), { timeout: 10000 });
    check((await page.$eval('#input', (e) => e.value)) !== '', 'an example\'s input offline');
    await page.setOfflineMode(false);
  },

  // Every example from the menu, with the input of its end-to-end case;
  // the output equals the program's output in that case.
  async examples(page) {
    const casesDir = path.join(repo, 'tests/cases/examples');
    const options = await page.$$eval('#examples option', (list) => list.map((o) => o.value).filter((v) => v));
    const names = fs.readdirSync(path.join(repo, 'examples')).filter((f) => f.endsWith('.mips')).map((f) => f.slice(0, -5));
    same(options.sort().join(' '), names.sort().join(' '), 'the examples menu');
    let ran = 0;
    for (const name of fs.readdirSync(casesDir).sort()) {
      const dir = path.join(casesDir, name);
      const args = read(path.join(dir, 'args')).toString().split('\n').filter((a) => a);
      const example = path.basename(args[0], '.mips');
      // An example opened again (another case of it) has the same source:
      // the status tells when its tab is open.
      await page.evaluate(() => { document.getElementById('status').textContent = ''; });
      await page.select('#examples', example);
      await waitStatus(page, `Opened examples/${example}.mips`);
      const source = fs.readFileSync(path.join(repo, 'examples', `${example}.mips`), 'utf8');
      await page.waitForFunction((s) => window.playground.lastCheck() && window.playground.lastCheck().source === s,
        { timeout: 10000 }, source);
      same(await text(page, '#file-name'), `examples/${example}.mips`, `${name}: the file name`);
      // A case under the debug console has its commands as input: the
      // program itself reads nothing.
      const input = args.includes('-d') ? '' : read(path.join(dir, 'stdin'), Buffer.alloc(0)).toString('latin1');
      const result = await runProgram(page, { input });
      const expected = programOutput(read(path.join(dir, 'expected')));
      const toolStatus = Number(read(path.join(dir, 'status'), '0').toString());
      if (expected === null) {
        same(result.status, 1, `${name}: a source that does not assemble`);
      } else if (!args.includes('-d')) {
        same(result.output.toString('latin1'), expected.toString('latin1'), `${name}: the output`);
        check((result.status === 0) === (toolStatus === 0), `${name}: status ${result.status}, the tool's ${toolStatus}`);
      } else {
        same(result.status, 0, `${name}: the status`);
      }
      ran++;
    }
    check(ran >= 10, `only ${ran} cases ran`);

    // Ten million characters: all of them come through, the pane shows
    // the first million.
    await load(page, 'chars.mips', fs.readFileSync(path.join(repo, 'bench/programs/chars.mips'), 'utf8'), '');
    await setField(page, '#limit', '');
    await page.evaluate(() => { window.playground.lastRun = null; });
    await page.click('#run');
    await page.waitForFunction(() => window.playground.lastRun !== null, { timeout: 60000 });
    same(await page.evaluate(() => window.playground.lastRun.status), 0, 'chars: the status');
    same(await page.evaluate(() => window.playground.outputSize()), 10000000, 'chars: the bytes printed');
    const line = (letter) => `${letter.repeat(99)}\n`;
    const bytes = (from, to) => page.evaluate((f, t) => window.playground.output(f, t), from, to);
    same(Buffer.from(await bytes(0, 200)).toString(), line('a') + line('b'), 'chars: the first lines');
    // Line 100,000 is the 99,999th after the first: its letter is 99,999 mod 26 = 3 on from a.
    same(Buffer.from(await bytes(10000000 - 100, 10000000)).toString(), line('d'), 'chars: the last line');
    same(await page.$eval('#output', (e) => e.textContent.length), 1000000, 'chars: the characters shown');
    same(await text(page, '#output-more'), 'and 9000000 bytes more, not shown', 'chars: the note');
  },

  // Each case of mipsx run: the output, what it writes on standard error
  // and the status, byte for byte.
  async mipsx_run(page) {
    const casesDir = path.join(repo, 'tests/mipsx_cases/run');
    for (const name of fs.readdirSync(casesDir).sort()) {
      const dir = path.join(casesDir, name);
      const args = read(path.join(dir, 'args')).toString().split('\n').filter((a) => a);
      // Cases about reading files (a device, a directory) have no
      // counterpart on the page, which is given the text.
      if (args[1] !== 'prog.mips' || args.some((a, i) => /^--input/.test(args[i - 1] || '') && !a.startsWith('--')
          && !fs.statSync(path.join(dir, a), { throwIfNoEntry: false })?.isFile())) continue;
      let input = read(path.join(dir, 'stdin'), Buffer.alloc(0));
      let limit = '';
      let stats = false;
      for (let i = 1; i < args.length; i++) {
        const [option, inline] = args[i].split('=');
        const value = () => (inline !== undefined ? inline : args[++i]);
        if (option === '--max-steps') limit = value();
        else if (option === '--stats') stats = true;
        else if (option === '--input') input = read(path.join(dir, value()));
      }
      await caseLanguage(page, dir);
      await load(page, 'prog.mips', fs.readFileSync(path.join(dir, 'prog.mips'), 'utf8'), '');
      const result = await runProgram(page, { input: input.toString('latin1'), limit, stats });
      same(result.output.toString('latin1'), read(path.join(dir, 'expected')).toString('latin1'), `${name}: the output`);
      same(result.messages, read(path.join(dir, 'stderr'), '').toString(), `${name}: standard error`);
      same(result.status, Number(read(path.join(dir, 'status'), '0').toString()), `${name}: the status`);
    }
  },

  // The Listing tab shows what mipsx list prints, for each of its cases.
  async listing(page) {
    const casesDir = path.join(repo, 'tests/mipsx_cases/list');
    const cases = fs.readdirSync(casesDir, { recursive: true }).filter((f) => path.basename(f) === 'expected')
      .map((f) => path.join(casesDir, path.dirname(f)));
    check(cases.length >= 10, `only ${cases.length} listing cases`);
    await page.click('[aria-controls=listing-pane]');
    for (const dir of cases.sort()) {
      const args = read(path.join(dir, 'args')).toString().split('\n').filter((a) => a);
      // Cases about reading files (a device, a directory) have no
      // counterpart on the page, which is given the text.
      if (args.join(' ') !== 'list prog.mips') continue;
      await caseLanguage(page, dir);
      await load(page, 'prog.mips', fs.readFileSync(path.join(dir, 'prog.mips'), 'utf8'), '');
      same(await text(page, '#listing'), read(path.join(dir, 'expected')).toString(), `${path.relative(casesDir, dir)}: the listing`);
    }
    check(await page.$eval('#listing', (e) => e.offsetWidth > 500), 'the listing has the room of two columns');
  },

  // The checker's diagnostics in the editor, at their line, as the learner
  // types, with the message on hover.
  async diagnostics(page, browser, url) {
    await page.select('#examples', 'mistakes');
    await page.waitForFunction(() => window.playground.lastCheck() && !window.playground.lastCheck().ok, { timeout: 10000 });
    await page.waitForSelector('.cm-lintRange-error');
    same(JSON.stringify(await linesWith(page, 'cm-lintRange-error')), '[12]', 'the error\'s line');
    same(JSON.stringify(await linesWith(page, 'cm-lintRange-warning')), '[11]', 'the warning\'s line');
    same(await page.$eval('.cm-lintRange-error', (e) => e.textContent), '2', 'the token under the error');

    // Typing: a fresh source, then a mistake typed on its second line.
    await load(page, 'program.mips', 'ori $1, $0, 1\n\nlw $1, &ffff($0)\nend\n', '');
    same((await linesWith(page, 'cm-lintRange-error')).length, 0, 'errors in a correct source');
    const point = await page.evaluate(() => {
      const box = document.querySelectorAll('.cm-content .cm-line')[1].getBoundingClientRect();
      return { x: box.left + 5, y: box.top + box.height / 2 };
    });
    await page.mouse.click(point.x, point.y);
    await page.keyboard.type('add $3, $1, 2');
    await page.waitForFunction(() => document.querySelector('.cm-lintRange-error') !== null, { timeout: 10000 });
    same(JSON.stringify(await linesWith(page, 'cm-lintRange-error')), '[2]', 'the typed error\'s line');
    const range = await (await page.$('.cm-lintRange-error')).boundingBox();
    await page.mouse.move(range.x + range.width / 2, range.y + range.height / 2);
    await page.waitForSelector('.cm-tooltip-lint', { timeout: 5000 });
    same(await text(page, '.cm-tooltip-lint'), 'Atteso registro ma non trovato (a register was expected)', 'the message on hover');
    check((await text(page, '#problems')).includes('program.mips:2:13: error: Atteso registro ma non trovato (a register was expected)'),
      'the problems pane says where');

    // Notes of a diagnostic: the checker's answers given notes on their way
    // to the page (one on the error's own token, one elsewhere). The
    // problems list has a row for each under its diagnostic; the editor
    // marks the note elsewhere, and the error's message carries both.
    const stubbed = await openPage(browser, url, (p) => p.evaluateOnNewDocument(() => {
      const Real = window.Worker;
      window.Worker = class extends Real {
        set onmessage(handler) {
          super.onmessage = (event) => {
            const result = event.data && event.data.result;
            if (window.addNotes && result && Array.isArray(result.diagnostics)) window.addNotes(result.diagnostics);
            handler(event);
          };
        }
      };
    }));
    await stubbed.evaluate(() => {
      window.addNotes = (diagnostics) => {
        for (const d of diagnostics) {
          if (d.severity === 'error') {
            d.notes = [{ line: d.line, column: d.column, message: 'a hint on the token' },
                       { line: 1, column: 1, message: 'the search stopped here' }];
          }
        }
      };
    });
    await load(stubbed, 'program.mips', 'ori $1, $0, 1\nadd $3, $1, 2\nlw $1, &ffff($0)\nend\n', '');
    await stubbed.waitForSelector('.cm-lintRange-info');
    same(await stubbed.$$eval('#problems .problem', (rows) => rows.map((r) => `${r.className}|${r.textContent}`).join('')),
      'problem error|program.mips:2:13: error: Atteso registro ma non trovato (a register was expected)\n'
      + 'problem note|program.mips:2:13: note: a hint on the token\n'
      + 'problem note|program.mips:1:1: note: the search stopped here\n', 'the problems list with notes');
    same(JSON.stringify(await linesWith(stubbed, 'cm-lintRange-info')), '[1]', 'the note\'s line');
    same(JSON.stringify(await linesWith(stubbed, 'cm-lintRange-error')), '[2]', 'the error\'s line');
    const error = await (await stubbed.$('.cm-lintRange-error')).boundingBox();
    await stubbed.mouse.move(error.x + error.width / 2, error.y + error.height / 2);
    await stubbed.waitForSelector('.cm-tooltip-lint', { timeout: 5000 });
    same(await text(stubbed, '.cm-tooltip-lint'),
      'Atteso registro ma non trovato (a register was expected)\nnote: a hint on the token\nnote: the search stopped here (line 1)', 'the error\'s message');
    fs.mkdirSync(out, { recursive: true });
    await stubbed.screenshot({ path: path.join(out, 'notes.png') });
    // A click on the note's row puts the cursor on its token.
    await stubbed.click('#problems .problem:nth-child(3)');
    same(await stubbed.evaluate(() => window.getSelection().toString()), 'ori', 'the token of the clicked note');
    await stubbed.close();
  },

  // A breakpoint set in the gutter, and the .regs line's own; Continue
  // stops at each with the line highlighted; Step marks the register it
  // changed; Step over takes a call whole, Step out leaves one.
  async debugger(page) {
    await page.select('#examples', 'walkthrough');
    await page.waitForFunction(() => window.playground.lastCheck() && window.playground.lastCheck().ok, { timeout: 10000 });
    const point = await gutterPoint(page, 'cm-breakpoint-gutter', 15);
    await page.mouse.click(point.x, point.y);
    await page.waitForSelector('.cm-breakpoint-gutter .breakpoint');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[12]', 'the line at the start');
    // The .regs line on line 13 stops at the instruction after it, line 14.
    same(JSON.stringify(await regsLines(page)), '[14]', 'the lines of the .regs line\'s marks');
    await debugCommand(page, '#continue', 'Stopped (breakpoint)');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[14]', 'the line of the .regs stop');
    same(JSON.stringify(await register(page, '$3')), '["0","00000000"]', '$3 at the .regs stop');
    await debugCommand(page, '#continue', 'Stopped (breakpoint)');
    same(await mode(page), 'debugging', 'the mode at the breakpoint');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[15]', 'the line at the breakpoint');
    same(await page.$eval('#listing .current', (e) => e.textContent.slice(0, 17)), '   15  0008  2042', 'the listing\'s current row');
    const reg = (name) => page.evaluate((n) => {
      const cells = [...document.querySelectorAll('.registers th')];
      const head = cells.find((c) => c.textContent === n);
      return [head.nextSibling.textContent, head.nextSibling.nextSibling.textContent];
    }, name);
    same(JSON.stringify(await reg('$3')), '["3","00000003"]', '$3 at the breakpoint');
    same(JSON.stringify(await reg('pc')), '["8","00000008"]', 'pc at the breakpoint');
    await page.click('#step');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (step)'), { timeout: 10000 });
    same(JSON.stringify(await page.$$eval('.registers th.changed', (l) => l.map((e) => e.textContent))), '["$2"]', 'the changed register');
    same(JSON.stringify(await reg('$2')), '["2","00000002"]', '$2 after the step');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[16]', 'the line after the step');

    // The memory view around a label: the program's words marked as such.
    await page.$eval('#mem-address', (e) => { e.value = 'loop'; e.dispatchEvent(new Event('change')); });
    await page.waitForFunction(() => document.querySelector('.memory td.pc') !== null, { timeout: 5000 });
    same(await page.$eval('.memory td[title="0x0004 (loop)"]', (e) => e.className), 'program', 'the word at loop');
    same(await page.$eval('.memory td[title="0x0004 (loop)"]', (e) => e.textContent), '00431820', 'the word at loop');

    // A breakpoint on a line without an instruction moves to the next
    // line that has one.
    const click = async (line) => {
      const at = await gutterPoint(page, 'cm-breakpoint-gutter', line);
      await page.mouse.click(at.x, at.y);
    };
    const breakpointLines = () => page.evaluate(() => window.playground.breakpoints().map((b) => b.line).join(' '));
    await click(13);
    await page.waitForFunction(() => window.playground.breakpoints().some((b) => b.line === 14), { timeout: 5000 });
    same(await breakpointLines(), '14 15', 'the breakpoints after one on a directive\'s line');
    const stopAt = async (line) => {
      await page.evaluate(() => { document.getElementById('status').textContent = ''; });
      await page.click('#continue');
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (breakpoint)'), { timeout: 10000 });
      same(JSON.stringify(await linesWith(page, 'cm-current-line')), `[${line}]`, `the line of the breakpoint`);
    };
    await stopAt(14);

    // Restart: back at the first instruction with the registers at 0, the
    // breakpoints kept.
    await page.click('#restart');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Restarted'), { timeout: 10000 });
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[12]', 'the line after Restart');
    same(JSON.stringify(await reg('$3')), '["0","00000000"]', '$3 after Restart');
    await stopAt(14);
    await stopAt(15);

    // Both breakpoints cleared by a click: Continue stops at the .regs
    // line alone, once in each turn of the loop left, then runs to the end.
    await click(14);
    await click(15);
    same(await breakpointLines(), '', 'the breakpoints after clearing them');
    for (const sum of ['3', '5']) {
      await stopAt(14);
      same((await reg('$3'))[0], sum, '$3 at the .regs stop in the loop');
    }
    await page.click('#continue');
    await waitMode(page, 'idle');
    check((await text(page, '#status')).includes('status 0'), `the end: ${await text(page, '#status')}`);
    same(JSON.stringify(await reg('$3')), '["6","00000006"]', '$3 at the end');
    // Restart after the end: the same session again from its start.
    await page.click('#restart');
    await waitMode(page, 'debugging');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[12]', 'the line after Restart at the end');
    same(JSON.stringify(await reg('$3')), '["0","00000000"]', '$3 after Restart at the end');

    // Step over a call: the called routine runs whole.
    const calling = [
      '        jal twice              # line 1',
      '        addi $5, $0, 1',
      '        lw $1, &ffff($0)',
      'twice:  add $4, $4, $4',
      '        addi $6, $0, 7',
      '        jr $31',
      'end',
    ].join('\n');
    await load(page, 'program.mips', calling, '');
    await page.focus('.cm-content');
    await page.keyboard.press('F5');  // the keys of the buttons' titles
    await waitMode(page, 'debugging');
    await page.keyboard.press('F10');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (step)'), { timeout: 10000 });
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[2]', 'the line after stepping over the call');
    same(JSON.stringify(await reg('$6')), '["7","00000007"]', '$6, set inside the call');

    // Step out of the call: back at the line after it, the calls list
    // empty again, Step out off.
    await page.click('#restart');
    await waitStatus(page, 'Restarted');
    same(await page.$eval('#finish', (e) => e.disabled), true, 'Step out outside a call');
    await debugCommand(page, '#step', 'Stopped (step)');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[4]', 'the line inside the call');
    same(await text(page, '#calls'), 'Calls: twice (called at line 1)', 'the calls inside the call');
    same(await page.$eval('#finish', (e) => e.disabled), false, 'Step out inside a call');
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.keyboard.down('Shift');
    await page.keyboard.press('F11');
    await page.keyboard.up('Shift');
    await waitStatus(page, 'Stopped (step)');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[2]', 'the line after Step out');
    same(JSON.stringify(await reg('$6')), '["7","00000007"]', '$6 after Step out');
    same(await text(page, '#calls'), '', 'the calls after Step out');
    same(await page.$eval('#finish', (e) => e.disabled), true, 'Step out after it');
    await page.click('#stop');
    await waitMode(page, 'idle');

    // What a run does in vain is told in the debugger as by Run: reading
    // past the end of the input, loading from an output port.
    await load(page, 'program.mips', 'lw $1, &fffc($0)\nlw $2, &fffb($0)\nlw $1, &ffff($0)\nend\n', '');
    const inVain = ['program.mips: note: the program read past the end of its input at line 1',
                    'program.mips:2:1: warning: load from &fffb, the integer output port, reads 0'];
    const ran = await runProgram(page);
    for (const line of inVain) check(ran.messages.includes(line), `Run's messages: ${ran.messages}`);
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await debugCommand(page, '#continue', 'The program ended');
    same(await text(page, '#messages'), ran.messages, 'the debugger\'s messages');

    // A session to look at: the primes below 100, paused after printing the
    // fourth, a step taken, the sieve's bytes in the memory view.
    await page.select('#examples', 'primes');
    await page.waitForFunction(() => window.playground.lastCheck() && window.playground.lastCheck().source.startsWith('# primes'), { timeout: 10000 });
    await setField(page, '#input', '100\n');
    await click(26);
    await page.click('#debug');
    await waitMode(page, 'debugging');
    for (let prime = 0; prime < 4; prime++) await stopAt(26);
    same(Buffer.from(await page.evaluate(() => window.playground.output())).toString(), '2 3 5 7', 'the output so far');
    await page.click('#step');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (step)'), { timeout: 10000 });
    same(JSON.stringify(await page.$$eval('.registers th.changed', (l) => l.map((e) => e.textContent))), '["$3"]', 'the changed register');
    await page.select('#mem-unit', 'bytes');
    await page.$eval('#mem-address', (e) => { e.value = 'sieve'; e.dispatchEvent(new Event('change')); });
    await page.waitForFunction(() => document.querySelector('.memory td.data') !== null, { timeout: 5000 });
    fs.mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, 'debugger.png') });
  },

  // A program that never stops: the page still answers while it runs,
  // Pause stops it, and so does the step limit; the debugger's Continue and
  // a Step over into a call that never returns are paused the same way. The screenshot of the paused session goes to OUT.
  async endless(page) {
    await load(page, 'program.mips', 'loop:   addi $2, $2, 1\n        j loop\nend\n', '');
    await setField(page, '#limit', '');
    await page.click('#run');
    await waitMode(page, 'running');
    // The page answers and keeps showing the run's progress.
    const progress = () => page.evaluate(() => Number((/Running: (\d+) steps/.exec(document.getElementById('status').textContent) || [0, 0])[1]));
    await page.waitForFunction(() => /Running: \d+ steps/.test(document.getElementById('status').textContent), { timeout: 10000 });
    const first = await progress();
    await page.waitForFunction((n) => Number((/Running: (\d+) steps/.exec(document.getElementById('status').textContent) || [0, 0])[1]) > n,
      { timeout: 10000 }, first);
    same(await page.evaluate(() => 1 + 1), 2, 'the page answers');
    await page.click('#pause');
    await waitMode(page, 'paused');
    check((await text(page, '#status')).startsWith('Paused at pc'), `after Pause: ${await text(page, '#status')}`);
    await page.click('#stop');
    await waitMode(page, 'idle');

    // The step limit.
    const result = await runProgram(page, { limit: '1000' });
    same(result.status, 3, 'the status at the limit');
    same(result.messages, 'program.mips:1:9: error: the program did not stop within 1000 steps; pc is 0x0000\n'
      + '    1 | loop:   addi $2, $2, 1\n      |         ^\n', 'the limit\'s report');

    // Continue in the debugger, then Pause.
    await setField(page, '#limit', '');
    const point = await gutterPoint(page, 'cm-breakpoint-gutter', 2);
    await page.keyboard.down('Shift');
    page.once('dialog', (dialog) => dialog.accept('$2 == 0'));
    await page.mouse.click(point.x, point.y);
    await page.keyboard.up('Shift');
    await page.waitForSelector('.cm-breakpoint-gutter .breakpoint.conditional');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await page.click('#continue');
    await waitMode(page, 'stepping');
    await new Promise((resolve) => setTimeout(resolve, 500));
    same(await page.evaluate(() => 2 * 3), 6, 'the page answers while debugging');
    await page.click('#pause');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (pause)'), { timeout: 10000 });
    same(await mode(page), 'debugging', 'the mode after Pause');
    const current = await linesWith(page, 'cm-current-line');
    check(current.length === 1 && current[0] <= 2, `the current line after Pause: ${current}`);
    fs.mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, 'paused.png') });

    // A condition that comes to hold stops the same loop.
    await page.click('#stop');
    await waitMode(page, 'idle');
    await page.evaluate(() => window.playground.load('program.mips', window.playground.source(), ''));
    page.once('dialog', (dialog) => dialog.accept('$2 == 5000'));
    await page.keyboard.down('Shift');
    await page.mouse.click(point.x, point.y);
    await page.keyboard.up('Shift');
    await page.waitForSelector('.cm-breakpoint-gutter .breakpoint.conditional');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await page.click('#continue');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (breakpoint)'), { timeout: 10000 });
    same(await page.evaluate(() => document.querySelector('.registers').rows[3].cells[1].textContent), '5000', '$2 at the condition');

    // Step over a call that never returns runs in slices: the page shows
    // its progress, and Pause stops it inside the call.
    await page.click('#stop');
    await waitMode(page, 'idle');
    await load(page, 'program.mips', '        jal spin\n        lw $1, &ffff($0)\nspin:   addi $3, $3, 1\n        j spin\nend\n', '');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await page.click('#next');
    await waitMode(page, 'stepping');
    await page.waitForFunction(() => /Running: \d+ steps/.test(document.getElementById('status').textContent), { timeout: 10000 });
    await page.click('#pause');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (pause)'), { timeout: 10000 });
    same(await mode(page), 'debugging', 'the mode after Pause in Step over');
    const inside = await linesWith(page, 'cm-current-line');
    check(inside.length === 1 && (inside[0] === 3 || inside[0] === 4), `the current line after Pause in Step over: ${inside}`);
    check(await page.evaluate(() => Number(document.querySelector('.registers').rows[4].cells[1].textContent)) > 0,
      'the call ran before Pause');

    // Ctrl+Enter runs (the step limit ends it), and adds no line to the source.
    await page.click('#stop');
    await waitMode(page, 'idle');
    await setField(page, '#limit', '10');
    const lines = await page.evaluate(() => window.playground.source().split('\n').length);
    await page.evaluate(() => { window.playground.lastRun = null; });
    await page.focus('.cm-content');
    await page.keyboard.down('Control');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.playground.lastRun !== null, { timeout: 10000 });
    same(await page.evaluate(() => window.playground.lastRun.status), 3, 'the status of a run by Ctrl+Enter');
    same(await page.evaluate(() => window.playground.source().split('\n').length), lines, 'the lines after Ctrl+Enter');
  },

  // At 1280x720 the whole page fits, with every control in one row of
  // the header; on a narrow screen nothing is wider than the screen and
  // every control can be reached.
  async layout(page) {
    const controls = '#examples, header button, #limit, #stats';
    await page.setViewport({ width: 1280, height: 720 });
    await page.select('#examples', 'primes');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    const wide = await page.evaluate((selector) => ({
      width: document.documentElement.scrollWidth,
      height: document.documentElement.scrollHeight,
      tops: [...new Set([...document.querySelectorAll(selector)].map((e) => Math.round(e.getBoundingClientRect().top)))],
      registers: document.querySelector('.registers').getBoundingClientRect().right,
    }), controls);
    same(`${wide.width}x${wide.height}`, '1280x720', 'the page at 1280x720');
    check(Math.max(...wide.tops) - Math.min(...wide.tops) < 10, `the header's controls in rows at ${wide.tops}`);
    check(wide.registers <= 1280, 'the registers table inside the window');

    await page.setViewport({ width: 390, height: 844 });
    const narrow = await page.evaluate((selector) => ({
      width: document.documentElement.scrollWidth,
      outside: [...document.querySelectorAll(selector)].filter((e) => e.getBoundingClientRect().right > 390).map((e) => e.id),
    }), controls);
    same(narrow.width, 390, 'the page\'s width on a narrow screen');
    same(narrow.outside.join(' '), '', 'controls past the right edge');
    // The machine's state is under its tab: still there.
    await page.click('#step');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Stopped (step)'), { timeout: 10000 });
    await page.click('.phone-tabs [data-view=registers]');
    const registers = await page.$('.registers');
    await registers.scrollIntoView();
    check((await registers.boundingBox()).width <= 390, 'the registers table fits the narrow screen');
    fs.mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, 'narrow.png'), fullPage: true });
  },

  // The registers, memory and current line at every stop and at the end of
  // every run; no views of an earlier program after a failed assembly or a
  // new source; a new source undone by Ctrl+Z; long faults wrapped.
  async views(page) {
    const counting = [
      '        ori $2, $0, 3',
      'loop:   addi $1, $1, 1',
      '        sw $1, 256($0)',
      '        bne $1, $2, loop',
      '        lw $3, &ffff($0)',
      'end',
    ].join('\n');
    await load(page, 'program.mips', counting, '');
    await page.$eval('#mem-address', (e) => { e.value = '256'; e.dispatchEvent(new Event('change')); });
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await page.waitForFunction(() => document.querySelector('.memory td[title^="0x0100"]') !== null, { timeout: 5000 });
    // [button, status, $1, the word at 0x100, the current line] after each
    // command: the word follows the stores, not the registers.
    const breakpointAt = async (line) => {
      const at = await gutterPoint(page, 'cm-breakpoint-gutter', line);
      await page.mouse.click(at.x, at.y);
    };
    const steps = [
      ['#step', 'Stopped (step)', '00000000', '00000000', 2],
      ['#step', 'Stopped (step)', '00000001', '00000000', 3],
      ['#step', 'Stopped (step)', '00000001', '00000001', 4],
      ['break 4', null],
      ['#continue', 'Stopped (breakpoint)', '00000002', '00000002', 4],
      ['#next', 'Stopped (step)', '00000002', '00000002', 2],
      ['#step', 'Stopped (step)', '00000003', '00000002', 3],
      ['break 4', null],
      ['#continue', 'The program ended', '00000003', '00000003', ''],
    ];
    for (const [button, status, one, word, line] of steps) {
      if (button.startsWith('break')) {
        await breakpointAt(Number(button.split(' ')[1]));
        continue;
      }
      await debugCommand(page, button, status);
      const what = `after ${button} (${status})`;
      same((await register(page, '$1'))[1], one, `$1 ${what}`);
      same(await memoryWord(page, '0100'), word, `the word at 0x0100 ${what}`);
      same(JSON.stringify(await linesWith(page, 'cm-current-line')), `[${line}]`, `the line ${what}`);
    }
    // A Run: the views at its end, not before it.
    const ran = await runProgram(page);
    same(ran.status, 0, 'the status of the run');
    same((await register(page, '$1'))[1], '00000003', '$1 after the run');
    same(await memoryWord(page, '0100'), '00000003', 'the word at 0x0100 after the run');

    // Pause, in a Run and in the debugger's Continue: the word stored is
    // $1, or $1 - 1 when the store is the next instruction.
    await load(page, 'program.mips', 'loop:   addi $1, $1, 1\n        sw $1, 256($0)\n        j loop\nend\n', '');
    await setField(page, '#limit', '');
    const pausedViewsAgree = async (what) => {
      const one = Number((await register(page, '$1'))[0]);
      const pc = Number((await register(page, 'pc'))[0]);
      check(one > 100, `${what}: $1 is ${one}: the loop ran`);
      same(parseInt(await memoryWord(page, '0100'), 16), pc === 4 ? one - 1 : one, `${what}: the word at 0x0100 with pc ${pc}`);
    };
    await page.click('#run');
    await page.waitForFunction(() => /Running: \d+ steps/.test(document.getElementById('status').textContent), { timeout: 10000 });
    same(await register(page, '$1'), null, 'the registers while running');
    await page.click('#pause');
    await waitMode(page, 'paused');
    await pausedViewsAgree('a paused Run');
    await page.click('#continue');
    await waitMode(page, 'running');
    await page.click('#pause');
    await waitMode(page, 'paused');
    await pausedViewsAgree('a Run paused again');
    await page.click('#stop');
    await waitMode(page, 'idle');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await page.click('#continue');
    await waitMode(page, 'stepping');
    await new Promise((resolve) => setTimeout(resolve, 200));
    await debugCommand(page, '#pause', 'Stopped (pause)');
    await pausedViewsAgree('a paused Continue');
    // The listing again after an edit keeps the current line marked.
    const [pausedAt] = await linesWith(page, 'cm-current-line');
    await page.focus('.cm-content');
    await page.keyboard.down('Control');
    await page.keyboard.press('End');
    await page.keyboard.up('Control');
    await page.keyboard.type(' # edited');
    await page.waitForFunction(() => window.playground.lastCheck().source.endsWith('# edited'), { timeout: 10000 });
    same(await page.$eval('#listing .current', (e) => Number(e.dataset.line)), pausedAt, 'the listing\'s current row after an edit');
    await page.click('#stop');
    await waitMode(page, 'idle');

    // A source that does not assemble, by Run and by Debug, and a new
    // source from the menu: the registers and memory of the last program go.
    const gone = async (what, why) => {
      same(await page.$('.registers'), null, `the registers ${what}`);
      same(await page.$('.memory'), null, `the memory ${what}`);
      check((await text(page, '#registers')).includes(why), `the note ${what}: ${await text(page, '#registers')}`);
    };
    const typeFirstLine = async (typed) => {
      const box = await page.evaluate(() => {
        const r = document.querySelectorAll('.cm-content .cm-line')[0].getBoundingClientRect();
        return { x: r.left + 2, y: r.top + r.height / 2 };
      });
      await page.mouse.click(box.x, box.y);
      await page.keyboard.down('Control');
      await page.keyboard.press('Home');
      await page.keyboard.up('Control');
      await page.keyboard.type(typed);
    };
    for (const button of ['#run', '#debug']) {
      await load(page, 'program.mips', counting, '');
      await runProgram(page);
      check(await register(page, '$1') !== null, `the registers after a run, before ${button}`);
      await typeFirstLine('add $3, $1, 2\n');
      await page.click(button);
      await waitStatus(page, 'The program did not assemble');
      await gone(`after ${button} of a source that does not assemble`, 'did not assemble');
      same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[]', `the current line after ${button}`);
    }
    await load(page, 'program.mips', counting, '');
    await runProgram(page);
    await page.select('#examples', 'hello');
    await page.waitForFunction(() => window.playground.source().startsWith('# hello'), { timeout: 10000 });
    await gone('after an example is opened', 'A new source');

    // An example beside typed work: a tab of its own; the typed work's tab
    // keeps its text, name, input and breakpoints, and going back to it
    // leaves nothing of the example's run on screen.
    await load(page, 'mine.mips', counting, '7\n');
    await typeFirstLine('# mine\n');
    await breakpointAt(4);
    await page.waitForFunction(() => window.playground.breakpoints().length === 1, { timeout: 5000 });
    const now = async () => ({
      source: await page.evaluate(() => window.playground.source()),
      name: await text(page, '#file-name'),
      input: await page.$eval('#input', (e) => e.value),
      breakpoints: await page.evaluate(() => window.playground.breakpoints().map((b) => b.line).join(' ')),
    });
    const mine = await now();
    same(JSON.stringify({ ...mine, source: mine.source.startsWith('# mine\n') }),
      JSON.stringify({ source: true, name: 'mine.mips', input: '7\n', breakpoints: '4' }), 'the typed work');
    await page.select('#examples', 'primes');
    await page.waitForFunction(() => window.playground.source().startsWith('# primes'), { timeout: 10000 });
    check((await text(page, '#status')).includes('new tab'), `the status after an example: ${await text(page, '#status')}`);
    const primes = await now();
    same(`${primes.name} ${primes.breakpoints === ''}`, 'examples/primes.mips true', 'the example\'s name and breakpoints');
    await runProgram(page, { input: primes.input });
    check(await register(page, '$1') !== null, 'the registers after running the example');
    await page.evaluate(() => [...document.querySelectorAll('#file-tabs .file-open')].find((e) => e.textContent === 'mine.mips').click());
    same(JSON.stringify(await now()), JSON.stringify(mine), 'the typed work in its tab');
    await gone('after going back to the typed work', 'A new source');
    same(await page.$eval('#output', (e) => e.textContent), '', 'the output after going back');
    // The first source of the page replaces nothing: nothing to undo back
    // to an empty editor after a reload.
    await page.reload();
    await page.waitForSelector('body[data-ready=true]');
    same(await page.evaluate(() => window.playground.source()), mine.source, 'the typed work after a reload');
    await page.focus('.cm-content');
    await page.keyboard.down('Control');
    await page.keyboard.press('z');
    await page.keyboard.up('Control');
    same(await page.evaluate(() => window.playground.source()), mine.source, 'Ctrl+Z after a reload');

    // Long faults and errors wrap in their panes: a fault at a line with a
    // long comment, an error in a file with a long name.
    const long = 'x'.repeat(300);
    const faulting = `        addi $29, $0, -4\n        lw $1, 0($29) # ${'a long comment '.repeat(20)}${long}\nend\n`;
    await load(page, 'program.mips', faulting, '');
    const faulted = await runProgram(page);
    same(faulted.status, 2, 'the status of a fault');
    const fits = (selector) => page.$eval(selector, (e) => [e.scrollWidth, e.clientWidth, e.textContent.length]);
    const [wide, room, length] = await fits('#messages');
    check(length > 300 && wide <= room, `the fault in #messages: ${length} characters, ${wide} px wide in ${room}`);
    await load(page, `${'a-long-name-'.repeat(30)}.mips`, '        add $3, $1, 2\nend\n', '');
    const [pwide, proom, plength] = await fits('#problems');
    check(plength > 300 && pwide <= proom, `the error in #problems: ${plength} characters, ${pwide} px wide in ${proom}`);
    fs.mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, 'views.png') });
  },

  // The page's language: the browser's (the first Italian or English entry
  // of its list; English when there is none), then the switch, which a
  // reload remembers. The page's own texts and the library's (diagnostics,
  // the listing, a run's report) speak it; in English the Italian reasons
  // are followed by their meaning.
  async languages(page, browser, url) {
    const withLanguages = (context, list) => openPage(context, url, (p) => p.evaluateOnNewDocument((l) => {
      Object.defineProperty(Navigator.prototype, 'languages', { get: () => l });
      Object.defineProperty(Navigator.prototype, 'language', { get: () => l[0] });
    }, list));
    const choices = [
      [['it-IT', 'en-US'], 'it'],
      [['de-DE', 'it'], 'it'],
      [['en-GB', 'it-IT'], 'en'],
      [['fr-FR', 'de'], 'en'],
      [[], 'en'],
    ];
    for (const [list, wanted] of choices) {
      const context = await browser.createBrowserContext();
      const p = await withLanguages(context, list);
      same(await p.evaluate(() => window.playground.language()), wanted, `the language for [${list}]`);
      same(await p.evaluate(() => document.documentElement.lang), wanted, `the page's lang for [${list}]`);
      same(await text(p, '#run'), wanted === 'it' ? 'Esegui' : 'Run', `the Run button for [${list}]`);
      await context.close();
    }

    // What the learner sees, in each language: [selector, what of it,
    // English, Italian].
    const visible = [
      ['#run', 'text', 'Run', 'Esegui'],
      ['#run', 'title', 'Run (Ctrl+F5 or Ctrl+Enter)', 'Esegui (Ctrl+F5 o Ctrl+Invio)'],
      ['#finish', 'text', 'Step out', 'Esci'],
      ['#share', 'title', 'Put the source into the page\'s address, to hand out as a link',
        'Metti il sorgente nell\'indirizzo della pagina, da distribuire come link'],
      ['[aria-controls=listing-pane]', 'text', 'Listing', 'Listato'],
      ['#input', 'placeholder', 'What the program reads first, for repeatable runs; the console asks for the rest',
        'Quello che il programma legge per primo, per esecuzioni ripetibili; il resto lo chiede la console'],
      ['#end-input', 'text', 'End input', 'Fine input'],
      ['#mem-unit option[value=bytes]', 'text', 'bytes', 'byte'],
      ['.hint', 'text', 'Click the margin left of a line number for a breakpoint; Shift+click for one with a condition',
        'Clicca il margine a sinistra del numero di riga per un breakpoint; Maiusc+clic per uno con condizione'],
      ['#lang-it', 'pressed', 'false', 'true'],
      ['#lang-en', 'pressed', 'true', 'false'],
    ];
    const seen = (p, selector, what) => p.$eval(selector, (e, w) => ({
      text: e.textContent, title: e.title, placeholder: e.placeholder, pressed: e.getAttribute('aria-pressed'),
    })[w], what);
    const wrong = '        add $3, $1, 2\nend\n';
    const faulting = '        addi $29, $0, -4\n        lw $1, 0($29)\nend\n';
    const labelled = 'loop:   ori $2, $0, 1\n        beq $2, $0, loop\nend\n';
    const library = {
      en: {
        problems: 'program.mips:1:21: error: Atteso registro ma non trovato (a register was expected)\n',
        hover: 'Atteso registro ma non trovato (a register was expected)',
        symbols: '\nsymbols:\n',
        fault: 'program.mips:2:9: error: Accesso fuori memoria (access outside memory): load at address 0xfffffffc'
          + ' by the instruction at 0x0004\n',
        status: 'The program faulted (status 2); 2 steps',
        label: 'label loop at 0x0000 (0), defined on line 1; used on line 2',
      },
      it: {
        problems: 'program.mips:1:21: errore: Atteso registro ma non trovato\n',
        hover: 'Atteso registro ma non trovato',
        symbols: '\nsimboli:\n',
        fault: 'program.mips:2:9: errore: Accesso fuori memoria: lettura all\'indirizzo 0xfffffffc'
          + ' dall\'istruzione a 0x0004\n',
        status: 'Il programma è andato in errore (stato 2); 2 passi',
        label: 'label loop a 0x0000 (0), definita alla riga 1; usata alla riga 2',
      },
    };
    async function speaks(p, code, when) {
      for (const [selector, what, en, it] of visible) {
        same(await seen(p, selector, what), code === 'it' ? it : en, `${when}: ${selector}'s ${what}`);
      }
      // At the tests' width the toolbar keeps to one row in either language.
      const tops = await p.evaluate(() => ['#run', '#finish', '#share', '#lang-en']
        .map((s) => document.querySelector(s).getBoundingClientRect().top));
      check(Math.max(...tops) - Math.min(...tops) < 4, `${when}: the toolbar in one row (${tops})`);
      const words = library[code];
      await load(p, 'program.mips', faulting, '');
      const result = await runProgram(p);
      check(result.messages.startsWith(words.fault), `${when}: the fault's report: ${JSON.stringify(result.messages)}`);
      same(await text(p, '#status'), words.status, `${when}: the status bar`);
      await load(p, 'program.mips', labelled, '');
      await p.mouse.move(...await wordPoint(p, 2, 'loop'));
      await p.waitForSelector('.word-hover', { timeout: 5000 });
      same(await text(p, '.word-hover'), words.label, `${when}: the hover over a label`);
      await p.mouse.move(1, 1);
      await p.waitForSelector('.word-hover', { hidden: true, timeout: 5000 });
      await load(p, 'program.mips', wrong, '');
      await hasProblems(p, words, when);
    }
    // The wrong source's diagnostics, in the problems list, the listing and
    // on hover.
    async function hasProblems(p, words, when) {
      same(await text(p, '#problems'), words.problems, `${when}: the problems list`);
      check((await text(p, '#listing')).includes(words.symbols), `${when}: the listing's symbols heading`);
      const range = await (await p.$('.cm-lintRange-error')).boundingBox();
      await p.mouse.move(range.x + range.width / 2, range.y + range.height / 2);
      await p.waitForSelector('.cm-tooltip-lint', { timeout: 5000 });
      same(await text(p, '.cm-tooltip-lint'), words.hover, `${when}: the error on hover`);
      await p.mouse.move(1, 1);
      await p.waitForSelector('.cm-tooltip-lint', { hidden: true, timeout: 5000 });
    }

    // An Italian browser: Italian throughout; the switch to English holds
    // across a reload, and back to Italian.
    const context = await browser.createBrowserContext();
    const italian = await withLanguages(context, ['it-IT', 'it', 'en']);
    await speaks(italian, 'it', 'an Italian browser');
    fs.mkdirSync(out, { recursive: true });
    await italian.screenshot({ path: path.join(out, 'italian.png') });
    // The switch checks the source again in the new language at once.
    await italian.click('#lang-en');
    await italian.waitForFunction(() => document.getElementById('problems').textContent.includes('(a register was expected)'),
      { timeout: 10000 });
    await hasProblems(italian, library.en, 'the source checked again after the switch');
    await speaks(italian, 'en', 'switched to English');
    await italian.reload();
    await italian.waitForSelector('body[data-ready=true]');
    await speaks(italian, 'en', 'English after a reload');
    await italian.click('#lang-it');
    await italian.reload();
    await italian.waitForSelector('body[data-ready=true]');
    await speaks(italian, 'it', 'Italian again after a reload');
    await context.close();

    // The browser of the other tests: English.
    await speaks(page, 'en', 'the default browser');
  },

  // Going back: Step back undoes an instruction and trims the output to
  // what was printed by then; Continue prints the rest again; Step back
  // works at the end too; Reverse continue goes back to the last pass at a
  // breakpoint; the slider goes to any instant. The buttons are found by
  // their accessible names.
  async history(page) {
    const counting = [
      '        ori $2, $0, 3',
      'loop:   addi $1, $1, 1',
      '        sw $1, &fffb($0)',
      '        bne $1, $2, loop',
      '        lw $3, &ffff($0)',
      'end',
    ].join('\n');
    await load(page, 'program.mips', counting, '');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    const stepBack = await page.$('::-p-aria(Step back)');
    const reverseContinue = await page.$('::-p-aria(Reverse continue)');
    check(stepBack !== null && reverseContinue !== null, 'Step back and Reverse continue by their accessible names');
    const output = () => page.evaluate(() => document.getElementById('output').textContent);
    const press = async (handle, prefix) => {
      await page.evaluate(() => { document.getElementById('status').textContent = ''; });
      await handle.click();
      await waitStatus(page, prefix);
    };
    for (let i = 0; i < 4; i++) await debugCommand(page, '#step', 'Stopped (step)');
    same(await output(), '1', 'the output after four steps');
    await press(stepBack, 'Stopped (step)');
    await press(stepBack, 'Stopped (step)');
    same(await output(), '', 'the output two steps back, before the store that printed');
    same(JSON.stringify(await register(page, '$1')), '["1","00000001"]', '$1 two steps back');
    same(JSON.stringify(await linesWith(page, 'cm-current-line')), '[3]', 'the line two steps back');
    same(await page.$eval('#history', (e) => [e.value, e.max].join(' ')), '2 4', 'the slider two steps back');
    await page.click('#continue');
    await waitMode(page, 'idle');
    same(await output(), '123', 'the output at the end, the first number printed again');
    // Back from the end, to the last pass at line 3 (the store of 3).
    await press(stepBack, 'Stopped (step)');
    same(await mode(page), 'debugging', 'the mode after going back from the end');
    const at = await gutterPoint(page, 'cm-breakpoint-gutter', 3);
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector('.cm-breakpoint-gutter .breakpoint');
    await press(reverseContinue, 'Stopped (breakpoint)');
    same(JSON.stringify(await register(page, '$1')), '["3","00000003"]', '$1 at the last pass at the breakpoint');
    same(await output(), '12', 'the output there');
    await press(reverseContinue, 'Stopped (breakpoint)');
    same(JSON.stringify(await register(page, '$1')), '["2","00000002"]', '$1 at the pass before');
    // The slider: to the start, then forward to step 6.
    const slide = async (value) => {
      await page.evaluate(() => { document.getElementById('status').textContent = ''; });
      await page.$eval('#history', (e, v) => { e.value = String(v); e.dispatchEvent(new Event('change')); }, value);
      await waitStatus(page, 'Stopped');
    };
    await slide(0);
    same(JSON.stringify(await register(page, '$1')), '["0","00000000"]', '$1 at the slider\'s start');
    same(await output(), '', 'the output at the start');
    await slide(6);
    same(JSON.stringify(await register(page, '$1')), '["2","00000002"]', '$1 at step 6');
    same(await output(), '12', 'the output at step 6, written again');
  },

  // Share puts the source into the address; a browser with nothing stored
  // opens it from the address alone. The storage keeps the learner's own.
  async share(page, browser, url) {
    const source = 'ori $3, $0, 42\nsw $3, &fffb($0)\nlw $1, &ffff($0)\nend\n';
    await load(page, 'program.mips', source, '');
    await page.click('#share');
    await page.waitForFunction(() => location.hash.startsWith('#z='), { timeout: 5000 });
    const link = page.url();
    const context = await browser.createBrowserContext();
    const fresh = await openPage(context, link);
    same(await fresh.evaluate(() => window.playground.source()), source, 'the source from the link');
    const result = await runProgram(fresh);
    same(result.output.toString(), '42', 'the shared program\'s output');
    // A link of the earlier form (the source in plain base64url) still opens.
    const old = `${url}#src=${Buffer.from(source).toString('base64url')}&in=${Buffer.from('5\n').toString('base64url')}`;
    const older = await openPage(context, old);
    same(await older.evaluate(() => window.playground.source()), source, 'the source from an old link');
    same(await older.$eval('#input', (e) => e.value), '5\n', 'the input from an old link');
    await context.close();

    // A long program (2,000 lines of the examples) gives a short link.
    const examples = fs.readdirSync(path.join(repo, 'examples')).filter((f) => f.endsWith('.mips')).sort()
      .map((f) => fs.readFileSync(path.join(repo, 'examples', f), 'utf8').split('\n')).flat();
    const long = Array.from({ length: 2000 }, (_, i) => examples[i % examples.length]).join('\n');
    await page.evaluate((s) => window.playground.load('program.mips', s, ''), long);
    await page.click('#share');
    await page.waitForFunction((n) => location.hash.startsWith('#z=') && window.playground.source().split('\n').length === n,
      { timeout: 5000 }, 2000);
    await page.waitForFunction(() => location.hash.length > 100, { timeout: 5000 });
    const longLink = page.url();
    check(longLink.length < 20000, `a 2,000-line program's link has ${longLink.length} characters`);
    const again = await openPage(await browser.createBrowserContext(), longLink);
    same(await again.evaluate(() => window.playground.source()), long, 'the long program from its link');

    // Reload without the address: the storage has the source.
    await page.evaluate(() => window.playground.load('program.mips', 'ori $1, $0, 1\nend\n', ''));
    await page.goto(url);
    await page.waitForSelector('body[data-ready=true]');
    same(await page.evaluate(() => window.playground.source()), 'ori $1, $0, 1\nend\n', 'the source after a reload');
  },
  // The machine words: the word at the cursor's line with its fields and
  // the trace mips -d prints for it, and the word about to run, with the
  // registers the step read and the memory a load touched marked.
  async words(page) {
    const source = [
      '        add $1, $2, $3',
      '        lw $4, 8($5)',
      'loop:   beq $1, $2, loop',
      '        j loop',
      '        sll $1, $2, 3',
      '        ori $5, $0, &ffff',
      'end',
    ].join('\n');
    await load(page, 'program.mips', source, '');
    // [line, word, fields by name and bits, trace lines -> the field each token went into]
    const known = [
      [1, '00620820', 'opcode=000000 rs=00011 rt=00010 rd=00001 shamt=00000 funct=100000', [
        'T   add (0) [00000000] Istruzione -> funct', 'T    $1 (3) [00000001] Parametro 1 -> rd',
        'T    $2 (3) [00000002] Parametro 2 -> rt', 'T    $3 (3) [00000003] Parametro 3 -> rs',
        'M 00620820 [0] Codice Macchina']],
      [2, '8ca40008', 'opcode=100011 rs=00101 rt=00100 imm=0000000000001000', [
        'T    lw (0) [0000002c] Istruzione -> opcode', 'T    $4 (3) [00000004] Parametro 1 -> rt',
        'T     8 (6) [00000008] Parametro 2 -> imm', 'T    $5 (5) [00000005] Parametro 3 -> rs',
        'M 8ca40008 [4] Codice Macchina']],
      [3, '1022ffff', 'opcode=000100 rs=00001 rt=00010 imm=1111111111111111', [
        'T   beq (0) [0000001c] Istruzione -> opcode', 'T    $1 (3) [00000001] Parametro 1 -> rs',
        'T    $2 (3) [00000002] Parametro 2 -> rt', 'T  loop (2) [ffffffff] Parametro 3 -> imm',
        'M 1022ffff [8] Codice Macchina']],
      [4, '08000002', 'opcode=000010 target=00000000000000000000000010', [
        'T     j (0) [00000024] Istruzione -> opcode', 'T  loop (2) [00000002] Parametro 1 -> target',
        'M 08000002 [c] Codice Macchina']],
      [5, '000208c0', 'opcode=000000 rs=00000 rt=00010 rd=00001 shamt=00011 funct=000000', null],
    ];
    for (const [line, word, fields, trace] of known) {
      await cursorToLine(page, line);
      await page.waitForFunction((w) => {
        const box = document.querySelector('.word-box.at-cursor');
        return box && box.dataset.word === w;
      }, { timeout: 5000 }, word);
      const shown = await wordShown(page, 'at-cursor');
      same(shown.fields, fields, `the fields of line ${line}`);
      if (trace) same(JSON.stringify(shown.trace), JSON.stringify(trace), `the trace of line ${line}`);
    }
    // A line without an instruction says so.
    await cursorToLine(page, 7);
    await page.waitForSelector('.word-none', { timeout: 5000 });

    // The pointer over a mnemonic, a register and a port's address: the
    // language server's texts, in either language.
    const hoverOver = async (line, word) => {
      const point = await wordPoint(page, line, word);
      await page.mouse.move(...point);
      await page.waitForSelector('.word-hover', { timeout: 5000 });
      const shown = await text(page, '.word-hover');
      await page.mouse.move(1, 1);
      await page.waitForSelector('.word-hover', { hidden: true, timeout: 5000 });
      return shown;
    };
    const hovers = [
      ['en', 1, 'add', 'add d, a, b — d = a + b', 'the second operand goes into rt'],
      ['en', 1, '$3', 'register 3', ''],
      ['en', 6, '&ffff', '&ffff = 65535', 'as an address, the exit port'],
      ['it', 1, 'add', 'add d, a, b — d = a + b', 'il secondo operando va in rt'],
      ['it', 1, '$3', 'registro 3', ''],
      ['it', 6, '&ffff', '&ffff = 65535', 'come indirizzo, la porta di uscita'],
    ];
    for (const [code, line, word, start, part] of hovers) {
      await page.click(`#lang-${code}`);
      const shown = await hoverOver(line, word);
      check(shown.startsWith(start) && shown.includes(part), `the hover over ${word} in ${code}: ${shown}`);
    }
    await page.click('#lang-en');

    // Debugging: the word about to run, and what the step read.
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await page.waitForFunction(() => document.querySelector('.word-box.at-pc[data-word="00620820"]'), { timeout: 5000 });
    await debugCommand(page, '#step', 'Stopped (step)');
    same((await wordShown(page, 'at-pc')).word, '8ca40008', 'the word about to run after a step');
    const reads = () => page.$$eval('.registers th.read', (cells) => cells.map((c) => c.textContent).join(' '));
    const wrote = () => page.$$eval('.registers th.changed', (cells) => cells.map((c) => c.textContent).join(' '));
    same(await reads(), '$2 $3', 'the registers add read');
    same(await wrote(), '', 'the registers add changed (0 + 0 into $1, which held 0)');
    await debugCommand(page, '#step', 'Stopped (step)');
    same(await reads(), '$5', 'the register lw read');
    same(await wrote(), '$4', 'the register lw changed');
    // lw read the word at $5 + 8 = 8: the bytes it touched are marked.
    same(await page.$$eval('.memory td.touched', (cells) => cells.map((c) => c.title.slice(0, 6)).join(' ')), '0x0008',
      'the memory lw read');
    fs.mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, 'words.png') });
  },

  // Memory over all 64 KiB: a word and a byte written while debugging,
  // which the program then reads; the formats; the view that follows a
  // register to the top of memory; no writes while nothing is debugged.
  async memory(page) {
    const source = [
      '        lw $1, 256($0)',
      '        sw $1, &fffb($0)',
      '        lb $2, 260($0)',
      '        sw $2, &fffb($0)',
      '        ori $5, $0, 40000',
      '        lw $3, &ffff($0)',
      'end',
    ].join('\n');
    await load(page, 'program.mips', source, '');
    const setMemory = async (unit, address, value) => {
      await page.select('#mem-unit', unit);
      await setField(page, '#mem-edit-address', address);
      await setField(page, '#mem-edit-value', value);
      await page.click('#mem-set');
    };
    await setMemory('words', '256', '1234');
    await waitStatus(page, 'Memory can be changed while a program is debugged');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await setMemory('words', '256', '1234');
    await waitStatus(page, 'Wrote 1234 at 0x0100');
    await setMemory('bytes', '&104', '-5');
    await waitStatus(page, 'Wrote -5 at 0x0104');
    await page.select('#mem-unit', 'words');
    await page.$eval('#mem-address', (e) => { e.value = '256'; e.dispatchEvent(new Event('change')); });
    await page.waitForFunction(() => document.querySelector('.memory td[title^="0x0100"]'), { timeout: 5000 });
    same(await memoryWord(page, '0100'), '000004d2', 'the word written at 0x0100');
    same(await memoryWord(page, '0104'), '000000fb', 'the word holding the byte written at 0x0104');
    const cellOf = (a) => page.$eval(`.memory td[title^="0x${a}"]`, (td) => `${td.textContent} ${td.classList.contains('changed')}`);
    // The last write, the byte, is marked as what changed.
    same(await cellOf('0104'), '000000fb true', 'the word of the byte written last, marked as changed');
    same(await cellOf('0100'), '000004d2 false', 'the word written before it, no longer marked');
    for (const [format, word, byte] of [['unsigned', '1234', '251'], ['signed', '1234', '-5'], ['chars', '\u00d2\u0004\u00b7\u00b7', '']]) {
      await page.select('#mem-format', format);
      if (format === 'chars') {
        same((await memoryWord(page, '0100')).length, 4, 'a word as characters');
        continue;
      }
      same(await memoryWord(page, '0100'), word, `the word at 0x0100 as ${format}`);
      await page.select('#mem-unit', 'bytes');
      same(await memoryWord(page, '0104'), byte, `the byte at 0x0104 as ${format}`);
      await page.select('#mem-unit', 'words');
    }
    await page.select('#mem-format', 'hex');
    await page.select('#mem-follow', '5');
    await debugCommand(page, '#continue', 'The program ended');
    same((await page.evaluate(() => window.playground.output())).map((b) => String.fromCharCode(b)).join(''), '1234-5',
      'what the program printed of the memory written');
    // $5 = 40000: the view followed it to 0x9c40, far down the 64 KiB.
    await page.waitForFunction(() => document.querySelector('.memory td[title^="0x9c40"]'), { timeout: 5000 });
    const scroll = await page.$eval('#memory', (e) => [e.scrollTop, e.scrollHeight]);
    check(scroll[0] > 0 && scroll[1] >= 4096 * 20, `the memory scrolled to 0x9c40 of 64 KiB: ${scroll}`);
    // The top of memory, the ports, is there too.
    await page.select('#mem-follow', '');
    await page.$eval('#mem-address', (e) => { e.value = '&fff0'; e.dispatchEvent(new Event('change')); });
    await page.waitForFunction(() => document.querySelector('.memory td[title^="0xfffc"].port'), { timeout: 5000 });
  },

  // Debugging by keys alone: F9 at the cursor's line, F5 to start and go
  // on, F11, Shift+F11, F10, Ctrl+Shift+F5; Escape then Tab leaves the
  // editor, where Tab alone indents.
  async keyboard(page) {
    const source = [
      '        ori $1, $0, 1',
      '        ori $2, $0, 2',
      '        jal inc',
      '        sw $1, &fffb($0)',
      '        lw $3, &ffff($0)',
      'inc:    addi $1, $1, 5',
      '        addi $1, $1, 1',
      '        jr $31',
      'end',
    ].join('\n');
    await load(page, 'program.mips', source, '');
    await cursorToLine(page, 3);
    await page.keyboard.press('F9');
    await page.waitForFunction(() => window.playground.breakpoints().length === 1, { timeout: 5000 });
    same(JSON.stringify(await page.evaluate(() => window.playground.breakpoints().map((b) => b.line))), '[3]', 'F9\'s breakpoint');
    const line = async () => (await linesWith(page, 'cm-current-line')).join(' ');
    const key = async (name, status) => {
      await page.evaluate(() => { document.getElementById('status').textContent = ''; });
      const parts = name.split('+');
      for (const p of parts.slice(0, -1)) await page.keyboard.down(p);
      await page.keyboard.press(parts[parts.length - 1]);
      for (const p of parts.slice(0, -1).reverse()) await page.keyboard.up(p);
      try {
        await waitStatus(page, status);
      } catch {
        throw new Failure(`after ${name}: the status is "${await text(page, '#status')}", not "${status}..."`);
      }
    };
    const steps = [
      ['F5', 'Debugging', '1'],
      ['F5', 'Stopped (breakpoint)', '3'],
      ['F11', 'Stopped (step)', '6'],
      ['F11', 'Stopped (step)', '7'],
      ['Shift+F11', 'Stopped (step)', '4'],
      ['Control+Shift+F5', 'Restarted', '1'],
      ['F5', 'Stopped (breakpoint)', '3'],
      ['F10', 'Stopped (step)', '4'],
      ['F5', 'The program ended', null],
    ];
    for (const [name, status, at] of steps) {
      await key(name, status);
      if (at !== null) same(await line(), at, `the line after ${name} (${status})`);
    }
    same(Buffer.from(await page.evaluate(() => window.playground.output())).toString(), '7', 'the output of the keyed run');
    // F9 again clears the breakpoint at the cursor's line.
    await cursorToLine(page, 3);
    await page.keyboard.press('F9');
    await page.waitForFunction(() => window.playground.breakpoints().length === 0, { timeout: 5000 });
    // Tab indents inside the editor; Escape then Tab goes on to the next control.
    const inEditor = () => page.evaluate(() => document.activeElement.closest('.cm-editor') !== null);
    await cursorToLine(page, 9);
    await page.keyboard.press('Tab');
    check(await inEditor(), 'Tab alone leaves the focus in the editor');
    same((await page.evaluate(() => window.playground.source())).split('\n')[8].trim(), 'end', 'the indented line');
    check((await page.evaluate(() => window.playground.source())).split('\n')[8] !== 'end', 'Tab indented the line');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    check(!(await inEditor()), 'Escape then Tab leaves the editor');
  },

  // The phone (390 x 844: a tab each for the editor, the console, the
  // registers and memory; controls at least 44 px) and a wide screen
  // (memory in a column of its own), light and dark; screenshots of each.
  async screens(page) {
    fs.mkdirSync(out, { recursive: true });
    await page.select('#examples', 'primes');
    await page.waitForFunction(() => window.playground.source().startsWith('# primes'), { timeout: 10000 });
    await page.setViewport({ width: 390, height: 844 });
    await page.click('#debug');
    await waitMode(page, 'debugging');
    const shown = () => page.evaluate(() => ['.source', '.side', '.registers-region', '.memory-region']
      .filter((s) => document.querySelector(s).getBoundingClientRect().height > 0).join(' '));
    for (const [view, visible] of [['editor', '.source'], ['console', '.side'], ['registers', '.registers-region'], ['memory', '.memory-region']]) {
      await page.click(`.phone-tabs [data-view=${view}]`);
      same(await shown(), visible, `what the ${view} tab shows`);
      const size = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
      same(size.join('x'), '390x844', `the page under the ${view} tab`);
      const small = await page.evaluate(() => [...document.querySelectorAll('button, select, input:not([type=checkbox]), .phone-tabs button')]
        .filter((e) => e.getBoundingClientRect().width > 0)
        .filter((e) => { const r = e.getBoundingClientRect(); return r.width < 44 || r.height < 44; })
        .map((e) => `${e.id || e.textContent} ${Math.round(e.getBoundingClientRect().width)}x${Math.round(e.getBoundingClientRect().height)}`));
      same(small.join(', '), '', `controls under 44 px under the ${view} tab`);
      if (view === 'editor') await debugCommand(page, '#step', 'Stopped (step)');
      await page.screenshot({ path: path.join(out, `phone-${view}.png`) });
    }
    const registers = await page.$eval('.registers-region', (e) => e.getBoundingClientRect().height);
    same(registers, 0, 'the registers hidden under the memory tab');

    await page.setViewport({ width: 1920, height: 1080 });
    const wide = await page.evaluate(() => {
      const box = (s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, height: r.height };
      };
      return { size: `${document.documentElement.scrollWidth}x${document.documentElement.scrollHeight}`,
               registers: box('.registers-region'), memory: box('.memory-region'), tabs: box('.phone-tabs').height };
    });
    same(wide.size, '1920x1080', 'the page on a wide screen');
    check(wide.memory.left >= wide.registers.right && wide.memory.height > 600,
      `memory beside the registers: ${JSON.stringify(wide)}`);
    same(wide.tabs, 0, 'no phone tabs on a wide screen');
    await page.screenshot({ path: path.join(out, 'wide.png') });
    // The README's picture: primes with its input, stopped at a breakpoint
    // inside the sieve, the cursor on another instruction.
    await page.setViewport({ width: 1600, height: 900 });
    await page.click('#stop');
    await waitMode(page, 'idle');
    await setField(page, '#input', '30\n');
    await cursorToLine(page, 29);
    await page.keyboard.press('F9');
    await page.click('#debug');
    await waitMode(page, 'debugging');
    for (let i = 0; i < 3; i++) await debugCommand(page, '#continue', 'Stopped (breakpoint)');
    await debugCommand(page, '#step', 'Stopped (step)');
    await cursorToLine(page, 21);
    await page.waitForFunction(() => document.querySelector('.word-box.at-cursor'), { timeout: 5000 });
    await page.$eval('#mem-address', (e) => { e.value = 'sieve'; e.dispatchEvent(new Event('change')); });
    await page.select('#mem-unit', 'bytes');
    await page.screenshot({ path: path.join(out, 'playground.png') });

    // The system's dark setting: the page follows it.
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    same(await background(), 'rgb(246, 248, 250)', 'the light background');
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    same(await background(), 'rgb(13, 17, 23)', 'the dark background');
    await page.screenshot({ path: path.join(out, 'dark.png') });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  },

  // Every control and region by its accessible name, the help panel with
  // the reference, and axe-core's audit (no serious or critical violation)
  // idle, debugging, with the help open, on a phone and in the dark.
  async accessibility(page) {
    const names = ['Run', 'Debug', 'Continue', 'Pause', 'Step', 'Step over', 'Step out', 'Stop', 'Share', 'Help'];
    for (const name of names) check(await page.$(`aria/${name}[role="button"]`), `a button named ${name}`);
    for (const name of ['Editor', 'Registers', 'Memory']) check(await page.$(`aria/${name}[role="region"]`), `a region named ${name}`);
    same(JSON.stringify(await axeViolations(page)), '[]', 'axe on the page as it opens');

    await page.select('#examples', 'primes');
    await page.waitForFunction(() => window.playground.source().startsWith('# primes'), { timeout: 10000 });
    await page.click('#debug');
    await waitMode(page, 'debugging');
    await debugCommand(page, '#step', 'Stopped (step)');
    await cursorToLine(page, 20);
    await page.waitForSelector('.word-box.at-cursor', { timeout: 5000 }).catch(() => { throw new Failure('no word at the cursor'); });
    same(JSON.stringify(await axeViolations(page)), '[]', 'axe while debugging');

    // The help: opened by its button, a region named Help, the reference
    // of every instruction from the module, closed by Escape.
    await page.click('#help-button');
    await page.waitForSelector('#help-instructions tbody tr', { timeout: 5000 }).catch(() => { throw new Failure('no help'); });
    check(await page.$('aria/Help[role="region"]'), 'a region named Help');
    const reference = await page.evaluate(() => ({
      instructions: document.querySelectorAll('#help-instructions tbody tr').length,
      add: document.querySelector('#help-add').closest('tr').textContent,
      directives: document.querySelectorAll('#help-directives tbody tr').length,
      ports: [...document.querySelectorAll('#help-ports tbody tr')].map((r) => r.cells[0].textContent).join(' '),
      statuses: document.querySelectorAll('#help-statuses tbody tr').length,
      keys: document.querySelector('#help-keys').textContent,
      differences: document.querySelector('#help-differences').textContent,
    }));
    same(reference.instructions, 50, 'the instructions in the help');
    check(reference.add.includes('funct 0x20') && reference.add.includes('d = a + b'), `add in the help: ${reference.add}`);
    same(reference.directives, 6, 'the directives in the help');
    same(reference.ports, '&fffb &fffc &fffd &fffe &ffff', 'the ports in the help');
    same(reference.statuses, 4, 'the exit statuses in the help');
    for (const k of ['F5', 'F9', 'F10', 'F11', 'Shift+F11', 'Escape, Tab']) check(reference.keys.includes(k), `${k} in the help's keys`);
    check(reference.differences.includes('no delay slot') && reference.differences.includes('syscall'),
      `the differences in the help: ${reference.differences.slice(0, 200)}`);
    same(JSON.stringify(await axeViolations(page)), '[]', 'axe with the help open');
    // In Italian, the help speaks it, from the same catalogs as the hovers.
    await page.click('#lang-it');
    await page.waitForFunction(() => document.querySelector('#help-instructions h3').textContent === 'Istruzioni', { timeout: 5000 })
      .catch(() => { throw new Failure('no help in Italian'); });
    check(await page.$eval('#help-add', (e) => e.closest('tr').textContent.includes('il secondo operando')),
      'the help\'s quirks in Italian');
    await page.click('#lang-en');
    await page.focus('#help');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('help').hidden, { timeout: 5000 });
    same(await page.evaluate(() => document.activeElement.id), 'help-button', 'the focus after Escape in the help');

    await page.setViewport({ width: 390, height: 844 });
    for (const view of ['editor', 'registers', 'memory']) {
      await page.click(`.phone-tabs [data-view=${view}]`);
      same(JSON.stringify(await axeViolations(page)), '[]', `axe on a phone, ${view} tab`);
    }
    await page.setViewport({ width: 1280, height: 720 });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    same(JSON.stringify(await axeViolations(page)), '[]', 'axe in the dark');
    await page.click('#help-button');
    await page.waitForSelector('#help-instructions tbody tr', { timeout: 5000 });
    same(JSON.stringify(await axeViolations(page)), '[]', 'axe in the dark with the help open');
  },
};

async function main() {
  if (!groups[group]) {
    console.error(`no group '${group}' (${Object.keys(groups).join(', ')})`);
    process.exit(2);
  }
  const server = await serve(site);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await openBrowser();
  let failed = false;
  try {
    const page = await openPage(browser, url);
    // The debugger's tests read what the Input box holds and nothing more.
    if (group !== 'console') await page.$eval('#input-ends', (e) => { e.checked = true; });
    await groups[group](page, browser, url);
    console.log(`${group}: passed`);
  } catch (error) {
    failed = true;
    console.error(`${group}: FAILED: ${error instanceof Failure ? error.message : error.stack}`);
  } finally {
    await browser.close();
    server.close();
  }
  process.exit(failed ? 1 : 0);
}

main();
