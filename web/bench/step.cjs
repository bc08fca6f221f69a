// A step with every view refreshed, on a program of 5,000 lines: the time
// from the click on Step to the registers, the words, memory, the current
// line and the listing drawn and laid out, in Debian's chromium, median
// and slowest of the steps after a few that warm up. The steps are asked
// for three ways: the button's click() (the page's own work, which the
// target is for), a mouse click and the F11 key sent by the browser's
// automation, which add the time the browser takes to turn its input into
// events (in headless chromium, up to a frame).
//
//   node step.cjs SITE [STEPS]     (the web-bench-step target runs it)
'use strict';

const { serve, openBrowser, openPage } = require('../tests/support.cjs');

const [site, stepsText] = process.argv.slice(2);
const steps = Number(stepsText || 200);
const WARM_UP = 5;
const TARGET = 16;  // ms a step, every view refreshed

// 5,000 lines: a loop of arithmetic and stores into a table, with
// comments and labels between, so that memory changes at every few steps.
function program() {
  const lines = ['        ori $2, $0, 24000    # the table'];
  for (let i = 0; lines.length < 4996; i++) {
    if (i % 50 === 0) lines.push(`# block ${i / 50}`);
    lines.push(`        addi $1, $1, ${(i % 7) + 1}`);
    lines.push(`        sw $1, ${(i % 1000) * 4}($2)`);
  }
  lines.push('        j 0', '        lw $3, &ffff($0)', 'end');
  return lines.slice(0, 5000).join('\n');
}

const sorted = (values) => [...values].sort((a, b) => a - b);

// The times of steps asked for one way (click, mouse, key), on the page
// debugging the program.
async function timeSteps(page, how) {
  await page.evaluate(() => { window.playground.stepTimes = []; });
  for (let i = 0; i < steps + WARM_UP; i++) {
    const before = await page.evaluate(() => window.playground.stepTimes.length);
    if (how === 'key') await page.keyboard.press('F11');
    else if (how === 'mouse') await page.click('#step');
    else await page.evaluate(() => document.getElementById('step').click());
    await page.waitForFunction((n) => window.playground.stepTimes.length > n, { timeout: 10000 }, before);
  }
  return sorted((await page.evaluate(() => window.playground.stepTimes)).slice(WARM_UP));
}

const at = (times, q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];

async function main() {
  const server = await serve(site);
  const browser = await openBrowser();
  const page = await openPage(browser, `http://127.0.0.1:${server.address().port}/`);
  const source = program();
  await page.evaluate((s) => window.playground.load('steps.mips', s, ''), source);
  await page.waitForFunction((s) => window.playground.lastCheck() && window.playground.lastCheck().source === s,
    { timeout: 60000 }, source);
  await page.click('#debug');
  await page.waitForFunction(() => window.playground.mode() === 'debugging', { timeout: 60000 });
  console.log(`${source.split('\n').length} lines, ${steps} steps each way after ${WARM_UP} to warm up`);
  const results = {};
  for (const how of ['click', 'mouse', 'key']) {
    const times = await timeSteps(page, how);
    results[how] = times;
    console.log(`${how.padEnd(6)} median ${at(times, 0.5).toFixed(1)} ms, 95th percentile ${at(times, 0.95).toFixed(1)} ms, slowest ${times[times.length - 1].toFixed(1)} ms`);
  }
  await browser.close();
  server.close();
  const met = at(results.click, 0.95) < TARGET;
  console.log(`\na step with every view refreshed under ${TARGET} ms (click, 95th percentile): ${met ? 'met' : 'NOT MET'}`);
  process.exit(met ? 0 : 1);
}

main();
