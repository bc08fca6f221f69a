// The size of the page's files: each file of the site folder as it is and
// compressed (gzip -9 and brotli, as a static host would send it), the
// totals, and whether they are within the targets.
//
//   node size.cjs SITE     (the web-size target runs it)
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const site = process.argv[2];
const LIMIT = 1.2 * 1024 * 1024;  // all files together, as they are
const LIMIT_COMPRESSED = 350 * 1024;  // all files together, gzip

function files(folder) {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    return entry.isDirectory() ? files(full) : [full];
  });
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`.padStart(10);
let total = 0, gzipTotal = 0, brotliTotal = 0;
console.log('file                             size       gzip     brotli');
for (const file of files(site).sort()) {
  const data = fs.readFileSync(file);
  const gzip = zlib.gzipSync(data, { level: 9 }).length;
  const brotli = zlib.brotliCompressSync(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  total += data.length;
  gzipTotal += gzip;
  brotliTotal += brotli;
  console.log(`${path.relative(site, file).padEnd(28)} ${kb(data.length)} ${kb(gzip)} ${kb(brotli)}`);
}
console.log(`${'total'.padEnd(28)} ${kb(total)} ${kb(gzipTotal)} ${kb(brotliTotal)}`);
const met = (ok) => (ok ? 'met' : 'NOT MET');
console.log(`\nunder ${kb(LIMIT).trim()} in all: ${met(total < LIMIT)}; under ${kb(LIMIT_COMPRESSED).trim()} compressed (gzip): ${met(gzipTotal < LIMIT_COMPRESSED)}`);
process.exit(total < LIMIT && gzipTotal < LIMIT_COMPRESSED ? 0 : 1);
