// Loads the built bundle with a stand-in for the vscode module and calls
// activate(): the extension must register the debug adapter factory for
// "mips", whose adapter is `MIPSX dap`, and its configuration provider,
// which turns an empty launch (F5 with no launch.json) on a .mips editor
// into a launch of that file, and refuses one without a program. The
// language client is started on `MIPSX lsp`, where MIPSX is the setting
// mips.mipsxPath.
//
// Usage: node check_activation.js BUNDLE
"use strict";

const Module = require("module");
const assert = require("assert");

const calls = { executables: [], factories: {}, providers: {}, errors: [] };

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
        showErrorMessage: (message) => calls.errors.push(message),
      },
      { get: (t, n) => (n in t ? t[n] : stub()) },
    ),
    workspace: new Proxy(
      {
        getConfiguration: () => ({ get: (key, fallback) => (key === "mipsxPath" ? "/opt/mipsx" : fallback) }),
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
  return spawn("true", [], options);
};

(async () => {
  const extension = require(require("path").resolve(process.argv[2]));
  const context = { subscriptions: [], asAbsolutePath: (p) => p };
  await Promise.race([extension.activate(context), new Promise((r) => setTimeout(r, 2000))]);

  const factory = calls.factories.mips;
  assert.ok(factory, "no debug adapter factory for the type mips");
  const adapter = factory.createDebugAdapterDescriptor({ configuration: {} }, undefined);
  assert.deepStrictEqual([adapter.command, adapter.args], ["/opt/mipsx", ["dap"]]);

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

  assert.ok(
    spawned.some((s) => s.command === "/opt/mipsx" && JSON.stringify(s.args) === '["lsp"]'),
    `the language client did not start "/opt/mipsx lsp": ${JSON.stringify(spawned)}`,
  );
  console.log("activation: 3 passed, 0 failed");
  process.exit(0);
})().catch((error) => {
  console.log(`FAIL: ${error.message}`);
  console.log("activation: 0 passed, 1 failed");
  process.exit(1);
});
