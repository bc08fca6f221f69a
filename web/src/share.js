// Share links: the source (and the Input box) in the page's address,
// compressed with the browser's deflate (CompressionStream) and written in
// base64url: z= the source, zin= the input. The links of earlier pages,
// src= and in= in plain base64url, are still read.
function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(code) {
  const binary = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

async function through(stream, bytes) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

export async function pack(text) {
  return toBase64Url(await through(new CompressionStream('deflate-raw'), new TextEncoder().encode(text)));
}

export async function unpack(code) {
  return new TextDecoder().decode(await through(new DecompressionStream('deflate-raw'), fromBase64Url(code)));
}

const plain = (code) => new TextDecoder().decode(fromBase64Url(code));

// The address's part after # for a source, its input and its name (the
// name only when it is not the default one).
export async function shareHash(text, input, name, defaultName) {
  const params = new URLSearchParams();
  // A browser without CompressionStream writes the plain form.
  const compressing = typeof CompressionStream === 'function';
  const encode = (value) => (compressing ? pack(value) : toBase64Url(new TextEncoder().encode(value)));
  params.set(compressing ? 'z' : 'src', await encode(text));
  if (input) params.set(compressing ? 'zin' : 'in', await encode(input));
  if (name !== defaultName) params.set('name', name);
  return params.toString();
}

// The source, input and name an address carries, or null.
export async function fromHash(hash, defaultName) {
  const params = new URLSearchParams(hash.slice(1));
  try {
    if (params.has('z')) {
      return { text: await unpack(params.get('z')), input: params.has('zin') ? await unpack(params.get('zin')) : '',
               name: params.get('name') || defaultName };
    }
    if (params.has('src')) {
      return { text: plain(params.get('src')), input: params.has('in') ? plain(params.get('in')) : '',
               name: params.get('name') || defaultName };
    }
  } catch {
    // A link cut short or mistyped: the page opens as without one.
  }
  return null;
}
