// Loads the built bundle with a stand-in for the vscode module and calls
// activate(): the extension must register the debug adapter factory for
// "mips", whose adapter is `MIPSX dap`, and its configuration provider,
// which turns an empty launch (F5 with no launch.json) on a .mips editor
// into a launch of that file, and refuses one without a program. The
// language client is started on `MIPSX lsp`, where MIPSX is the setting
// mips.mipsxPath (here the mipsx of the build), completes its handshake
// with it and gets the hover of a mnemonic of an open document.
//
// Usage: node check_activation.js BUNDLE MIPSX
"use strict";

const Module = require("module");
const assert = require("assert");

const calls = { executables: [], factories: {}, providers: {}, errors: [] };
const mipsxPath = require("path").resolve(process.argv[3]);

// Anything the language client touches and this check does not look at.
function stub() {
  const f = function () {};
  return new Proxy(f, {
    get: (target, name) => {
      if (name === "then") return undefined; // not a promise
      if (name === Symbol.toPrimitive) return () => "";
      if (name === Symbol.iterator) return function* () {};
      return name in target ? target[name] : stub();
    },
    apply: () => stub(),
    construct: () => stub(),
  });
}

const vscode = new Proxy(
  {
    version: "1.90.0",
    DebugAdapterExecutable: class {
      constructor(command, args) {
        calls.executables.push({ command, args });
        this.command = command;
        this.args = args;
      }
    },
    debug: new Proxy(
      {
        registerDebugAdapterDescriptorFactory: (type, factory) => ((calls.factories[type] = factory), stub()),
        registerDebugConfigurationProvider: (type, provider) => ((calls.providers[type] = provider), stub()),
      },
      { get: (t, n) => (n in t ? t[n] : stub()) },
    ),
    window: new Proxy(
      {
        activeTextEditor: { document: { languageId: "mips" } },
        showErrorMessage: (message) => (calls.errors.push(message), Promise.resolve(undefined)),
      },
      { get: (t, n) => (n in t ? t[n] : stub()) },
    ),
    workspace: new Proxy(
      {
        getConfiguration: () => ({ get: (key, fallback) => (key === "mipsxPath" ? mipsxPath : fallback) }),
        textDocuments: [],
      },
      { get: (t, n) => (n in t ? t[n] : stub()) },
    ),
  },
  { get: (t, n) => (n in t ? t[n] : stub()) },
);

const load = Module._load;
Module._load = function (request, ...rest) {
  return request === "vscode" ? vscode : load.call(this, request, ...rest);
};

// The language client spawns its server: record what it starts.
const childProcess = require("child_process");
const spawned = [];
const spawn = childProcess.spawn;
childProcess.spawn = (command, args, options) => {
  spawned.push({ command, args });
  return spawn(command, args, options);
};

(async () => {
  const extension = require(require("path").resolve(process.argv[2]));
  const context = { subscriptions: [], asAbsolutePath: (p) => p };
  await extension.activate(context);

  const factory = calls.factories.mips;
  assert.ok(factory, "no debug adapter factory for the type mips");
  const adapter = factory.createDebugAdapterDescriptor({ configuration: {} }, undefined);
  assert.deepStrictEqual([adapter.command, adapter.args], [mipsxPath, ["dap"]]);

  const provider = calls.providers.mips;
  assert.ok(provider, "no debug configuration provider for the type mips");
  const filled = provider.resolveDebugConfiguration(undefined, {});
  assert.deepStrictEqual(
    [filled.type, filled.request, filled.program, filled.stopOnEntry],
    ["mips", "launch", "${file}", true],
  );
  const given = { type: "mips", request: "launch", name: "x", program: "a.mips", stdin: "in.txt" };
  assert.strictEqual(provider.resolveDebugConfiguration(undefined, given), given);
  assert.strictEqual(provider.resolveDebugConfiguration(undefined, { type: "mips", request: "launch", name: "x" }), undefined);
  assert.strictEqual(calls.errors.filter((m) => m.includes('"program"')).length, 1);


  assert.deepStrictEqual(spawned, [{ command: mipsxPath, args: ["lsp"] }]);

  // The bundled client talks to the real server.
  const client = context.subscriptions.find((s) => typeof s === "object" && typeof s.sendRequest === "function");
  assert.ok(client && client.isRunning(), "the language client is not running on the real mipsx lsp");
  assert.strictEqual(client.initializeResult.capabilities.hoverProvider, true);
  const uri = "file:///activation/prog.mips";
  client.sendNotification("textDocument/didOpen", {
    textDocument: { uri, languageId: "mips", version: 1, text: "        add $1, $2, $3\nend\n" },
  });
  const hover = await client.sendRequest("textDocument/hover", {
    textDocument: { uri },
    position: { line: 0, character: 9 },
  });
  assert.ok(hover && hover.contents.value.includes("d = a + b"), `the hover on add: ${JSON.stringify(hover)}`);
  await extension.deactivate();
  console.log("activation: 4 passed, 0 failed");
  process.exit(0);
})().catch((error) => {
  console.log(`FAIL: ${error.message}`);
  console.log("activation: 0 passed, 1 failed");
  process.exit(1);
});
