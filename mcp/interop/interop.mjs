// Drives velloran-mcp with the official MCP TypeScript SDK's client over its
// stdio transport, once per pinned SDK release.
// Usage: node interop.mjs <velloran-mcp> <engine folder> <successor.gguf>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

const [builtProgram, engineDir, successorModel] = process.argv.slice(2);
assert.ok(builtProgram && engineDir && successorModel,
  'usage: node interop.mjs <velloran-mcp> <engine folder> <successor.gguf>');

// A copy outside the checkout, where no development model can answer the
// calls that expect no model.
const programDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velloran-mcp-interop-program-'));
const program = path.join(programDir, 'velloran-mcp');
fs.copyFileSync(builtProgram, program);
fs.chmodSync(program, 0o755);
process.on('exit', () => fs.rmSync(programDir, { recursive: true, force: true }));

const NO_MODEL =
  'no translation model is installed. Open the Ardentic Translate app once and download the ' +
  'model, then retry.';
// What the successor test model answers to every TranslateGemma prompt.
const ALPHABET = 'abcdefghijklmnopqrstuvwxyz';

const SDKS = ['sdk-1-24', 'sdk-current'];

const TO =
  'Target language tag, one of: ar, bn, my, yue, zh, cs, nl, en, tl, fr, de, gu, he, hi, id, ' +
  'it, ja, kk, km, ko, ms, mr, mn, fa, pl, pt, ru, es, ta, te, th, bo, zh-TW, tr, uk, ur, ug, ' +
  'vi. Use the tag, not the name.';

const FILE_SCHEMA = {
  type: 'object',
  properties: {
    path: { type: 'string', description: 'Absolute path of the document.' },
    to: { type: 'string', description: TO },
    output_path: {
      type: 'string',
      description: 'Where to write the translated file. Default: next to the input as name.<lang>.<ext>.',
    },
  },
  required: ['path', 'to'],
};

const TEXT_SCHEMA = {
  type: 'object',
  properties: {
    text: { type: 'string', description: 'The text to translate.' },
    to: { type: 'string', description: TO },
  },
  required: ['text', 'to'],
};

// Passes messages through and keeps a copy of each, so that the test can
// see what the SDK asked for and what the server answered.
class RecordingTransport {
  constructor(inner) {
    this.inner = inner;
    this.sent = [];
    this.received = [];
    inner.onmessage = (message) => {
      this.received.push(message);
      this.onmessage?.(message);
    };
    inner.onerror = (error) => this.onerror?.(error);
    inner.onclose = () => this.onclose?.();
  }
  start() { return this.inner.start(); }
  send(message, options) {
    this.sent.push(message);
    return this.inner.send(message, options);
  }
  close() { return this.inner.close(); }
}

for (const sdk of SDKS) {
  test(`velloran-mcp with ${sdk}`, async () => {
    const { Client } = await import(`${sdk}/client/index.js`);
    const { StdioClientTransport } = await import(`${sdk}/client/stdio.js`);
    const { LATEST_PROTOCOL_VERSION, McpError } = await import(`${sdk}/types.js`);

    // The server starts without a model: its models folder lies in a
    // configuration folder of this test's own.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velloran-mcp-interop-'));
    const env = { ...process.env, XDG_CONFIG_HOME: path.join(dir, 'config'), TRANSLATE_LLM_DIR: engineDir };
    delete env.TRANSLATE_LLM_MODEL;
    const document = path.join(dir, 'notes.txt');
    fs.writeFileSync(document, 'Hello world.\n\nGood morning, dear friend.\n');

    const transport = new RecordingTransport(new StdioClientTransport({ command: program, args: [], env }));
    const client = new Client({ name: 'interop-test', version: '1.0.0' }, { capabilities: {} });
    await client.connect(transport);
    try {
      // The server answers with the version the client asked for.
      const init = transport.sent.find((m) => m.method === 'initialize');
      assert.equal(init.params.protocolVersion, LATEST_PROTOCOL_VERSION);
      const answer = transport.received.find((m) => m.id === init.id);
      assert.equal(answer.result.protocolVersion, LATEST_PROTOCOL_VERSION);

      assert.deepEqual(client.getServerVersion(), { name: 'ardentic-translate', version: '0.1.0' });
      assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
      assert.match(client.getInstructions(), /^Ardentic Translate translates documents/);

      assert.deepEqual(await client.ping(), {});

      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((t) => t.name), ['translate_file', 'translate_text']);
      assert.deepEqual(tools[0].inputSchema, FILE_SCHEMA);
      assert.deepEqual(tools[1].inputSchema, TEXT_SCHEMA);

      const textCall = { name: 'translate_text', arguments: { text: 'Hello world', to: 'de' } };
      const fileCall = { name: 'translate_file', arguments: { path: document, to: 'de' } };
      assert.deepEqual(await client.callTool(textCall),
        { content: [{ type: 'text', text: NO_MODEL }], isError: true });
      assert.deepEqual(await client.callTool(fileCall),
        { content: [{ type: 'text', text: NO_MODEL }], isError: true });
      assert.deepEqual(fs.readdirSync(dir).sort(), ['notes.txt']);

      // Installing the model while the server runs is enough.
      const models = path.join(dir, 'config', 'com.ardentic.translate', 'models');
      fs.mkdirSync(models, { recursive: true });
      fs.copyFileSync(successorModel, path.join(models, 'translategemma-4b-it-Q4_K_M.gguf'));

      assert.deepEqual(await client.callTool(textCall),
        { content: [{ type: 'text', text: ALPHABET }], isError: false });
      const output = path.join(dir, 'notes.de.txt');
      assert.deepEqual(await client.callTool(fileCall), {
        content: [{ type: 'text', text: `Translated 2 paragraphs to German. Wrote:\n${output}` }],
        isError: false,
      });
      assert.equal(fs.readFileSync(output, 'utf8'), `${ALPHABET}\n\n${ALPHABET}\n`);

      await assert.rejects(client.callTool({ name: 'translate_pdf', arguments: {} }), (error) => {
        assert.ok(error instanceof McpError);
        assert.equal(error.code, -32602);
        assert.match(error.message, /unknown tool: translate_pdf/);
        return true;
      });
    } finally {
      await client.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
