// A stand-in for the panel's HTTP interface: the same guard (hosts, key cookie, X-Key),
// headers and reply shapes, with a state the test sets and every POST recorded. Its
// routes act like the real ones in the simplest way (pause flips, add appends, remove
// drops), so a click followed by a state read shows the change.
import http from 'node:http';
import crypto from 'node:crypto';

const SECURITY_HEADERS = {
  'X-Frame-Options': 'DENY',
  'Content-Security-Policy':
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; " +
    "frame-ancestors 'none'; form-action 'none'",
  'Cache-Control': 'no-store',
  'Referrer-Policy': 'no-referrer',
};

const ROUTES = new Set(['/api/state', '/api/link', '/api/unlink', '/api/folders', '/api/pause', '/api/open',
  '/api/startup']);

// JSON with object keys in ascending order and one line end, as the panel writes it.
function sortedJson(value) {
  const sort = (v) => {
    if (Array.isArray(v)) return v.map(sort);
    if (v && typeof v === 'object') {
      return Object.fromEntries(Object.keys(v).sort().map((k) => [k, sort(v[k])]));
    }
    return v;
  };
  return JSON.stringify(sort(value)) + '\n';
}

function cookieValue(header, name) {
  for (const part of (header || '').split(';')) {
    const [k, ...v] = part.trim().split('=');
    if (k === name) return v.join('=');
  }
  return undefined;
}

export function defaultState() {
  return {
    linked: false, account: '', name: 'desk-pc', folders: null, paused: false, connected: false,
    log: [], version: '1.0.0', dashboard: 'https://halvergan.com/tasks', error: '',
  };
}

export async function startFakePanel(pageText) {
  const key = crypto.randomBytes(24).toString('hex');
  const panel = {
    key,
    port: 0,
    state: defaultState(),
    stateMode: 'json',     // 'json', 'forbidden' (403 text) or 'garbage' (200, not JSON)
    stateGate: null,       // a promise that state replies wait for
    stateReads: 0,
    posts: [],             // {path, body, contentType}
    refused: [],           // requests the guard turned away
    held: new Map(),       // path -> {reply: {status, body}, gate: promise} for the next POST there
    hold(path, reply) {
      let release;
      const gate = new Promise((r) => { release = r; });
      this.held.set(path, { reply, gate });
      return release;
    },
  };

  const send = (res, status, type, body) => {
    res.writeHead(status, { ...SECURITY_HEADERS, 'Content-Type': type });
    res.end(body);
  };
  const text = (res, status, body) => send(res, status, 'text/plain; charset=utf-8', body + '\n');
  const json = (res, status, value) => send(res, status, 'application/json', sortedJson(value));

  function act(path, body) {
    const s = panel.state;
    switch (path) {
      case '/api/pause':
        s.paused = !s.paused;
        return { paused: s.paused };
      case '/api/folders': {
        const list = s.folders || [];
        if (body.action === 'add' && !list.includes(body.path.trim())) list.push(body.path.trim());
        if (body.action === 'remove') list.splice(0, list.length, ...list.filter((f) => f !== body.path));
        s.folders = list.length ? list : null;
        return { folders: s.folders, ok: true };
      }
      case '/api/unlink':
        s.linked = false;
        s.account = '';
        return { ok: true };
      default:
        return { ok: true };
    }
  }

  async function handle(req, res, raw) {
    const url = new URL(req.url, 'http://panel');
    const path = url.pathname;
    const host = req.headers.host;
    if (host !== `127.0.0.1:${panel.port}` && host !== `localhost:${panel.port}`) {
      panel.refused.push(`${req.method} ${path}: host ${host}`);
      return text(res, 403, 'forbidden');
    }
    const cookieOk = cookieValue(req.headers.cookie, 'csk') === key;
    if (path === '/') {
      if (url.searchParams.get('k') === key) {
        res.writeHead(303, { ...SECURITY_HEADERS, 'Set-Cookie': `csk=${key}; Path=/; HttpOnly; SameSite=Strict`,
          Location: '/' });
        return res.end();
      }
      if (cookieOk) return send(res, 200, 'text/html; charset=utf-8', pageText.replace('{{KEY}}', key));
      panel.refused.push(`${req.method} /: no key`);
      return send(res, 403, 'text/plain; charset=utf-8', 'Open Halvergan from the Start menu or desktop icon.');
    }
    if (!cookieOk || (req.method === 'POST' && req.headers['x-key'] !== key)) {
      panel.refused.push(`${req.method} ${path}: key`);
      return text(res, 403, 'forbidden');
    }
    if (req.method === 'GET' ? path !== '/api/state' : req.method !== 'POST') {
      panel.refused.push(`${req.method} ${path}: method`);
      return text(res, 405, 'method');
    }
    if (!ROUTES.has(path)) {
      panel.refused.push(`${req.method} ${path}: no route`);
      return text(res, 404, '404 page not found');
    }

    if (path === '/api/state') {
      panel.stateReads++;
      if (panel.stateGate) await panel.stateGate;
      if (panel.stateMode === 'forbidden') return text(res, 403, 'forbidden');
      if (panel.stateMode === 'garbage') return send(res, 200, 'application/json', '<html>not json</html>');
      return json(res, 200, panel.state);
    }
    let body;
    try {
      body = raw.length ? JSON.parse(raw) : {};
    } catch {
      body = { unparsed: raw };
    }
    panel.posts.push({ path, body, contentType: req.headers['content-type'] });
    const held = panel.held.get(path);
    if (held) {
      panel.held.delete(path);
      await held.gate;
      return json(res, held.reply.status, held.reply.body);
    }
    return json(res, 200, act(path, body));
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      handle(req, res, Buffer.concat(chunks).toString('utf8')).catch((e) => {
        panel.refused.push(`crash: ${e.stack}`);
        res.destroy();
      });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  panel.port = server.address().port;
  panel.close = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  });
  return panel;
}
