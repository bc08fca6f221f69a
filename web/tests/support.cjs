// What the browser tests and the benchmark share: the site folder served
// from a local port, Debian's chromium through puppeteer-core, and a page
// opened and ready.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.wasm': 'application/wasm', '.mips': 'text/plain', '.input': 'text/plain',
};

// A static server for the folder, on a free port of 127.0.0.1; slow maps
// a file's name to the milliseconds its answer waits.
function serve(folder, slow = {}) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      setTimeout(() => {
        response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
        response.end(data);
      }, slow[path.basename(file)] || 0);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// CHROMIUM names the browser; by default Debian's.
function openBrowser() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--window-size=1280,720'],
    defaultViewport: { width: 1280, height: 720 },
  });
}

// A new page at url, once the page says it is ready; the page's own
// errors end the test. setup(page), if given, runs before the page loads.
async function openPage(browser, url, setup = null) {
  const page = await browser.newPage();
  if (setup) await setup(page);
  page.on('pageerror', (error) => {
    console.error(`error in the page: ${error.message}`);
    process.exitCode = 1;
  });
  page.on('console', (message) => {
    if (message.type() === 'error') console.error(`the page's console: ${message.text()}`);
  });
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]', { timeout: 20000 });
  return page;
}

module.exports = { serve, openBrowser, openPage };
