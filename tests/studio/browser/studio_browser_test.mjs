// The studio as a person meets it: Debian's chromium, headless, driven by
// puppeteer-core, on the page that `vergiscope studio` serves.
//
//   node studio_browser_test.mjs --tool build/linux32/bin/vergiscope --chromium /usr/bin/chromium --out DIR
//
// It starts the studio and the browser itself and stops both by their process
// ids. DIR keeps what it made: the demo's views, the saved picture, and
// studio.png, a screenshot of the page.
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

function option(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`usage: ${name} is missing`);
  return path.resolve(process.argv[i + 1]);
}
const tool = option('--tool');
const chromium = option('--chromium');
const out = option('--out');

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(path.join(out, 'saves'), { recursive: true });
const run = (args) => execFileSync(tool, args, { cwd: out, encoding: 'utf8' });
run(['demo', 'demo']);  // a generated stereo scene: demo/left.png and demo/right.png

// --- What `vergiscope params` says about the controls ----------------------------------------

const typeOf = { layer: 'layer', slider: 'slider', 'fixed-point slider': 'fixed', checkbox: 'checkbox', popup: 'popup' };

function params(mode) {
  const controls = [];
  let current = null;
  for (const line of run(['params', '--mode', mode]).split('\n')) {
    let m = line.match(/^  (\d+)  "(.*?)"(?: labelled "(.*)")?  (layer|slider|fixed-point slider|checkbox|popup)(?:  \(--[a-z-]+\))?(  DISABLED)?$/);
    if (m) {
      current = { index: Number(m[1]), name: m[2], label: m[3], type: typeOf[m[4]], enabled: !m[5], items: [] };
      controls.push(current);
      continue;
    }
    m = line.match(/^       valid (\S+) to (\S+), slider (\S+) to (\S+), default (\S+), now (\S+)/);
    if (m && current) {
      [current.validMin, current.validMax, current.sliderMin, current.sliderMax, current.default] = m.slice(1, 6).map(Number);
      continue;
    }
    m = line.match(/^       +(\d+)  (?:"(.*)"  \S+|\(-  \(separator\))$/);
    if (m && current) current.items.push(m[2] === undefined ? { separator: true } : { text: m[2], separator: false });
  }
  assert.equal(controls.length, 6, 'vergiscope params lists six controls');
  return controls;
}

// --- The studio and the browser, stopped by their process ids whatever happens -------------------

let studio = null;
let studioErrors = '';  // what the studio printed on stderr
let browser = null;
let browserPid = null;
let otherSite = null;   // a server of another origin's page, on another loopback port
const slowClients = [];

async function stopAll() {
  for (const c of slowClients) c.destroy();
  if (otherSite) otherSite.close();
  if (browser) await browser.close().catch(() => {});
  if (browserPid) try { process.kill(browserPid, 'SIGKILL'); } catch { /* already gone */ }
  if (studio && studio.exitCode === null && studio.signalCode === null) {
    studio.kill('SIGKILL');
    await once(studio, 'exit');
  }
}

async function startStudio(slowSaveMs = 4) {
  // Each row of a Save takes 4 ms longer, so that its progress bar is seen.
  studio = spawn(tool, ['studio', '--left', 'demo/left.png', '--right', 'demo/right.png', '--save-dir', 'saves',
                        '--debug-slow-save', String(slowSaveMs)],
                 { cwd: out, stdio: ['ignore', 'pipe', 'pipe'] });
  let printed = '';
  studio.stderr.on('data', (d) => {
    studioErrors += d.toString('latin1');
    process.stderr.write(`studio: ${d}`);
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the studio printed no address: ${printed}`)), 20000);
    studio.stdout.on('data', (d) => {
      printed += d;
      const m = printed.match(/open (http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{32})\n/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    studio.on('exit', (code) => reject(new Error(`the studio ended (${code}): ${printed}`)));
  });
}

// The picture's size and a hash of its pixels.
function pictureHash(page) {
  return page.evaluate(() => {
    const img = document.getElementById('picture');
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let hash = 2166136261;
    for (let i = 0; i < data.length; ++i) hash = Math.imul(hash ^ data[i], 16777619) >>> 0;
    return { size: `${img.naturalWidth}x${img.naturalHeight}`, hash };
  });
}

// The page's picture, once the latest one asked for has arrived: its size and a hash of its pixels.
async function picture(page, after) {
  await page.waitForFunction(
    (serial) => {
      const img = document.getElementById('picture');
      return Number(img.dataset.serial || 0) > serial && img.complete && img.naturalWidth > 0 &&
        !document.getElementById('status').textContent.startsWith('Rendering');
    }, { timeout: 20000 }, after);
  const shown = await pictureHash(page);
  return page.evaluate((hash) => {
    const img = document.getElementById('picture');
    return { serial: Number(img.dataset.serial), scale: img.dataset.scale, size: img.dataset.size, hash };
  }, shown.hash);
}

// The page's controls as the DOM shows them.
function pageControls(page) {
  return page.$$eval('.control', (rows) => rows.map((row) => {
    const c = { index: Number(row.dataset.index), name: row.dataset.name, type: row.dataset.type,
                enabled: row.dataset.enabled === 'true' };
    const range = row.querySelector('input[type=range]');
    const number = row.querySelector('input[type=number]');
    if (range) Object.assign(c, { sliderMin: Number(range.min), sliderMax: Number(range.max),
                                  validMin: Number(number.min), validMax: Number(number.max),
                                  value: Number(number.value), disabled: range.disabled });
    const label = row.querySelector('label .label');
    if (label) c.label = label.textContent;
    const select = row.querySelector('select');
    if (select && c.type === 'popup')
      c.items = [...select.options].map((o) => ('separator' in o.dataset ? { separator: true, disabled: o.disabled }
                                                                            : { text: o.textContent, separator: false }));
    if (select) c.disabled = select.disabled;
    return c;
  }));
}

async function checkControls(page, mode) {
  const expected = params(mode);
  const shown = await pageControls(page);
  assert.deepEqual(shown.map((c) => [c.index, c.name, c.type]), expected.map((c) => [c.index, c.name, c.type]),
                   'the page shows the declared controls in the declared order');
  for (const want of expected) {
    const got = shown.find((c) => c.index === want.index);
    assert.equal(got.enabled, want.enabled, `"${want.name}" enabled in ${mode}`);
    if (want.type === 'slider' || want.type === 'fixed') {
      for (const k of ['sliderMin', 'sliderMax', 'validMin', 'validMax'])
        assert.equal(got[k], want[k], `"${want.name}" ${k}`);
      assert.equal(got.disabled, !want.enabled, `"${want.name}" input disabled in ${mode}`);
    }
    if (want.type === 'checkbox') assert.equal(got.label, want.label, 'the checkbox label');
    if (want.type === 'popup') {
      assert.equal(got.items.length, want.items.length, 'popup items');
      want.items.forEach((item, i) => {
        assert.equal(got.items[i].separator, item.separator, `item ${i + 1} is a separator or not`);
        if (item.separator) assert.equal(got.items[i].disabled, true, `separator ${i + 1} cannot be chosen`);
        else assert.equal(got.items[i].text, item.text, `item ${i + 1}`);
      });
    }
  }
}

async function chooseMode(page, text) {
  const value = await page.$eval('.control[data-type=popup] select', (select, text) =>
    [...select.options].find((o) => o.textContent === text).value, text);
  await page.select('.control[data-type=popup] select', value);
  await page.waitForFunction((text) => {
    const select = document.querySelector('.control[data-type=popup] select');
    return select.options[select.selectedIndex].textContent === text &&
      [...document.querySelectorAll('#replies li')].some((li) => li.dataset.command === 'supervision' &&
                                                          li.textContent.startsWith('The module finished updating'));
  }, { timeout: 10000 }, text);
  // The host's answer has come back when the popup is enabled again and nothing is pending.
  await page.waitForNetworkIdle({ idleTime: 300, timeout: 20000 });
}

// The picture once it shows the eye asked for (flicker), and a hash of its pixels.
async function eyeShown(page, eye) {
  await page.waitForFunction((eye) => {
    const img = document.getElementById('picture');
    return img.dataset.eye === eye && img.complete && img.naturalWidth > 0;
  }, { timeout: 20000 }, eye);
  return pictureHash(page);
}

const rectOf = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
});

async function main() {
  const address = await startStudio();
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vergiscope-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  try {
    browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
                                       defaultViewport: { width: 1280, height: 820 } });
    browserPid = browser.process().pid;
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // Refusals the test asks for, and a save name refused while it is typed,
    // show as failed loads; anything else the page or the server gets wrong does not.
    page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
    });
    page.on('response', (r) => { if (r.status() >= 500) errors.push(`${r.status()} ${r.url()}`); });
    await page.goto(address);
    await page.waitForSelector('.control[data-type=popup]');
    let shot = await picture(page, 0);

    // The controls as the host built them, and greyed as supervision left them.
    await checkControls(page, 'stereo-pair');
    await chooseMode(page, 'Red Blue LR');
    await checkControls(page, 'red-blue-lr');
    await chooseMode(page, 'Stereo Pair');
    await checkControls(page, 'stereo-pair');
    assert.equal((await pageControls(page)).find((c) => c.name === 'Convergence Offset').enabled, false,
                 '"Convergence Offset" is disabled in "Stereo Pair"');

    // Moving the offset moves the picture.
    await chooseMode(page, 'Red Blue LR');
    shot = await picture(page, shot.serial);
    const before = shot;
    await page.focus('.control[data-name="Convergence Offset"] input[type=range]');
    for (let i = 0; i < 12; ++i) await page.keyboard.press('ArrowLeft');
    await page.waitForNetworkIdle({ idleTime: 300, timeout: 20000 });
    const offset = (await pageControls(page)).find((c) => c.name === 'Convergence Offset').value;
    assert.equal(offset, -12, 'twelve steps left');
    shot = await picture(page, before.serial);
    assert.notEqual(shot.hash, before.hash, 'the picture changed with the offset');
    assert.equal(shot.size, '320x240');

    // A window smaller than the picture gets it at a reduced render scale.
    await page.setViewport({ width: 560, height: 420 });
    shot = await picture(page, shot.serial);
    assert.notEqual(shot.scale, '1/1', `a reduced render scale in a small window (${shot.size})`);
    assert.match(await page.$eval('#status', (e) => e.textContent), /^Shown at \d+ % of full size \(\d+x\d+ pixels\) to fit the window/,
                 'the reduced scale in words');

    // An 800x600 window, and a 640x480 one, leave most of their width to the picture.
    for (const [width, height, share] of [[800, 600, 0.6], [640, 480, 0.55]]) {
      await page.setViewport({ width, height });
      shot = await picture(page, shot.serial);
      const box = await rectOf(page, '#picture-box');
      await page.screenshot({ path: path.join(out, `studio-${width}x${height}.png`) });
      assert.ok(box.width >= share * width && box.height >= 0.55 * height,
                `the picture's box is ${box.width}x${box.height} in a ${width}x${height} window`);
      const overflow = await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight ||
                                           document.documentElement.scrollWidth > window.innerWidth);
      assert.equal(overflow, false, `nothing spills out of a ${width}x${height} window`);
    }
    await page.setViewport({ width: 1280, height: 820 });
    shot = await picture(page, shot.serial);
    assert.equal(shot.scale, '1/1');

    // The about text, one click away.
    await page.click('#about-button');
    await page.waitForFunction(() => document.getElementById('about-dialog').open);
    const aboutText = await page.$eval('#about-text', (e) => e.textContent);
    assert.equal(aboutText.trim(), run(['about']).trim());
    await page.click('#about-close');

    // Requests without the token are refused, also from the page itself.
    assert.equal(await page.evaluate(async () => (await fetch('/api/state')).status), 403);

    // Save, and the command line the page shows.
    await page.click('#save-name', { clickCount: 3 });
    await page.keyboard.type('studio-test.png');
    await page.waitForFunction(() => document.getElementById('command').textContent.endsWith('saves/studio-test.png'));
    await page.click('#save');
    await page.waitForFunction(() => document.getElementById('save-status').dataset.saved, { timeout: 30000 });
    const command = await page.$eval('#command', (e) => e.textContent);
    assert.match(command, /^vergiscope render --left demo\/left\.png --right demo\/right\.png --mode red-blue-lr --offset -12 -o saves\/studio-test\.png$/);
    await page.screenshot({ path: path.join(out, 'studio.png') });
    assert.deepEqual(errors, [], 'no errors on the page');

    // vergiscope render given that command line writes the same bytes.
    const saved = path.join(out, 'saves', 'studio-test.png');
    const kept = path.join(out, 'saved-by-studio.png');
    fs.renameSync(saved, kept);
    execFileSync('sh', ['-c', command], { cwd: out, stdio: 'inherit',
                                          env: { ...process.env, PATH: `${path.dirname(tool)}:${process.env.PATH}` } });
    assert.ok(fs.readFileSync(saved).equals(fs.readFileSync(kept)), 'the saved file is byte for byte the render\'s');

    const origin = new URL(address).origin;
    const port = Number(new URL(address).port);
    const token = new URL(address).searchParams.get('t');
    const offsetNow = async () => {
      const state = await (await fetch(`${origin}/api/state?t=${token}`)).json();
      return state.controls.find((c) => c.name === 'Convergence Offset').value;
    };

    // A page of another site that knows the token cannot change a control:
    // its form's POST carries its Origin, and the studio refuses it.
    otherSite = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(`<!DOCTYPE html><form method="post" action="${origin}/api/control?t=${token}">` +
                   '<input name="index" value="3"><input name="value" value="40"></form>' +
                   '<script>document.forms[0].submit()</script>');
    });
    otherSite.listen(0, '127.0.0.1');
    await once(otherSite, 'listening');
    const otherOrigin = `http://127.0.0.1:${otherSite.address().port}`;
    const other = await browser.newPage();
    const submitted = other.waitForNavigation({ timeout: 20000, waitUntil: 'load' });
    await other.goto(otherOrigin);
    assert.equal((await submitted).status(), 403, 'the other site\'s POST is refused');
    assert.equal(await offsetNow(), -12, 'the other site\'s POST changed nothing');
    assert.ok(studioErrors.includes(`refused: the request comes from another site (Origin "${otherOrigin}")`),
              'the studio says why it refused');
    await other.close();
    otherSite.close();
    otherSite = null;

    // A path with a terminal's escapes is logged escaped.
    const raw = net.connect(port, '127.0.0.1');
    raw.end(`GET /x%1b%5d0;title%07 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);
    raw.resume();
    await once(raw, 'close');
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.ok(studioErrors.includes('GET /x\\x1B]0;title\\x07: refused'), `the path is logged escaped: ${studioErrors}`);
    assert.ok(!/[\x00-\x09\x0b-\x1f\x7f]/.test(studioErrors), 'no control character reaches the studio\'s stderr');

    // Fifty clients that send their request a byte every 2 s do not stall
    // the page, and the studio hangs up on them: the test stops them itself
    // after 20 s.
    const slowText = `GET /?t=${token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${'y'.repeat(64)}\r\n\r\n`;
    let hungUp = 0;
    for (let i = 0; i < 50; ++i) {
      const c = net.connect(port, '127.0.0.1');
      c.on('error', () => {});
      c.on('close', () => { ++hungUp; });
      let at = 0;
      const timer = setInterval(() => { if (!c.destroyed && at < slowText.length) c.write(slowText[at++]); }, 2000);
      c.on('close', () => clearInterval(timer));
      slowClients.push(c);
      c.write(slowText[at++]);
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await page.goto(address, { timeout: 10000 });
    await page.waitForSelector('.control[data-type=popup]', { timeout: 10000 });
    shot = await picture(page, 0);
    assert.equal(shot.size, '320x240', 'the page is served beside the slow clients');
    assert.equal(await offsetNow(), -12);
    const until = Date.now() + 20000;
    while (hungUp < slowClients.length && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(hungUp, slowClients.length, 'the studio hung up on every slow client');
    slowClients.length = 0;

    // --- Align, "Suggest convergence" and the figures in words ---------------------------
    const offsetShown = async () => (await pageControls(page)).find((c) => c.name === 'Convergence Offset').value;
    assert.equal(await page.$eval('#alignment', (e) => e.dataset.status), 'not-measured', 'measured only when asked');
    await page.click('#align');
    await page.waitForFunction(() => document.getElementById('alignment').dataset.status === 'measured' &&
                               document.getElementById('align').checked, { timeout: 30000 });
    const words = await page.$eval('#align-words', (e) => e.textContent);
    assert.match(words, /^The right view is (level with the left|[\d.]+ px (lower|higher)) and (not turned|turned [\d.]+° (clockwise|anticlockwise)); scale \d\.\d\d\. Nearest subject: [\d.]+ px to the left in the right view; farthest: .+ \(a depth range of [\d.]+ px, [\d.]+ % of the width; \d+ matched features\)\. Suggested offset: -?\d+, which puts the nearest subject at the screen plane\./,
                 `the figures in words: ${words}`);
    await page.waitForFunction(() => / --align --mode red-blue-lr /.test(document.getElementById('command').textContent));
    await page.click('#suggest');
    const suggested = Number(words.match(/Suggested offset: (-?\d+),/)[1]);
    await page.waitForFunction((v) => {
      const n = document.querySelector('.control[data-name="Convergence Offset"] input[type=number]');
      return Number(n.value) === v;
    }, { timeout: 20000 }, suggested);
    await page.waitForNetworkIdle({ idleTime: 300, timeout: 20000 });
    assert.equal(await offsetNow(), suggested, '"Suggest convergence" set the offset on the host');
    assert.notEqual(suggested, -12, 'the suggestion is not the offset that was there');

    // --- The arrow keys nudge the offset, outside the controls' own inputs ------------------
    await page.click('#effect');
    for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowRight');
    await page.keyboard.down('Shift');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.up('Shift');
    await page.waitForNetworkIdle({ idleTime: 300, timeout: 20000 });
    assert.equal(await offsetNow(), suggested - 7, '→ three times, then Shift+←');
    assert.equal(await offsetShown(), suggested - 7);
    await page.focus('#save-name');
    await page.keyboard.press('ArrowLeft');  // moves the caret, not the offset
    await page.waitForNetworkIdle({ idleTime: 300, timeout: 20000 });
    assert.equal(await offsetNow(), suggested - 7, 'an arrow key in a text field leaves the offset');

    // --- Flicker: the two eyes in turn ------------------------------------------------------
    await page.click('#flicker');
    const leftEye = await eyeShown(page, 'left');
    const rightEye = await eyeShown(page, 'right');
    assert.equal(await eyeShown(page, 'left').then((e) => e.hash), leftEye.hash, 'back to the same left eye');
    assert.notEqual(leftEye.hash, rightEye.hash, 'the eyes differ');
    assert.equal(leftEye.size, '320x240');
    await page.click('#flicker');
    shot = await picture(page, 0);
    assert.equal(await page.$eval('#picture', (e) => e.dataset.eye), undefined, 'flicker stopped');

    // --- 1:1 with pan, in a window smaller than the picture ---------------------------------
    await page.setViewport({ width: 480, height: 360 });
    shot = await picture(page, shot.serial);
    assert.notEqual(shot.scale, '1/1');
    await page.click('#zoom');
    shot = await picture(page, shot.serial);
    assert.equal(shot.scale, '1/1', 'at 1:1 the picture is rendered at full size');
    await page.waitForFunction(() => document.getElementById('picture').style.width === '320px');
    const box = await rectOf(page, '#picture-box');
    let at = await rectOf(page, '#picture');
    assert.equal(at.width, 320, 'one pixel of the picture is one of the screen');
    assert.ok(at.width > box.width, `the picture (${at.width} px) is wider than its box (${box.width} px)`);
    const roomLeft = box.left + 1 - at.left;  // how far it may move right before its edge shows
    assert.ok(roomLeft > 20, 'it starts centred');
    await page.mouse.move(box.left + box.width / 2, box.top + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.left + box.width / 2 + 15, box.top + box.height / 2, { steps: 3 });
    await page.mouse.up();
    let moved = await rectOf(page, '#picture');
    assert.equal(moved.left - at.left, 15, 'dragged 15 px right');
    await page.mouse.move(box.left + box.width / 2, box.top + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.left + box.width / 2 + 400, box.top + box.height / 2, { steps: 3 });
    await page.mouse.up();
    moved = await rectOf(page, '#picture');
    assert.equal(moved.left, box.left + 1, 'a pan stops at the picture\'s edge');
    await page.click('#zoom');
    await page.setViewport({ width: 1280, height: 820 });
    shot = await picture(page, shot.serial);

    // --- Save with its progress bar ---------------------------------------------------------
    await page.click('#save-name', { clickCount: 3 });
    await page.keyboard.type('aligned.png');
    await page.waitForFunction(() => document.getElementById('command').textContent.endsWith(' --align --mode red-blue-lr --offset ' +
                                 document.querySelector('.control[data-name="Convergence Offset"] input[type=number]').value + ' -o saves/aligned.png'));
    await page.click('#save');
    await page.waitForFunction(() => !document.getElementById('progress-row').hidden &&
                               Number(document.getElementById('progress-row').dataset.seen || 0) > 0, { timeout: 20000 });
    const during = await page.$eval('#progress', (e) => e.value);
    assert.ok(during > 0 && during <= 1, `the bar shows part of the rows (${during})`);
    assert.match(await page.$eval('#progress-text', (e) => e.textContent), /^Saving aligned\.png: row \d+ of 240$/);
    await page.waitForFunction(() => document.getElementById('save-status').textContent === 'Saved saves/aligned.png',
                               { timeout: 30000 });
    assert.equal(await page.$eval('#progress-row', (e) => e.hidden), true, 'the bar goes when the file is written');
    await page.screenshot({ path: path.join(out, 'studio-align.png') });
    assert.deepEqual(errors, [], 'no errors on the page');

    await browser.close();
    browser = null;
    // Ctrl-C ends the studio.
    process.kill(studio.pid, 'SIGINT');
    const [code] = await once(studio, 'exit');
    assert.equal(code, 0, 'the studio ends with 0 on Ctrl-C');

    // --- The studio killed during a Save: the page says so within a few seconds ------------
    browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
                                       defaultViewport: { width: 1280, height: 820 } });
    browserPid = browser.process().pid;
    const again = await startStudio(40);  // a Save of 240 rows takes about ten seconds
    // A page that asks nothing of its own learns of it by its heartbeat.
    const idle = await browser.newPage();
    await idle.goto(again);
    await picture(idle, 0);
    await idle.waitForNetworkIdle({ idleTime: 300, timeout: 20000 });
    const lost = await browser.newPage();
    await lost.goto(again);
    await lost.waitForSelector('.control[data-type=popup]');
    await picture(lost, 0);
    await chooseMode(lost, 'Red Blue LR');  // a mode whose render reports its rows
    await lost.click('#save-name', { clickCount: 3 });
    await lost.keyboard.type('cut-short.png');
    await lost.waitForFunction(() => document.getElementById('command').textContent.endsWith('saves/cut-short.png'));
    await lost.click('#save');
    await lost.waitForFunction(() => Number(document.getElementById('progress-row').dataset.seen || 0) > 0,
                               { timeout: 20000 });
    assert.equal(await lost.$eval('#save-status', (e) => e.textContent), 'Saving…');
    const killedAt = Date.now();
    process.kill(studio.pid, 'SIGKILL');
    await once(studio, 'exit');
    // Polled by time: a page behind another one gets no animation frames.
    await lost.waitForFunction(() => !document.getElementById('gone').hidden, { timeout: 5000, polling: 50 });
    const noticed = Date.now() - killedAt;
    await idle.waitForFunction(() => !document.getElementById('gone').hidden, { timeout: 5000, polling: 50 });
    const idleNoticed = Date.now() - killedAt;
    assert.match(await idle.$eval('#gone', (e) => e.textContent), /^The studio has stopped/);
    const lostText = await lost.evaluate(() => ({
      gone: document.getElementById('gone').textContent, save: document.getElementById('save-status').textContent,
      bar: document.getElementById('progress-row').hidden, saveButton: document.getElementById('save').disabled }));
    assert.match(lostText.gone, /^The studio has stopped.*Start it again with the same vergiscope studio command/);
    assert.match(lostText.save, /^Not saved: the studio stopped during the save/, `the save ends in words: ${lostText.save}`);
    assert.equal(lostText.bar, true, 'the progress bar goes');
    assert.equal(lostText.saveButton, true, 'Save cannot be pressed');
    await lost.bringToFront();
    await lost.screenshot({ path: path.join(out, 'studio-stopped.png') });
    assert.equal(await lost.$$eval('#status', (e) => e[0].textContent.endsWith('…')), false, 'no pending picture');
    console.log(`studio browser test: the saving page said the studio had stopped ${noticed} ms after it was ` +
                `killed, the idle page ${idleNoticed} ms after`);
    console.log('studio browser test: page, controls, supervision, offset, scale, about, save, another site\'s POST, ' +
                `escaped log, slow clients, align, suggest, arrow keys, flicker, 1:1 pan, save progress, small windows, ` +
                `studio killed checked; screenshots in ${out}: studio.png, studio-align.png, studio-800x600.png, ` +
                'studio-640x480.png, studio-stopped.png');
  } finally {
    await stopAll();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
