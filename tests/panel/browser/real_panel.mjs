// The real panel for the browser test: starts the test server program (panelHandler with a
// reference service, see ../browser_server.cpp), sets its state through the program's
// commands and keeps every request the panel answered.
import { spawn } from 'node:child_process';
import readline from 'node:readline';

// What a state reply holds when a test says nothing else.
export function defaultState() {
  return {
    linked: false, account: '', name: 'desk-pc', folders: null, paused: false, connected: false,
    log: [], error: '', pairing: null,
  };
}

export async function startRealPanel(program) {
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = new Map();  // command id -> resolve
  const listeners = new Set();
  let nextId = 1;
  let ready;
  const readyEvent = new Promise((resolve, reject) => {
    ready = resolve;
    child.on('exit', (code) => reject(new Error(`the panel program ended with ${code}`)));
  });

  const panel = {
    key: '',
    port: 0,
    home: '',
    service: '',
    requests: [],  // {method, path, status, contentType, body, xkey}, in the order answered
    opened: [],    // addresses the panel handed to the browser
    held: [],      // paths of requests that wait for release
    // POSTs to the interface as the page sent them.
    get posts() {
      return this.requests.filter((r) => r.method === 'POST' && r.path.startsWith('/api/')).map((r) => {
        let body;
        try { body = JSON.parse(r.body); } catch { body = { unparsed: r.body }; }
        return { path: r.path, body, contentType: r.contentType, xkey: r.xkey };
      });
    },
    get stateReads() {
      return this.requests.filter((r) => r.method === 'GET' && r.path === '/api/state').length;
    },
    // Requests the guard turned away.
    get refused() {
      return this.requests.filter((r) => [403, 404, 405].includes(r.status)).map((r) => `${r.method} ${r.path}: ${r.status}`);
    },
    command(cmd) {
      const id = nextId++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(JSON.stringify({ id, ...cmd }) + '\n');
      });
    },
    // Makes the next state replies show this state: config.json, the shared state and the
    // activity lines.
    async show(changes) {
      const s = { ...defaultState(), ...changes };
      await this.command({ cmd: 'config', linked: s.linked, name: s.name, account: s.account, folders: s.folders || [],
        paused: s.paused });
      await this.command({ cmd: 'state', connected: s.connected, error: s.error, pairing: s.pairing });
      await this.command({ cmd: 'log', lines: s.log });
    },
    // Holds the next request to path; returns the function that lets it go on.
    async hold(path) {
      await this.command({ cmd: 'hold', path });
      return () => this.command({ cmd: 'release', path });
    },
    // The state as the panel answers it now, read with the key.
    async stateNow() {
      const reply = await fetch(`http://127.0.0.1:${this.port}/api/state`, { headers: { Cookie: `csk=${this.key}` } });
      return reply.json();
    },
    onEvent(fn) { listeners.add(fn); },
    async close() {
      child.stdin.end();
      await new Promise((resolve) => { if (child.exitCode !== null) resolve(); else child.on('exit', resolve); });
    },
  };

  lines.on('line', (line) => {
    let e;
    try { e = JSON.parse(line); } catch { return; }
    if (e.event === 'ready') ready(e);
    else if (e.event === 'request') panel.requests.push(e);
    else if (e.event === 'opened') panel.opened.push(e.url);
    else if (e.event === 'held') panel.held.push(e.path);
    else if (e.event === 'done') {
      waiting.get(e.id)?.();
      waiting.delete(e.id);
    }
    for (const fn of listeners) fn(e);
  });

  const r = await readyEvent;
  Object.assign(panel, { key: r.key, port: r.port, home: r.home, service: r.service });
  return panel;
}
