// The whole demo as a page, in the system's headless chromium, opened from disk (a file URL) and
// from a static host (HTTP on 127.0.0.1), the same checks both ways: one file and its size; no
// request but the page itself; the start-up question with its texts; No gives the 640 x 480
// canvas with the gradient and the letterbox bars; Yes full screen, or the fallback question
// where full screen is refused or missing; the audible order and row move on with the audio
// clock through the audio worklet (or the script processor where there are no worklets), and
// stop while the tab is hidden; Escape and a left click in the picture end the run, keeping the
// last frame and offering a new start; the WAV link saves brusk-wav's file, byte for byte, and
// says its size first; phone screens in portrait and landscape with touch, and the smallest
// screen, fit the questions and the picture; the canvas draws at the device's pixels, in a
// window and in full screen; a browser without WebGL or without Web Audio is told so in a
// sentence instead of being asked.
//
//   node tests/web/page_test.js BRUSK_WAV [WEB_DIR]
// With BRUSK_WEB_SHOTS=DIR it also saves the page, the phone's question and picture, and the
// page without WebGL.
'use strict';
const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const c = require('./common');

const failures = [];
let origin = '';
function check(ok, what) {
  const line = `${origin}: ${what}`;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${line}`);
  if (!ok) failures.push(line);
}

const shots = process.env.BRUSK_WEB_SHOTS ? path.resolve(process.env.BRUSK_WEB_SHOTS) : null;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Every request a page makes that leaves it: anything but its own data: and blob: URLs.
function watchRequests(page) {
  const seen = [];
  page.on('request', (r) => {
    if (!/^(data|blob):/.test(r.url())) seen.push(r.url());
  });
  return seen;
}

async function open(browser, url, {viewport, before} = {}) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  if (before) await page.evaluateOnNewDocument(before);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const requests = watchRequests(page);
  await page.goto(url);
  return {page, errors, requests};
}

async function openAsked(browser, url, options) {
  const opened = await open(browser, url, options);
  await opened.page.waitForSelector('#question:not([hidden])', {timeout: 30000});
  return opened;
}

// Answers No and waits until the demo has drawn for a while.
async function startWindowed(page, tap = false) {
  if (tap) await page.tap('#no');
  else await page.click('#no');
  await page.waitForFunction(() => document.body.dataset.state !== 'question', {timeout: 30000});
  await page.waitForFunction(() => window.bruskModule && window.bruskModule._brusk_position() >= 0, {timeout: 30000});
}

// The canvas as the page shows it, RGB.
async function canvasPixels(page) {
  const canvas = await page.$('#canvas');
  const file = path.join(os.tmpdir(), `brusk-page-${process.pid}.png`);
  await canvas.screenshot({path: file});
  const png = c.readPng(file);
  fs.rmSync(file, {force: true});
  return png;
}

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

const text = (p) => `order ${p >> 8} row ${p & 255}`;

// Where an element lies against the viewport, and whether its content fits its box.
function layout(page, selector) {
  return page.evaluate((s) => {
    const e = document.querySelector(s), r = e.getBoundingClientRect();
    return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
            fits: e.scrollWidth <= e.clientWidth + 1 && e.scrollHeight <= e.clientHeight + 1,
            vw: window.innerWidth, vh: window.innerHeight};
  }, selector);
}
const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= b.vw + 0.5 && b.bottom <= b.vh + 0.5 && b.width > 0;
const box = (b) => `${b.width.toFixed(0)}x${b.height.toFixed(0)} at ${b.left.toFixed(0)},${b.top.toFixed(0)}`;

async function questionFits(page) {
  const all = [await layout(page, '#question'), await layout(page, '#question-text'),
               await layout(page, '#yes'), await layout(page, '#no')];
  return {ok: all.every(inside) && all[0].fits && all[1].fits, what: box(all[0])};
}

// The desktop's way through the page at the desktop's size: question, picture, sound, tab,
// Escape, full screen and its fallback, the click, the WAV link.
async function desktop(browser, url, brusk_wav, work) {
  // The question, then No: the canvas in the page.
  let {page, errors, requests} = await openAsked(browser, url);
  const question = await page.evaluate(() => ({
    caption: document.getElementById('question-caption').textContent,
    text: document.getElementById('question-text').textContent,
    yes: document.getElementById('yes').textContent,
    no: document.getElementById('no').textContent,
  }));
  check(question.caption === '-*- Gfx Mode Selection -*-' && question.text === 'Start in fullscreen ? (RECOMMANDED)' &&
        question.yes === 'Yes' && question.no === 'No', `the question: "${question.caption}" / "${question.text}" / ${question.yes} ${question.no}`);
  const print = await page.evaluate(() => ({
    title: document.title, icon: (document.querySelector('link[rel=icon]') || {}).href || '',
    version: document.getElementById('version').textContent, below: document.getElementById('below').textContent,
  }));
  check(print.title === '*** Brusk ***' && print.icon.startsWith('data:image/svg+xml,') && /^\d+\.\d+\.\d+$/.test(print.version) &&
        /Escape/.test(print.below), `the small print: title, inline icon, version ${print.version}, how to end it`);
  await startWindowed(page);
  const size = await page.evaluate(() => {
    const canvas = document.getElementById('canvas'), box = canvas.getBoundingClientRect();
    return {width: canvas.width, height: canvas.height, shown: `${box.width}x${box.height}`,
            visible: getComputedStyle(canvas).visibility, full: !!document.fullscreenElement};
  });
  check(size.width === 640 && size.height === 480 && size.shown === '640x480' && size.visible === 'visible' && !size.full,
        `No gives a 640 x 480 canvas in the page (${size.width} x ${size.height}, shown ${size.shown}, ${size.visible})`);
  await pause(1500);
  const shot = await canvasPixels(page);
  const at = (x, y, k) => shot.rgb[(y * shot.width + x) * 3 + k];
  let barsBlack = true;
  for (const y of [0, 40, 95, 384, 440, 479])
    for (let x = 0; x < 640; x++) if (at(x, y, 0) || at(x, y, 1) || at(x, y, 2)) barsBlack = false;
  check(barsBlack, 'the letterbox bars are black');
  // The gradient runs from (192, 207, 203) at the top to (108, 128, 114) at the bottom; most of
  // a row is background.
  let gradient = true;
  const seen = [];
  for (const y of [100, 160, 330, 380]) {  // clear of the grain band in the middle
    const t = (y + 0.5) / 480;
    const want = [192 + (108 - 192) * t, 207 + (128 - 207) * t, 203 + (114 - 203) * t];
    const got = [0, 1, 2].map((k) => median(Array.from({length: 640}, (_, x) => at(x, y, k))));
    seen.push(`row ${y}: ${got.join(',')}`);
    if (got.some((v, k) => Math.abs(v - want[k]) > 6)) gradient = false;
  }
  check(gradient, `the gradient shows between the bars (${seen.join('; ')})`);
  if (shots) await page.screenshot({path: path.join(shots, 'web-page.png'), clip: {x: 40, y: 0, width: 720, height: 700}});

  // The position heard moves on with the audio clock, played by the audio worklet.
  const first = await page.evaluate(() => window.bruskModule._brusk_position());
  await pause(4000);
  const later = await page.evaluate(() => ({position: window.bruskModule._brusk_position(), path: window.bruskModule.audioPath}));
  check(later.path === 'worklet' && later.position > first,
        `the audible position advances through the ${later.path} (${text(first)}, 4 s later ${text(later.position)})`);

  // A hidden tab pauses the sound and with it the audio clock the show follows; back in
  // front, both go on from there.
  const status = () => page.evaluate(() => ({
    visibility: document.visibilityState, audio: window.bruskModule.audioContext.state,
    clock: window.bruskModule.audioContext.currentTime, position: window.bruskModule._brusk_position(),
  }));
  const other = await browser.newPage();
  await other.bringToFront();
  await pause(500);
  const hidden = await status();
  await pause(2000);
  const stillHidden = await status();
  await page.bringToFront();
  await pause(2500);
  const back = await status();
  await other.close();
  check(hidden.visibility === 'hidden' && stillHidden.audio === 'suspended' && stillHidden.clock === hidden.clock &&
        stillHidden.position === hidden.position && back.audio === 'running' && back.clock > stillHidden.clock &&
        back.position > stillHidden.position,
        `a hidden tab pauses the sound and the show (audio ${stillHidden.audio}, clock held at ` +
        `${stillHidden.clock.toFixed(2)} s, ${text(stillHidden.position)}); back in front both go on (${back.audio}, ` +
        `-> ${text(back.position)})`);

  // Escape ends the run: the sound stops, the frame stays, a new start is offered.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 10000}).catch(() => {});
  const afterEscape = await page.evaluate(() => ({
    state: document.body.dataset.state, again: !document.getElementById('ended').hidden,
    audio: window.bruskModule.audioContext ? window.bruskModule.audioContext.state : 'closed',
  }));
  const kept = await canvasPixels(page);
  let lit = 0;
  for (let i = 0; i < kept.rgb.length; i += 3) if (kept.rgb[i] > 60) lit++;
  check(afterEscape.state === 'ended' && afterEscape.again && afterEscape.audio === 'closed' && lit > 640 * 100,
        `Escape ends the run (${afterEscape.state}, sound ${afterEscape.audio}, last frame kept: ${lit} lit pixels)`);
  check(errors.length === 0, `no page errors (${errors.join('; ') || 'none'})`);
  check(requests.length === 1 && requests[0] === url,
        `a whole run asks for nothing but the page (${requests.length} request(s): ${requests.join(', ')})`);
  await page.close();

  // Yes: full screen from that click, the picture filling the screen's height without the
  // cursor; Escape ends the run and leaves full screen.
  ({page, errors} = await openAsked(browser, url));
  await page.setViewport({width: 1000, height: 600});
  await page.click('#yes');
  await page.waitForFunction(() => window.bruskModule && window.bruskModule._brusk_position() >= 0, {timeout: 30000});
  const full = await page.evaluate(() => {
    const canvas = document.getElementById('canvas'), box = canvas.getBoundingClientRect();
    return {full: !!document.fullscreenElement, box: `${box.width}x${box.height}`, fit: getComputedStyle(canvas).objectFit,
            cursor: getComputedStyle(canvas).cursor};
  });
  check(full.full && full.box === '1000x600' && full.fit === 'contain' && full.cursor === 'none',
        `Yes goes full screen: the canvas fills the screen (${full.box}) showing the 4:3 picture at full height, no cursor`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 10000}).catch(() => {});
  const left = await page.evaluate(() => ({state: document.body.dataset.state, full: !!document.fullscreenElement}));
  check(left.state === 'ended' && !left.full, `Escape in full screen ends the run and leaves full screen (${left.state})`);
  await page.close();

  // Where the browser keeps Escape to leave full screen itself, leaving it ends the run too.
  ({page, errors} = await openAsked(browser, url));
  await page.click('#yes');
  await page.waitForFunction(() => window.bruskModule && window.bruskModule._brusk_position() >= 0, {timeout: 30000});
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 10000}).catch(() => {});
  check(await page.evaluate(() => document.body.dataset.state === 'ended'),
        'leaving full screen by the browser\'s own Escape ends the run');
  await page.close();

  // A browser that refuses full screen, or has none for elements: the fallback question, the
  // same way. Yes runs in the page; No closes with the window's message.
  const refusals = [
    {how: 'refused', before: () => { Element.prototype.requestFullscreen = () => Promise.reject(new Error('refused')); }},
    {how: 'missing', before: () => { delete Element.prototype.requestFullscreen; }},
  ];
  for (const refusal of refusals) {
    for (const windowed of [true, false]) {
      const refusing = (await openAsked(browser, url, {before: refusal.before})).page;
      await refusing.click('#yes');
      await refusing.waitForFunction(() => document.getElementById('question-caption').textContent === 'Orlu GL' &&
                                           !document.getElementById('question').hidden, {timeout: 10000}).catch(() => {});
      const asked = await refusing.evaluate(() => document.getElementById('question-text').textContent);
      await refusing.click(windowed ? '#yes' : '#no');
      await refusing.waitForFunction(() => document.body.dataset.state !== 'question', {timeout: 30000}).catch(() => {});
      const after = await refusing.evaluate(() => ({
        state: document.body.dataset.state, full: !!document.fullscreenElement,
        message: document.getElementById('message').hidden ? '' :
          document.getElementById('message-caption').textContent + ': ' + document.getElementById('message-text').textContent,
      }));
      const wantText = 'The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use Windowed Mode Instead?';
      check(asked === wantText && (windowed ? after.state === 'running' && !after.full && !after.message
                                            : after.state === 'ended' && after.message === 'ERROR: Program Will Now Close.'),
            `full screen ${refusal.how}: the fallback question, then ${windowed ? 'Yes runs in the page' : 'No closes'} ` +
            `(${after.state}${after.message ? ', "' + after.message + '"' : ''})`);
      await refusing.close();
    }
  }

  // A left click in the picture ends it too.
  ({page, errors} = await openAsked(browser, url));
  await startWindowed(page);
  await page.click('#canvas');
  await page.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 10000}).catch(() => {});
  check(await page.evaluate(() => document.body.dataset.state === 'ended'), 'a left click in the picture ends the run');

  // The WAV link says how big the file is before it starts, and saves what brusk-wav writes.
  const said = await page.evaluate(() => document.getElementById('wav-size').textContent);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: work});
  await page.click('#song-wav');
  const saved = path.join(work, 'brusk.wav');
  const deadline = Date.now() + 90000;
  while (!fs.existsSync(saved) && Date.now() < deadline) await pause(200);
  await pause(500);
  const reference = path.join(work, 'reference.wav');
  if (!fs.existsSync(reference)) execFileSync(brusk_wav, [reference], {stdio: 'ignore'});
  const a = fs.existsSync(saved) ? fs.readFileSync(saved) : Buffer.alloc(0), b = fs.readFileSync(reference);
  check(a.length > 44 && a.equals(b), `the WAV link's file equals brusk-wav's (${a.length} and ${b.length} bytes)`);
  check(said === `${Math.round(b.length / 1e6)} MB`, `the WAV link says its size first ("${said}" for ${b.length} bytes)`);
  fs.rmSync(saved, {force: true});
  await page.close();
}

// A browser without audio worklets: the script processor plays, and the position heard still
// follows the audio clock.
async function withoutWorklets(browser, url) {
  const {page, errors} = await openAsked(browser, url, {before: () => { delete window.AudioWorkletNode; }});
  await startWindowed(page);
  const first = await page.evaluate(() => window.bruskModule._brusk_position());
  await pause(3000);
  const later = await page.evaluate(() => ({position: window.bruskModule._brusk_position(), path: window.bruskModule.audioPath}));
  check(later.path === 'script-processor' && later.position > first && errors.length === 0,
        `without audio worklets the ${later.path} plays (${text(first)}, 3 s later ${text(later.position)})`);
  await page.close();
}

// Phones and the smallest screen, with touch: the question fits, No by a tap gives the whole
// picture in 4:3 at the largest size that fits, a tap on the picture ends the run; without
// full screen for elements, the fallback question fits too.
const SCREENS = [
  {name: 'phone portrait', width: 393, height: 851},
  {name: 'phone landscape', width: 851, height: 393},
  {name: 'small portrait', width: 320, height: 480},
];

async function screens(browser, url) {
  for (const s of SCREENS) {
    const viewport = {width: s.width, height: s.height, hasTouch: true, isMobile: true};
    const noFullScreen = () => { delete Element.prototype.requestFullscreen; };
    let {page, errors} = await openAsked(browser, url, {viewport, before: noFullScreen});
    const asked = await questionFits(page);
    check(asked.ok, `${s.name} ${s.width} x ${s.height}: the question and its buttons fit (${asked.what})`);
    if (shots && s.name === 'phone portrait') await page.screenshot({path: path.join(shots, 'web-phone-question.png')});
    await page.tap('#yes');
    await page.waitForFunction(() => document.getElementById('question-caption').textContent === 'Orlu GL',
                               {timeout: 10000}).catch(() => {});
    const fallback = await questionFits(page);
    const caption = await page.evaluate(() => document.getElementById('question-caption').textContent);
    check(caption === 'Orlu GL' && fallback.ok, `${s.name}: without full screen the fallback question, and it fits (${fallback.what})`);
    await page.close();

    ({page, errors} = await openAsked(browser, url, {viewport}));
    await startWindowed(page, true);
    const picture = await layout(page, '#canvas');
    const largest = Math.min(640, s.width, s.height * 4 / 3);
    check(inside(picture) && Math.abs(picture.width * 3 - picture.height * 4) <= 4 && Math.abs(picture.width - largest) <= 1,
          `${s.name}: the picture is whole and 4:3 at the largest size that fits (${box(picture)}, ${largest.toFixed(0)} wide)`);
    if (shots && s.name === 'phone portrait') {
      await pause(1500);
      await page.screenshot({path: path.join(shots, 'web-phone-picture.png')});
    }
    await page.tap('#canvas');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 10000}).catch(() => {});
    check(await page.evaluate(() => document.body.dataset.state === 'ended') && errors.length === 0,
          `${s.name}: a tap on the picture ends the run (${errors.join('; ') || 'no page errors'})`);
    await page.close();
  }
}

// The canvas draws at the device's pixels: its backing store is its CSS box times
// devicePixelRatio (at most a 3840 x 2160 screen's pixels), in a window and in full screen, and
// follows the window and the phone's turns. In the screenshot (device pixels) the show fills the
// centred 4:3 area of the canvas: black around it, the letterbox bars black, the gradient
// between them out to both sides, and the bars' edge sharp (no upscaled picture's blend).
const DEVICES = [
  {name: 'desktop, DPR 2', full: false, steps: [{width: 800, height: 700, dpr: 2, store: [1280, 960]},
                                                {width: 500, height: 700, dpr: 2, store: [1000, 750]}]},
  {name: 'desktop, DPR 3', full: false, steps: [{width: 800, height: 700, dpr: 3, store: [1920, 1440]}]},
  {name: 'desktop full screen, DPR 1', full: true, steps: [{width: 1000, height: 600, dpr: 1, store: [1000, 600]}]},
  {name: 'desktop full screen, DPR 2', full: true, steps: [{width: 1000, height: 600, dpr: 2, store: [2000, 1200]}]},
  {name: 'desktop full screen, DPR 3', full: true, steps: [{width: 1000, height: 600, dpr: 3, store: [3000, 1800]}]},
  // A 5K screen: 5120 x 2880 device pixels, 1.78 times the cap, so three quarters of each side.
  {name: 'full screen past the cap, 5K', full: true, steps: [{width: 2560, height: 1440, dpr: 2, store: [3840, 2160]}]},
  {name: 'phone, DPR 3, turned', full: false, mobile: true,
   steps: [{width: 393, height: 851, dpr: 3, store: [1179, 884]}, {width: 851, height: 393, dpr: 3, store: [1572, 1179]}]},
  {name: 'phone full screen, DPR 3', full: true, mobile: true, steps: [{width: 851, height: 393, dpr: 3, store: [2553, 1179]}]},
];

// The largest centred 4:3 area of a w x h picture.
function centred43(w, h) {
  const bw = Math.min(w, Math.round(h * 4 / 3)), bh = Math.min(h, Math.round(w * 3 / 4));
  return {x: Math.floor((w - bw) / 2), y: Math.floor((h - bh) / 2), width: bw, height: bh};
}

// What the screenshot shows of the canvas: problems found, as sentences (none when right).
// `exact`: the store has the canvas's device pixels, so the bar's edge must be sharp.
function pictureProblems(shot, canvas, exact) {
  const problems = [];
  const at = (x, y, k) => shot.rgb[(Math.round(y) * shot.width + Math.round(x)) * 3 + k];
  const rowMedian = (y, x0, x1, k) => median(Array.from({length: Math.max(1, Math.round(x1 - x0))}, (_, i) => at(x0 + i, y, k)));
  const b = centred43(canvas.width, canvas.height);
  const X = canvas.x + b.x, Y = canvas.y + b.y;
  // Black beside (or above and below) the picture.
  let outside = 0, dark = 0;
  for (let y = canvas.y; y < canvas.y + canvas.height; y += 7) {
    for (let x = canvas.x; x < canvas.x + canvas.width; x += 7) {
      if (x >= X - 2 && x < X + b.width + 2 && y >= Y - 2 && y < Y + b.height + 2) continue;
      outside++;
      if (at(x, y, 0) + at(x, y, 1) + at(x, y, 2) <= 6) dark++;
    }
  }
  if (dark !== outside) problems.push(`${outside - dark} of ${outside} points around the picture are not black`);
  // The letterbox bars: 0.2 of the picture's height at the top and at the bottom.
  for (const t of [0.02, 0.18, 0.82, 0.98]) {
    const y = Y + t * b.height;
    if ([0, 1, 2].some((k) => rowMedian(y, X + 2, X + b.width - 2, k) > 4)) problems.push(`the bar at ${t} of the height is not black`);
  }
  // The gradient between them, clear of the grain band, at the left and the right tenth of the
  // picture: on most rows, in some of the row's pixels, as the sprites darken whole stretches of
  // a row at times (a picture elsewhere shows other colours on these rows).
  const ROWS = [0.22, 0.26, 0.3, 0.34, 0.66, 0.7, 0.74, 0.78];
  for (const [side, x0, x1] of [['left', X + 1, X + b.width * 0.1], ['right', X + b.width * 0.9, X + b.width - 1]]) {
    const off = [];
    for (const t of ROWS) {
      const want = [192 + (108 - 192) * t, 207 + (128 - 207) * t, 203 + (114 - 203) * t];
      const y = Y + t * b.height, n = Math.max(1, Math.round(x1 - x0));
      let near = 0;
      for (let i = 0; i < n; i++) if ([0, 1, 2].every((k) => Math.abs(at(x0 + i, y, k) - want[k]) <= 10)) near++;
      if (near < 0.1 * n) off.push(`${t}: ${[0, 1, 2].map((k) => rowMedian(y, x0, x1, k)).join(',')} (${near} of ${n} as the gradient)`);
    }
    if (off.length > ROWS.length / 2) problems.push(`the ${side} tenth shows no gradient (${off.join('; ')})`);
  }
  // The top bar's edge, where it falls between two device pixels: the last bar row black, the
  // next one the gradient's full colour (a picture drawn smaller and scaled up blends them).
  const edge = 0.2 * b.height;
  if (exact && Number.isInteger(edge)) {
    const last = rowMedian(Y + edge - 1, X + 2, X + b.width - 2, 1), next = rowMedian(Y + edge, X + 2, X + b.width - 2, 1);
    if (last > 6 || next < 175) problems.push(`the bar's edge is soft (green ${last} then ${next})`);
  }
  return problems;
}

async function sharp(browser, url) {
  for (const d of DEVICES) {
    const first = d.steps[0];
    const viewport = (s) => ({width: s.width, height: s.height, deviceScaleFactor: s.dpr, isMobile: !!d.mobile, hasTouch: !!d.mobile});
    const {page, errors} = await openAsked(browser, url, {viewport: viewport(first)});
    if (d.full) {
      await page.click('#yes');
      await page.waitForFunction(() => window.bruskModule && window.bruskModule._brusk_position() >= 0, {timeout: 30000});
    } else {
      await startWindowed(page);
    }
    for (const [i, step] of d.steps.entries()) {
      if (i > 0) await page.setViewport(viewport(step));
      await pause(1500);  // a few frames at this size, the gradient's colours clear of the first frames
      const seen = await page.evaluate(() => {
        const canvas = document.getElementById('canvas'), r = canvas.getBoundingClientRect();
        return {store: [canvas.width, canvas.height], css: [r.left, r.top, r.width, r.height], dpr: devicePixelRatio,
                full: !!document.fullscreenElement, state: document.body.dataset.state};
      });
      const [cl, ct, cw, ch] = seen.css;
      const file = path.join(os.tmpdir(), `brusk-sharp-${process.pid}.png`);
      await page.screenshot({path: file});
      const shot = c.readPng(file);
      fs.rmSync(file, {force: true});
      const canvas = {x: Math.round(cl * seen.dpr), y: Math.round(ct * seen.dpr),
                      width: Math.round(cw * seen.dpr), height: Math.round(ch * seen.dpr)};
      const exact = Math.abs(seen.store[0] - canvas.width) <= 1 && Math.abs(seen.store[1] - canvas.height) <= 1;
      const problems = shot.width === Math.round(step.width * step.dpr) ? pictureProblems(shot, canvas, exact)
                                                                      : [`the screenshot is ${shot.width} wide`];
      const where = `${d.name}, ${step.width} x ${step.height} CSS`;
      check(seen.state === 'running' && seen.full === d.full && seen.store[0] === step.store[0] && seen.store[1] === step.store[1],
            `${where}: the backing store is ${seen.store.join(' x ')} for a ${cw} x ${ch} CSS box at DPR ${seen.dpr}` +
            ` (want ${step.store.join(' x ')})${d.full ? ' in full screen' : ''}`);
      check(problems.length === 0, `${where}: the show fills the centred 4:3 area, sharp (${problems.join('; ') || 'as drawn'})`);
      if (shots && (i > 0 || d.steps.length === 1)) {
        await page.screenshot({path: path.join(shots, `web-${d.name.replace(/[^a-z0-9]+/gi, '-').toLowerCase()}-${i}.png`)});
      }
    }
    check(errors.length === 0, `${d.name}: no page errors (${errors.join('; ') || 'none'})`);
    await page.close();
  }
}

// What the browser lacks is said in a sentence, and nothing is asked.
async function lacking(browser, url, what, before) {
  const {page, errors} = await open(browser, url, {before});
  await page.waitForSelector('#notice:not([hidden])', {timeout: 30000}).catch(() => {});
  const seen = await page.evaluate(() => ({
    notice: document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent,
    asked: !document.getElementById('question').hidden,
  }));
  const advice = what === 'WebGL' ? /another browser, or turning on hardware acceleration/ : /another browser/;
  check(seen.notice.includes(what) && advice.test(seen.notice) && !seen.asked && errors.length === 0,
        `without ${what} the page says so instead of asking ("${seen.notice}")`);
  if (shots && what === 'WebGL') {
    await page.setViewport({width: 800, height: 600});
    await page.screenshot({path: path.join(shots, 'web-no-webgl.png')});
  }
  await page.close();
}

// The offline frame page draws at the size it is given, and refuses one it cannot draw with a
// sentence where the page shows it.
async function frameSizes(browser, url) {
  for (const [size, drawn] of [['800x600', [800, 600]], ['abc', null], ['0x480', null], ['99999x1', null]]) {
    const {page, errors} = await open(browser, `${url}?at=0.05&size=${size}`);
    await page.waitForFunction(() => document.body.dataset.ready, {timeout: 60000}).catch(() => {});
    const seen = await page.evaluate(() => ({
      ready: document.body.dataset.ready, size: window.bruskFrameSize ? window.bruskFrameSize() : null,
      notice: document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent,
    }));
    const ok = drawn ? seen.ready === '1' && seen.size && seen.size.join('x') === drawn.join('x') && !seen.notice
                     : seen.ready === 'failed' && seen.notice.startsWith(`size=${size} is not a frame size`);
    check(ok && errors.length === 0, `the frame page with size=${size}: ` +
          (drawn ? `frames of ${seen.size ? seen.size.join(' x ') : 'none'}` : `"${seen.notice}"`));
    await page.close();
  }
}

async function main() {
  const brusk_wav = process.argv[2];
  const webDir = path.resolve(process.argv[3] || path.join(c.ROOT, 'build/web'));
  if (!brusk_wav || !fs.existsSync(brusk_wav)) throw new Error('usage: page_test.js BRUSK_WAV [WEB_DIR]');
  if (shots) fs.mkdirSync(shots, {recursive: true});
  // One file and nothing else, small enough for any link.
  origin = 'build';
  const files = fs.readdirSync(webDir).sort();
  const raw = fs.statSync(path.join(webDir, c.PAGE)).size;
  const gzipped = zlib.gzipSync(fs.readFileSync(path.join(webDir, c.PAGE)), {level: 9}).length;
  check(files.join(' ') === c.PAGE && gzipped <= 400 * 1024,
        `the page is ${files.join(', ')}: ${(raw / 1024).toFixed(0)} KB, ${(gzipped / 1024).toFixed(0)} KB gzipped (at most 400)`);

  const server = await c.serve(webDir);
  const browser = await c.launch();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'brusk-page-'));
  try {
    for (const [name, url] of [['file', c.fileUrl(webDir)], ['http', server.url()]]) {
      origin = name;
      const started = Date.now();
      const asked = server.requests.length;
      await desktop(browser, url, brusk_wav, work);
      await withoutWorklets(browser, url);
      await screens(browser, url);
      await sharp(browser, url);
      await frameSizes(browser, url);
      await lacking(browser, url, 'Web Audio', () => { delete window.AudioContext; delete window.webkitAudioContext; });
      if (name === 'http') {
        const paths = server.requests.slice(asked);
        check(paths.length > 0 && paths.every((p) => p === '/'),
              `the host was asked for the folder's root and nothing else (${[...new Set(paths)].join(', ')})`);
      }
      console.log(`${name}: ${((Date.now() - started) / 1000).toFixed(0)} s`);
    }
  } finally {
    await browser.close();
    fs.rmSync(work, {recursive: true, force: true});
  }

  // A browser with WebGL turned off.
  const plain = await c.launch(['--disable-webgl']);
  try {
    for (const [name, url] of [['file', c.fileUrl(webDir)], ['http', server.url()]]) {
      origin = name;
      await lacking(plain, url, 'WebGL');
    }
  } finally {
    await plain.close();
    server.close();
  }
  origin = 'page';
  if (failures.length) {
    console.log(`web page: FAIL: ${failures.length} check(s) failed`);
    return 1;
  }
  console.log('web page: PASS: one file and its size, no other request, from disk and over HTTP: question, windowed ' +
              'canvas, full screen and its fallback, audible position through the worklet and the script processor, hidden tab, Escape, left click, ' +
              'WAV link and its size, phone and small screens with touch, the drawing buffer at the device\'s pixels (DPR 1, 2, 3, ' +
              'window and full screen, desktop and phone, past the cap) with the show in the centred 4:3 area, no WebGL, no Web Audio');
  return 0;
}

main().then((code) => process.exit(code), (e) => {
  console.log(`web page: FAIL: ${e.message}`);
  process.exit(1);
});
