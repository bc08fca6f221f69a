// The mips extension: starts `mipsx lsp` as the language server of .mips
// files and runs `mipsx dap` for debug sessions of type "mips". Both use
// the mipsx named by the setting mips.mipsxPath (a name on PATH by default).
"use strict";

const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function mipsxPath() {
  return vscode.workspace.getConfiguration("mips").get("mipsxPath", "mipsx");
}

async function startClient(context) {
  // No transport named: the client would add "--stdio" to the arguments.
  // Without one it talks to the server over its standard streams all the same.
  const run = { command: mipsxPath(), args: ["lsp"] };
  client = new LanguageClient(
    "mips",
    "mipsx lsp",
    { run, debug: run },
    { documentSelector: [{ language: "mips" }] },
  );
  context.subscriptions.push(client);
  try {
    await client.start();
  } catch (error) {
    vscode.window.showErrorMessage(
      `Could not start "${mipsxPath()} lsp" (${error.message}). Set mips.mipsxPath to the mipsx program.`,
    );
  }
}

// A debug session runs mipsx dap over its standard input and output.
class DebugAdapterFactory {
  createDebugAdapterDescriptor() {
    return new vscode.DebugAdapterExecutable(mipsxPath(), ["dap"]);
  }
}

// F5 without a launch.json debugs the .mips file in the editor.
class ConfigurationProvider {
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      const editor = vscode.window.activeTextEditor;
      if (editor && editor.document.languageId === "mips") {
        config.type = "mips";
        config.request = "launch";
        config.name = "Debug the current mips file";
        config.program = "${file}";
        config.stopOnEntry = true;
      }
    }
    if (!config.program) {
      vscode.window.showErrorMessage('A mips launch configuration needs "program", the .mips file to debug.');
      return undefined;
    }
    return config;
  }
}

async function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory("mips", new DebugAdapterFactory()),
    vscode.debug.registerDebugConfigurationProvider("mips", new ConfigurationProvider()),
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration("mips.mipsxPath") && client) {
        await client.stop();
        await startClient(context);
      }
    }),
  );
  await startClient(context);
}

async function deactivate() {
  if (client) await client.stop();
}

module.exports = { activate, deactivate };
