// The page offline: every file it fetches from its own folder is kept, and
// served from there when the network does not answer. The network comes
// first, so a page that is online always gets the files as they are now.
'use strict';

const CACHE = 'mips-page';
const CORE = ['./', 'index.html', 'style.css', 'app.js', 'worker.js', 'mips.js', 'mips.wasm', 'examples/index.json'];

// The page's files and every example (with its input), so that the menu
// works offline too.
async function keepAll() {
  const cache = await caches.open(CACHE);
  await cache.addAll(CORE);
  const index = await (await cache.match('examples/index.json')).json();
  await cache.addAll(index.flatMap((e) => [`examples/${e.name}.mips`, ...(e.input ? [`examples/${e.name}.input`] : [])]));
}

self.addEventListener('install', (event) => event.waitUntil(keepAll().then(() => self.skipWaiting())));

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
