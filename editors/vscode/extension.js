// Starts `atov lsp` for .tov files and `atov dap` for debug sessions of type "atov".
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function atovPath() {
  return vscode.workspace.getConfiguration('atov').get('path', 'atov');
}

function activate(context) {
  const settings = vscode.workspace.getConfiguration('atov');
  client = new LanguageClient(
    'atov',
    'ATOV',
    { command: atovPath(), args: ['lsp'] },
    {
      documentSelector: [{ scheme: 'file', language: 'atov' }],
      initializationOptions: { includeFolders: settings.get('includeFolders', []) },
      synchronize: { configurationSection: 'atov' },
    });
  client.start();
  context.subscriptions.push({ dispose: () => client && client.stop() });

  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('atov', {
    createDebugAdapterDescriptor() {
      return new vscode.DebugAdapterExecutable(atovPath(), ['dap']);
    },
  }));
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
