// The panel page in headless Chromium against a stand-in panel.
//   node panel_page.test.mjs PRINT_PAGE_PROGRAM SCREENSHOT_DIR
// Exits 77 (skipped) when Debian's Chromium is not installed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startFakePanel, defaultState } from './fake_panel.mjs';

const CHROMIUM = '/usr/bin/chromium';
if (!fs.existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed (scripts/setup.sh installs it)`);
  process.exit(77);
}
const { chromium } = await import('playwright-core');

const [printPage, shotDir] = process.argv.slice(2);
assert.ok(printPage && shotDir, 'usage: panel_page.test.mjs PRINT_PAGE_PROGRAM SCREENSHOT_DIR');
const pageText = execFileSync(printPage).toString('utf8');

const OK_LIGHT = 'rgb(14, 143, 110)';
const WAIT_LIGHT = 'rgb(154, 91, 0)';

// Polls fn (which may be async) until it returns a truthy value; real time, bounded.
async function until(fn, what, timeoutMs = 5000) {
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
  let browser, context, page, panel;
  const pageProblems = [];  // script errors, console errors, requests elsewhere
  const dialogs = [];
  let acceptDialog = false;

  const text = (sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
  const waitText = (sel, want) => until(async () => (await text(sel)) === want, `${sel} to read ${JSON.stringify(want)}`);
  const color = (sel) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).color, sel);
  // Sets the state and lets the page's 2-second timer fire once.
  async function showState(changes) {
    panel.state = { ...defaultState(), ...changes };
    const reads = panel.stateReads;
    await page.clock.runFor(2000);
    await until(() => panel.stateReads > reads, 'a state read');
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

  before(async () => {
    panel = await startFakePanel(pageText);
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    context = await browser.newContext({ viewport: { width: 900, height: 1100 } });
    page = await context.newPage();
    const origin = `http://127.0.0.1:${panel.port}`;
    page.on('pageerror', (e) => pageProblems.push(`script error: ${e.message}`));
    // The browser reports every 4xx reply on the console; those are expected here.
    page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) pageProblems.push(`console: ${m.text()}`);
    });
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

  it('takes the key from the address into a cookie and shows "..." until the first state', async () => {
    let release;
    panel.stateGate = new Promise((r) => { release = r; });
    const reply = await page.goto(`http://127.0.0.1:${panel.port}/?k=${panel.key}`);
    assert.equal(reply.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/');
    assert.equal(new URL(page.url()).search, '');
    assert.equal(await page.title(), 'Halvergan');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await text('#st'), '...');
    assert.equal(await page.inputValue('#fpath'), '');
    assert.equal(await page.getAttribute('#fpath', 'placeholder'), 'Or type a folder path, e.g. ~/Projects/shop-website');
    release();
    panel.stateGate = null;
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

  it('the link button posts {} with the key and reloads the state', async () => {
    const n = panel.posts.length;
    const reads = panel.stateReads;
    await page.click('#acct button.primary');
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/link', body: {}, contentType: 'application/json' });
    await until(() => panel.stateReads > reads, 'the state read after linking');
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
    assert.deepEqual(p, { path: '/api/unlink', body: {}, contentType: 'application/json' });
    await waitText('#st', 'Not linked');  // reloaded at once, without waiting for the timer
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
    assert.deepEqual(p, { path: '/api/folders', body: { action: 'remove', path: evil }, contentType: 'application/json' });
    await until(async () => (await page.locator('#folders .folder').count()) === 1, 'one row after removing');
  });

  it('no folders: the hint line and no rows', async () => {
    for (const folders of [null, []]) {
      await showState({ linked: true, connected: true, folders });
      await waitText('#folders', 'No folders yet. Choose your project folder.');
      assert.equal(await page.locator('#folders .folder').count(), 0);
    }
  });

  it('Add empties the input at once, then shows a refusal in red', async () => {
    await page.fill('#fpath', '  /home/ann  ');
    const n = panel.posts.length;
    const release = panel.hold('/api/folders', {
      status: 400,
      body: { error: 'that folder is too broad. Choose a single project folder, for example /home/ann/Projects/my-site' },
    });
    await page.click('#addf');
    const [p] = await postsAfter(n);
    assert.deepEqual(p.body, { action: 'add', path: '  /home/ann  ' });
    assert.equal(await page.inputValue('#fpath'), '');  // before the reply came
    release();
    await waitText('#ferr', 'that folder is too broad. Choose a single project folder, for example /home/ann/Projects/my-site');
    assert.equal(await color('#ferr'), 'rgb(217, 72, 59)');

    // A later add that succeeds clears the line; the folder shows after the reload.
    await page.fill('#fpath', '/home/ann/blog');
    await page.click('#addf');
    await postsAfter(n + 1);
    await waitText('#folders .folder span', '/home/ann/blog');
    assert.equal(await text('#ferr'), '');
  });

  it('Choose folder posts pick and shows its error', async () => {
    const n = panel.posts.length;
    panel.hold('/api/folders', { status: 400, body: { error: 'No folder chosen.' } })();
    await page.click('#pick');
    const [p] = await postsAfter(n);
    assert.deepEqual(p.body, { action: 'pick' });
    await waitText('#ferr', 'No folder chosen.');
  });

  it('Pause posts {} and the button follows the state', async () => {
    await showState({ linked: true, connected: true, paused: false });
    await waitText('#pause', 'Pause all work');
    const n = panel.posts.length;
    await page.click('#pause');
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/pause', body: {}, contentType: 'application/json' });
    await waitText('#pause', 'Resume work');
    await waitText('#st', 'Paused');
  });

  it('Open dashboard posts {}', async () => {
    const n = panel.posts.length;
    await page.click('#open');
    const [p] = await postsAfter(n);
    assert.deepEqual(p, { path: '/api/open', body: {}, contentType: 'application/json' });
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
    const log = Array.from({ length: 200 }, (_, i) => `12:00:${String(i % 60).padStart(2, '0')} line ${i}`);
    log[199] = '12:01:00 <script>window.__hit=2</script> & <b>bold</b>';
    await showState({ linked: true, connected: true, log });
    await waitText('#log', log.slice(-80).join('\n'));
    assert.equal(await page.locator('#log *').count(), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    const few = ['one', 'two'];
    await showState({ linked: true, connected: true, log: few });
    await waitText('#log', 'one\ntwo');
  });

  it('a state read that fails or is not JSON changes nothing on the page', async () => {
    await showState({ linked: true, connected: true, name: 'kept', folders: ['/kept'] });
    await waitText('#acct .title', 'kept');
    for (const mode of ['forbidden', 'garbage']) {
      panel.stateMode = mode;
      await showState({ linked: false, folders: null, log: ['should not show'] });
      await new Promise((r) => setTimeout(r, 150));
      assert.equal(await text('#acct .title'), 'kept', mode);
      assert.equal(await text('#st'), 'Connected', mode);
      assert.equal(await text('#folders .folder span'), '/kept', mode);
    }
    panel.stateMode = 'json';
    await showState({ linked: false });
    await waitText('#st', 'Not linked');
  });

  it('looks right in light and dark and the screenshots are not blank', async () => {
    await showState({
      linked: true, connected: true, name: 'desk-pc', account: 'ann@example.com',
      folders: ['/home/ann/Projects/shop-website', '/home/ann/Projects/blog'],
      log: ['12:00:01 connected to the service', '12:00:02 <b>markup</b> stays text'],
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
    assert.ok(panel.posts.every((p) => p.contentType === 'application/json'));
    const refused = panel.refused.filter((r) => r !== 'GET /favicon.ico: method');
    assert.deepEqual(refused, []);
    assert.deepEqual(pageProblems.filter((p) => !p.includes('favicon.ico')), []);
  });
});
