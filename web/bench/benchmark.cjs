// The speed of the machine in the browser: bench/programs run on the page
// (Run, no step limit) in Debian's chromium, their output checked, and
// the instructions per second printed, median over the rounds.
//
//   node benchmark.cjs SITE REPO [ROUNDS]     (the web-bench target runs it)
//
// "run" is the time from the worker's start of the run to its end (the
// slices and the turns of the worker's event loop between them included);
// "engine" counts only the time spent inside the machine's slices.
'use strict';

const fs = require('fs');
const path = require('path');
const { serve, openBrowser, openPage } = require('../tests/support.cjs');

const [site, repo, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText || 5);
const programs = ['loop', 'sieve', 'fib'];
const TARGET = 200e6;  // loop: instructions per second at least

// The program's own output in the expected output of the tool.
function programOutput(expected) {
  const body = expected.slice(expected.indexOf('* Esecuzione\n') + '* Esecuzione\n'.length);
  return body.slice(0, body.slice(0, -1).lastIndexOf('\n') + 1);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function main() {
  const server = await serve(site);
  const browser = await openBrowser();
  const page = await openPage(browser, `http://127.0.0.1:${server.address().port}/`);
  const version = await browser.version();
  const results = {};
  for (const name of programs) results[name] = { run: [], engine: [], steps: 0 };
  for (let round = 0; round < rounds; round++) {
    for (const name of programs) {
      const source = fs.readFileSync(path.join(repo, 'bench/programs', `${name}.mips`), 'utf8');
      const expected = programOutput(fs.readFileSync(path.join(repo, 'bench/programs', `${name}.expected`), 'latin1'));
      await page.evaluate((s) => window.playground.load(`${name}.mips`, s, ''), source);
      await page.$eval('#limit', (e) => { e.value = ''; });
      await page.$eval('#stats', (e) => { e.checked = false; });
      await page.evaluate(() => { window.playground.lastRun = null; });
      await page.click('#run');
      await page.waitForFunction(() => window.playground.lastRun !== null, { timeout: 120000, polling: 50 });
      const run = await page.evaluate(() => window.playground.lastRun);
      const output = Buffer.from(await page.evaluate(() => window.playground.output())).toString('latin1');
      if (run.status !== 0 || output !== expected) {
        console.error(`${name}: wrong result (status ${run.status}, output ${JSON.stringify(output)})`);
        process.exit(1);
      }
      results[name].steps = run.steps;
      results[name].run.push(run.steps / (run.wall / 1000));
      results[name].engine.push(run.steps / (run.busy / 1000));
    }
  }
  await browser.close();
  server.close();

  console.log(`${version}, ${rounds} rounds, medians`);
  console.log('program   instructions   run instr/s   engine instr/s');
  for (const name of programs) {
    const r = results[name];
    console.log(`${name.padEnd(9)} ${String(r.steps).padStart(12)} ${(median(r.run) / 1e6).toFixed(0).padStart(12)}M ${(median(r.engine) / 1e6).toFixed(0).padStart(15)}M`);
  }
  const loop = median(results.loop.run);
  console.log(`\nloop: at least ${TARGET / 1e6}M instructions per second in the browser   ${(loop / 1e6).toFixed(0)}M  ${loop >= TARGET ? 'met' : 'NOT MET'}`);
  process.exit(loop >= TARGET ? 0 : 1);
}

main();
