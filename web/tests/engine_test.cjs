// The machine in WebAssembly, driven as the page's worker drives it but
// under node: ten million characters through the character port (a rare
// path of the interpreter at every step that prints), in one slice of 2^26
// steps and in slices of changing sizes, must all come out, the run ending
// at the exit port after every one of its steps.
'use strict';

const fs = require('fs');
const path = require('path');

const [site, repo] = process.argv.slice(2).map((p) => path.resolve(p));
const createMips = require(path.join(site, 'mips.js'));
const source = fs.readFileSync(path.join(repo, 'bench/programs/chars.mips'), 'utf8');
const STEPS = 30303852;
const BYTES = 10000000;

let failures = 0;
function check(ok, what) {
  if (!ok) {
    console.log(`engine: FAILED: ${what}`);
    failures++;
  }
}

createMips({ wasmBinary: fs.readFileSync(path.join(site, 'mips.wasm')) }).then((module) => {
  const call = (name, args = []) => module.cwrap(name, 'string', args);
  const runStart = call('mips_run_start', ['string', 'string', 'array', 'number', 'number', 'number']);
  const runAdvance = call('mips_run_advance', ['number']);
  // Slices from first on, each the one before times grow (at most 2^26).
  const runInSlices = (name, first, grow) => {
    const start = JSON.parse(runStart('chars.mips', source, new Uint8Array(0), 0, -1, 0));
    check(start.ok, `${name}: the assembly`);
    let bytes = 0;
    let slice = first;
    for (let slices = 0; slices < 100000; slices++) {
      const state = JSON.parse(runAdvance(slice));
      module._mips_output_take();
      bytes += module._mips_output_size();
      if (!state.running) {
        check(state.status === 0, `${name}: status ${state.status}`);
        check(state.steps === STEPS, `${name}: ${state.steps} steps, not ${STEPS}`);
        check(bytes === BYTES, `${name}: ${bytes} bytes printed, not ${BYTES}`);
        return;
      }
      slice = Math.min(2 ** 26, Math.max(1, Math.floor(slice * grow(slices))));
    }
    check(false, `${name}: no end`);
  };
  runInSlices('one slice', 2 ** 26, () => 1);
  runInSlices('doubling slices', 4096, () => 2);
  runInSlices('slices of changing sizes', 777, (n) => [1.9, 0.6, 3.1, 1.0][n % 4]);
  if (failures === 0) console.log('engine: all checks passed');
  process.exit(failures === 0 ? 0 : 1);
}, (error) => {
  console.log(`engine: FAILED: the module did not start: ${error}`);
  process.exit(1);
});
