// The panel page in headless Chromium against the real panel (panelHandler, linking with a
// reference service).
//   node panel_page.test.mjs PANEL_SERVER_PROGRAM SCREENSHOT_DIR
// Exits 77 (skipped) when Debian's Chromium is not installed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startRealPanel } from './real_panel.mjs';

const CHROMIUM = '/usr/bin/chromium';
if (!fs.existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed (scripts/setup.sh installs it)`);
  process.exit(77);
}
const { chromium } = await import('playwright-core');

const [serverProgram, shotDir] = process.argv.slice(2);
assert.ok(serverProgram && shotDir, 'usage: panel_page.test.mjs PANEL_SERVER_PROGRAM SCREENSHOT_DIR');

const OK_LIGHT = 'rgb(14, 143, 110)';
const WAIT_LIGHT = 'rgb(154, 91, 0)';

// Polls fn (which may be async) until it returns a truthy value; real time, bounded
// generously, since the page reads the state only every 2 s and sanitizer builds are slow.
async function until(fn, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 15));
  }
}

describe('panel page', () => {
  let browser, context, page, panel, origin;
  const pageProblems = [];  // script errors, console errors, requests elsewhere
  const dialogs = [];
  const expectedRefusals = new Set();  // indexes of panel.requests refused on purpose
  let acceptDialog = false;

  const text = (sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
  const waitText = async (sel, want) => {
    let seen;
    try {
      await until(async () => (seen = await text(sel)) === want, `${sel} to read ${JSON.stringify(want)}`);
    } catch (e) {
      e.message += ` (it reads ${JSON.stringify(seen)}; last state reply ${JSON.stringify(await panel.stateNow())})`;
      throw e;
    }
  };
  const color = (sel) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).color, sel);
  // State reads the page started and those whose reply it has (or that failed): the page
  // draws replies in the order they come, so a test waits for all of them to be in.
  let readsStarted = 0, readsDone = 0;
  const isStateRead = (r) => r.method() === 'GET' && new URL(r.url()).pathname === '/api/state';
  async function settle() {
    await until(() => readsDone === readsStarted, 'the state reads under way');
    // One turn of the page's own task queue (not a timer: the page's clock is paused).
    await page.evaluate(() => new Promise((r) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => r();
      c.port2.postMessage(0);
    }));
  }
  // Lets the page's 2-second timer fire once and waits until the read it makes is drawn.
  async function tick() {
    const started = readsStarted;
    await page.clock.runFor(2000);
    await until(() => readsStarted > started, 'a state read');
    await settle();
  }
  async function showState(changes) {
    await settle();
    await panel.show(changes);
    await tick();
  }
  // Saves a picture of one block for people to look at; the test does not judge it.
  async function keepPicture(sel, name) {
    fs.mkdirSync(shotDir, { recursive: true });
    await page.locator(sel).screenshot({ path: path.join(shotDir, `${name}.png`) });
  }
  async function postsAfter(n, count = 1) {
    await until(() => panel.posts.length >= n + count, `${count} POST(s)`);
    return panel.posts.slice(n);
  }
  function project(name) {
    const dir = path.join(panel.home, 'Projects', name);
    fs.mkdirSync(dir, { recursive: true });
    return dir;
  }

  before(async () => {
    panel = await startRealPanel(serverProgram);
    origin = `http://127.0.0.1:${panel.port}`;
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    context = await browser.newContext({ viewport: { width: 900, height: 1100 } });
    page = await context.newPage();
    page.on('pageerror', (e) => pageProblems.push(`script error: ${e.message}`));
    // The browser reports every 4xx reply on the console; those are expected here.
    page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) pageProblems.push(`console: ${m.text()}`);
    });
    page.on('request', (r) => { if (isStateRead(r)) readsStarted++; });
    page.on('requestfinished', (r) => { if (isStateRead(r)) readsDone++; });
    page.on('requestfailed', (r) => { if (isStateRead(r)) readsDone++; });
    page.on('request', (r) => { if (!r.url().startsWith(origin + '/')) pageProblems.push(`request to ${r.url()}`); });
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      if (acceptDialog) d.accept(); else d.dismiss();
    });
    // The page's timer runs on a paused clock that the tests move on by hand.
    await page.clock.install({ time: new Date('2026-03-02T09:00:00Z') });
    await page.clock.pauseAt(new Date('2026-03-02T09:00:01Z'));
  });

  after(async () => {
    await browser?.close();
    await panel?.close();
  });

  it('refuses a page without the key', async () => {
    const first = panel.requests.length;
    const reply = await fetch(`${origin}/`);
    assert.equal(reply.status, 403);
    assert.equal(await reply.text(), 'Open Halvergan from the Start menu or desktop icon.');
    // A page of another site that reaches the panel under its own name.
    const other = await new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port: panel.port, path: `/?k=${panel.key}`, headers: { Host: `evil.example:${panel.port}` } },
        (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); }).on('error', reject);
    });
    assert.equal(other, 403);
    await until(() => panel.requests.length >= first + 2, 'both refusals');
    for (let i = first; i < panel.requests.length; i++) expectedRefusals.add(i);
  });

  it('takes the key from the address into a cookie and shows "..." until the first state', async () => {
    const release = await panel.hold('/api/state');
    const reply = await page.goto(`${origin}/?k=${panel.key}`);
    assert.equal(reply.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/');
    assert.equal(new URL(page.url()).search, '');
    const cookies = await context.cookies(origin);
    assert.deepEqual(cookies.map((c) => [c.name, c.value, c.httpOnly, c.sameSite, c.path]),
      [['csk', panel.key, true, 'Strict', '/']]);
    assert.equal(await page.title(), 'Halvergan');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    await until(() => panel.held.includes('/api/state'), 'the first state read');
    assert.equal(await text('#st'), '...');
    assert.equal(await page.inputValue('#fpath'), '');
    assert.equal(await page.getAttribute('#fpath', 'placeholder'), 'Or type a folder path, e.g. ~/Projects/shop-website');
    await release();
    await waitText('#st', 'Not linked');
    assert.equal(await text('#ver'), 'Version 1.0.0');
  });

  it('reads the state every 2 seconds', async () => {
    const reads = panel.stateReads;
    await page.clock.runFor(1990);
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(panel.stateReads, reads);
    await page.clock.runFor(10);
    await until(() => panel.stateReads === reads + 1, 'the next state read');
  });

  it('not linked: amber pill, the link form, and the last link error under the button', async () => {
    await showState({ linked: false, error: '' });
    await waitText('#st', 'Not linked');
    assert.equal(await color('#st'), WAIT_LIGHT);
    assert.equal(await text('#acct .title'), 'Link this computer to your account');
    assert.equal(await text('#acct .small'), 'You will confirm a short code in your browser. Takes 20 seconds.');
    assert.equal(await text('#acct button.primary'), 'Link this computer');
    assert.equal(await page.locator('#acct .error').count(), 0);

    await showState({ linked: false, error: 'the code expired, <b>try</b> again' });
    await waitText('#acct .error', 'the code expired, <b>try</b> again');
    assert.equal(await page.locator('#acct b').count(), 0);
    await keepPicture('#acct', 'account-not-linked');
  });

  it('links: the code shows while the user confirms on the service page, then the account', async () => {
    await showState({ linked: false, error: '' });
    const n = panel.posts.length;
    await page.click('#acct button.primary');
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/link', body: {}, contentType: 'application/json', xkey: true });

    const verify = await until(() => panel.opened.find((u) => u.includes('/pair?code=')), 'the confirmation page');
    const code = new URL(verify).searchParams.get('code');
    assert.ok(verify.startsWith(panel.service + '/pair?code='), verify);
    // A read already on its way when the link began may not hold the code yet: the page
    // shows it from the next one.
    await until(async () => {
      await tick();
      return (await text('#acct .title')) === 'Confirm in your browser';
    }, 'the code on the page');
    const boxes = await page.$$eval('#acct .code span', (spans) => spans.map((s) => s.textContent));
    assert.deepEqual(boxes, [...code]);
    await keepPicture('#acct', 'account-pairing-real');

    // The user confirms on the service's own page (in a context of its own: the panel's
    // context runs on a paused clock).
    const serviceContext = await browser.newContext();
    const servicePage = await serviceContext.newPage();
    await servicePage.goto(verify);
    assert.ok((await servicePage.textContent('body')).includes(code));
    await servicePage.click('button:has-text("Confirm")');
    await servicePage.waitForSelector('text=The computer is linked. You can close this page.');
    await serviceContext.close();

    await until(async () => {
      await tick();
      return (await text('#acct .small')) === 'Linked to ann@example.test';
    }, 'the linked account');
    assert.equal(await text('#acct button.text'), 'Unlink');
    assert.equal(await text('#st'), 'Connecting...');  // no agent runs in this panel
    assert.equal(await page.locator('#acct .error').count(), 0);
  });

  it('pairing: one box per character of the code, whatever the characters', async () => {
    await showState({ linked: false, pairing: { code: 'AB-<i>', url: 'https://halvergan.com/link' } });
    await waitText('#acct .title', 'Confirm in your browser');
    assert.equal(await text('#acct .small'),
      'Check that the page in your browser shows this same code, then click Link.');
    const boxes = await page.$$eval('#acct .code span', (spans) => spans.map((s) => s.textContent));
    assert.deepEqual(boxes, ['A', 'B', '-', '<', 'i', '>']);
    assert.equal(await page.locator('#acct button').count(), 0);
    await keepPicture('#acct', 'account-pairing');
  });

  it('linked: the pill by connection and pause, name and account as text', async () => {
    const cases = [
      [{ connected: true, paused: false }, 'Connected', OK_LIGHT],
      [{ connected: true, paused: true }, 'Paused', WAIT_LIGHT],
      [{ connected: false, paused: false }, 'Connecting...', WAIT_LIGHT],
    ];
    for (const [s, pill, pillColor] of cases) {
      await showState({ linked: true, name: '<b>desk</b> & co', account: 'ann@<i>example</i>.com', ...s });
      await waitText('#st', pill);
      assert.equal(await color('#st'), pillColor, pill);
      assert.equal(await text('#pause'), s.paused ? 'Resume work' : 'Pause all work');
    }
    assert.equal(await text('#acct .title'), '<b>desk</b> & co');
    assert.equal(await text('#acct .small'), 'Linked to ann@<i>example</i>.com');
    assert.equal(await page.locator('#acct b, #acct i').count(), 0);
    assert.equal(await text('#acct button.text'), 'Unlink');
    await keepPicture('#acct', 'account-linked');
  });

  it('unlink asks first; declining sends nothing', async () => {
    const n = panel.posts.length;
    acceptDialog = false;
    await page.click('#acct button.text');
    await until(() => dialogs.length === 1, 'the confirmation');
    assert.equal(dialogs[0], 'Unlink this computer? It will stop receiving tasks.');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(panel.posts.length, n);

    acceptDialog = true;
    await page.click('#acct button.text');
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/unlink', body: {}, contentType: 'application/json', xkey: true });
    await waitText('#st', 'Not linked');  // reloaded at once, without waiting for the timer
    assert.equal((await panel.stateNow()).name, '<b>desk</b> & co');  // the name stays
    acceptDialog = false;
  });

  it('folders: drawn in order, markup shown literally, Remove posts the folder text', async () => {
    const evil = '/home/ann/<img src=x onerror="window.__hit=1">';
    await showState({ linked: true, connected: true, folders: [evil, '/home/ann/shop site'] });
    await until(async () => (await page.locator('#folders .folder').count()) === 2, 'two folder rows');
    const rows = await page.$$eval('#folders .folder span', (s) => s.map((e) => e.textContent));
    assert.deepEqual(rows, [evil, '/home/ann/shop site']);
    assert.equal(await page.locator('#folders img').count(), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);

    const n = panel.posts.length;
    await page.locator('#folders .folder button', { hasText: 'Remove' }).first().click();
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/folders', body: { action: 'remove', path: evil }, contentType: 'application/json',
      xkey: true });
    await until(async () => (await page.locator('#folders .folder').count()) === 1, 'one row after removing');
    assert.deepEqual((await panel.stateNow()).folders, ['/home/ann/shop site']);
  });

  it('no folders: the hint line and no rows', async () => {
    for (const folders of [null, []]) {
      await showState({ linked: true, connected: true, folders });
      await waitText('#folders', 'No folders yet. Choose your project folder.');
      assert.equal(await page.locator('#folders .folder').count(), 0);
    }
  });

  it('Add empties the input at once, then shows the refusal in red', async () => {
    const typed = `  ${panel.home}  `;
    await page.fill('#fpath', typed);
    const n = panel.posts.length;
    const release = await panel.hold('/api/folders');
    await page.click('#addf');
    await until(() => panel.held.filter((p) => p === '/api/folders').length === 1, 'the add request');
    assert.equal(await page.inputValue('#fpath'), '');  // before the reply came
    await release();
    const [p] = await postsAfter(n);
    assert.deepEqual(p.body, { action: 'add', path: typed });
    await waitText('#ferr', 'that folder is too broad. Choose a single project folder, for example ' +
      path.join(panel.home, 'Projects', 'my-site'));
    assert.equal(await color('#ferr'), 'rgb(217, 72, 59)');

    // A later add that succeeds clears the line; the folder shows after the reload.
    const blog = project('blog');
    await page.fill('#fpath', blog);
    await page.click('#addf');
    await postsAfter(n + 1);
    await waitText('#folders .folder span', blog);
    assert.equal(await text('#ferr'), '');
  });

  it('Choose folder posts pick: a cancelled dialog shows its error, a chosen folder is added', async () => {
    await panel.command({ cmd: 'pick', result: '' });
    const n = panel.posts.length;
    await page.click('#pick');
    const [p] = await postsAfter(n);
    assert.deepEqual(p.body, { action: 'pick' });
    await waitText('#ferr', 'No folder chosen.');

    const shop = project('shop');
    await panel.command({ cmd: 'pick', result: shop + '\n' });
    await page.click('#pick');
    await postsAfter(n + 1);
    await until(async () => (await page.$$eval('#folders .folder span', (s) => s.map((e) => e.textContent)))
      .includes(shop), 'the chosen folder');
    assert.equal(await text('#ferr'), '');
  });

  it('Pause posts {} and the button follows the state', async () => {
    await showState({ linked: true, connected: true, paused: false });
    await waitText('#pause', 'Pause all work');
    const n = panel.posts.length;
    await page.click('#pause');
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/pause', body: {}, contentType: 'application/json', xkey: true });
    await waitText('#pause', 'Resume work');
    await waitText('#st', 'Paused');
    assert.ok((await panel.stateNow()).log.at(-1).endsWith('  paused by you'));
    await page.click('#pause');
    await waitText('#pause', 'Pause all work');
    await waitText('#st', 'Connected');
  });

  it('Open dashboard posts {} and the panel opens the local dashboard', async () => {
    const n = panel.posts.length;
    await page.click('#open');
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/open', body: {}, contentType: 'application/json', xkey: true });
    const port = new URL(panel.service).port;
    await until(() => panel.opened.includes(`http://app.localhost:${port}/tasks`), 'the dashboard address');
  });

  it('Start with my computer posts the box and is never set from the state', async () => {
    assert.equal(await page.isChecked('#startup'), false);
    const n = panel.posts.length;
    await page.check('#startup');
    await page.uncheck('#startup');
    const ps = await postsAfter(n, 2);
    assert.deepEqual(ps.map((p) => [p.path, p.body]), [['/api/startup', { on: true }], ['/api/startup', { on: false }]]);
  });

  it('activity: the last 80 lines as plain text', async () => {
    const log = Array.from({ length: 200 }, (_, i) => `line ${i}`);
    log[199] = '<script>window.__hit=2</script> & <b>bold</b>';
    await showState({ linked: true, connected: true, log });
    const lines = (await panel.stateNow()).log;
    assert.equal(lines.length, 200);
    assert.ok(lines[199].endsWith('  <script>window.__hit=2</script> & <b>bold</b>'));
    await waitText('#log', lines.slice(-80).join('\n'));
    assert.equal(await page.locator('#log *').count(), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    await showState({ linked: true, connected: true, log: ['one', 'two'] });
    const few = (await panel.stateNow()).log;
    await waitText('#log', few.join('\n'));
  });

  it('a state read that is refused, answers an error or is not JSON changes nothing on the page', async () => {
    await showState({ linked: true, connected: true, name: 'kept', folders: ['/kept'] });
    await waitText('#acct .title', 'kept');
    const version = await text('#ver');
    assert.match(version, /^Version \d/);
    const expectUnchanged = async (why) => {
      await new Promise((r) => setTimeout(r, 150));
      assert.equal(await text('#acct .title'), 'kept', why);
      assert.equal(await text('#st'), 'Connected', why);
      assert.equal(await text('#folders .folder span'), '/kept', why);
    };

    // Without the key cookie (as after a new run of the panel) the real guard refuses.
    const cookies = await context.cookies(origin);
    await context.clearCookies();
    const first = panel.requests.length;
    await showState({ linked: false, folders: null, log: ['should not show'] });
    await expectUnchanged('refused');
    assert.equal(panel.requests.at(-1).status, 403);
    for (let i = first; i < panel.requests.length; i++) expectedRefusals.add(i);
    await context.addCookies(cookies);

    await panel.command({ cmd: 'garbage', on: true });
    await tick();
    await expectUnchanged('not JSON');
    await panel.command({ cmd: 'garbage', on: false });

    // An error status with a JSON body: the panel cannot read its configuration.
    await panel.command({ cmd: 'rawconfig', text: '{ not json' });
    await tick();
    const failed = panel.requests.filter((r) => r.path === '/api/state').at(-1);
    assert.equal(failed.status, 400);
    await expectUnchanged('error reply');
    assert.equal(await text('#ver'), version, 'error reply');
    await panel.command({ cmd: 'rawconfig', text: '{}' });

    await tick();
    await waitText('#st', 'Not linked');
  });

  it('looks right in light and dark and the screenshots are not blank', async () => {
    await showState({
      linked: true, connected: true, name: 'desk-pc', account: 'ann@example.com',
      folders: ['/home/ann/Projects/shop-website', '/home/ann/Projects/blog'],
      log: ['connected to the service', '<b>markup</b> stays text'],
    });
    await waitText('#st', 'Connected');
    fs.mkdirSync(shotDir, { recursive: true });
    const expectations = {
      light: { bg: 'rgb(250, 250, 250)', text: 'rgb(10, 10, 10)', ok: OK_LIGHT },
      dark: { bg: 'rgb(0, 0, 0)', text: 'rgb(250, 250, 250)', ok: 'rgb(63, 203, 156)' },
    };
    const checker = await context.newPage();  // about:blank, free of the panel's content policy
    for (const [scheme, want] of Object.entries(expectations)) {
      await page.emulateMedia({ colorScheme: scheme });
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), want.bg, scheme);
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).color), want.text, scheme);
      assert.equal(await color('#st'), want.ok, scheme);
      const png = await page.screenshot({ fullPage: true });
      fs.writeFileSync(path.join(shotDir, `panel-${scheme}.png`), png);
      const stats = await checker.evaluate(async (b64) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        const first = [d[0], d[1], d[2]];
        const colours = new Set();
        let differing = 0;
        for (let i = 0; i < d.length; i += 4) {
          colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
          if (d[i] !== first[0] || d[i + 1] !== first[1] || d[i + 2] !== first[2]) differing++;
        }
        return { width: c.width, height: c.height, colours: colours.size, differing: differing / (d.length / 4) };
      }, png.toString('base64'));
      assert.ok(stats.width >= 900 && stats.height > 600, `${scheme} size ${stats.width}x${stats.height}`);
      assert.ok(stats.colours > 20, `${scheme}: only ${stats.colours} colours`);
      assert.ok(stats.differing > 0.02, `${scheme}: only ${(stats.differing * 100).toFixed(2)}% of pixels drawn`);
      console.log(`# ${scheme} screenshot: ${stats.width}x${stats.height}, ${stats.colours} colours, ` +
        `${(stats.differing * 100).toFixed(1)}% drawn`);
    }
    await checker.close();
  });

  it('every request came from the page to the panel with the key; no script errors', () => {
    assert.deepEqual(panel.posts.map((p) => p.path), ['/api/link', '/api/unlink', '/api/folders', '/api/folders',
      '/api/folders', '/api/folders', '/api/folders', '/api/pause', '/api/pause', '/api/open', '/api/startup',
      '/api/startup']);
    assert.ok(panel.posts.every((p) => p.contentType === 'application/json' && p.xkey));
    const refused = panel.requests
      .filter((r, i) => [403, 404, 405].includes(r.status) && !expectedRefusals.has(i))
      .map((r) => `${r.method} ${r.path}: ${r.status}`)
      .filter((r) => r !== 'GET /favicon.ico: 405');
    assert.deepEqual(refused, []);
    assert.deepEqual(pageProblems.filter((p) => !p.includes('favicon.ico')), []);
  });
});
