// The studio's page: the host's controls as the server reports them, the
// picture rendered after every change (or each eye in turn, flickering; at
// 1:1, panned by dragging), Align and its figures, and Save with its progress.
'use strict';

const token = new URLSearchParams(location.search).get('t') || '';
const $ = (id) => document.getElementById(id);

// One request to the studio; every one carries the token. When the studio
// cannot be reached the page says so (see studioGone) and the request never
// settles, so that nothing waits on an answer that will not come.
let gone = false;

function api(method, path, params = {}, timeoutMs = 0) {
  if (gone) return new Promise(() => {});
  const query = new URLSearchParams({ t: token, ...params });
  const options = { method, cache: 'no-store' };
  if (timeoutMs) options.signal = AbortSignal.timeout(timeoutMs);
  return fetch(`${path}?${query}`, options).catch((e) => {
    if (e.name === 'TimeoutError') throw e;
    studioGone();
    return new Promise(() => {});
  });
}

const StoppedText = 'The studio has stopped, so the page can no longer show or save anything. Start it again with ' +
  'the same vergiscope studio command, then open the address it prints.';

// Ends every pending state with words about what happened.
function studioGone() {
  if (gone) return;
  gone = true;
  document.body.classList.add('gone');
  $('gone').textContent = StoppedText;
  $('gone').hidden = false;
  const status = $('status');
  if (status.textContent.endsWith('…')) status.textContent = 'No picture: the studio stopped before it was drawn.';
  const saving = $('save-status');
  if (saving.textContent.endsWith('…'))
    saving.textContent = 'Not saved: the studio stopped during the save; the file may be missing or incomplete.';
  if ($('align-words').textContent.endsWith('…')) $('align-words').textContent = 'Not measured: the studio stopped.';
  $('progress-row').hidden = true;
  for (const e of document.querySelectorAll('main input, main select, main button, #about-button')) e.disabled = true;
}

// Asks the studio every second whether it is there; no answer for two asks
// in a row (a studio that hangs) counts as gone too.
async function heartbeat() {
  let missed = 0;
  while (!gone) {
    try {
      await api('GET', '/api/progress', {}, 3000);
      missed = 0;
    } catch {
      if (++missed >= 2) studioGone();
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

// A refusal in words: what happened and what to do.
async function failText(response) {
  const why = (await response.text()).trim();
  switch (response.status) {
    case 400: return `The studio did not understand the page's request: ${why}. Reload the page.`;
    case 403: return `The studio refused the request: ${why}.`;
    case 404: return `The studio does not serve that: ${why}. Reload the page.`;
    case 409: return `Not done: ${why}.`;
    case 422: return `The effect did not take that value: ${why}. The control shows the value it kept.`;
    default:
      return `The studio failed (${response.status}): ${why}. Try again; if it fails again, start the studio again.`;
  }
}

function showError(text) { $('error').textContent = text || ''; }

// --- The controls ------------------------------------------------------------------

let built = '';           // the shape of the controls built, to rebuild when it changes
let nameEdited = false;   // the user typed a save name of their own
let lastState = null;     // the host's state as last reported

function decimals(c) { return c.type === 'fixed' ? c.precision : 0; }
function shown(c, v) { return c.type === 'fixed' ? Number(v).toFixed(decimals(c)) : String(v); }

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else if (k === 'class') e.className = v;
    else e[k] = v;
  }
  for (const c of children) e.append(c);
  return e;
}

function buildControl(c) {
  const row = element('div', { class: `control ${c.type}`, dataset: { index: c.index, name: c.name, type: c.type } });
  const name = element('span', { class: 'name' }, c.name);
  switch (c.type) {
    case 'layer': {
      const select = element('select', { dataset: { role: 'layer' } });
      for (const choice of c.choices) select.append(element('option', { value: choice.id }, choice.text));
      select.addEventListener('change', () => chooseLayer(c.index, select.value));
      row.append(name, select);
      break;
    }
    case 'slider':
    case 'fixed': {
      const step = c.type === 'fixed' ? 10 ** -c.precision : 1;
      const range = element('input', { type: 'range', min: c.sliderMin, max: c.sliderMax, step,
                                        dataset: { role: 'slider' } });
      const number = element('input', { type: 'number', min: c.validMin, max: c.validMax, step,
                                         dataset: { role: 'number' } });
      range.addEventListener('input', () => { number.value = shown(c, range.value); setControl(c.index, range.value); });
      number.addEventListener('change', () => setControl(c.index, number.value));
      const hint = element('span', { class: 'range' },
        `slider ${shown(c, c.sliderMin)} to ${shown(c, c.sliderMax)}, valid ${shown(c, c.validMin)} to ` +
        `${shown(c, c.validMax)}, default ${shown(c, c.default)}`);
      row.append(name, element('div', { class: 'row' }, range, number), hint);
      break;
    }
    case 'checkbox': {
      const box = element('input', { type: 'checkbox', dataset: { role: 'checkbox' } });
      box.addEventListener('change', () => setControl(c.index, box.checked ? 1 : 0));
      // The host shows the name (here a space) above, the label beside the box.
      row.append(name, element('label', {}, box, element('span', { class: 'label' }, c.label)));
      break;
    }
    case 'popup': {
      const select = element('select', { dataset: { role: 'popup' } });
      c.items.forEach((item, i) => {
        const option = element('option', { value: i + 1 }, item.separator ? '──────────' : item.text);
        if (item.separator) {
          option.disabled = true;
          option.dataset.separator = '';
        }
        select.append(option);
      });
      select.addEventListener('change', () => setControl(c.index, select.value));
      row.append(name, select);
      break;
    }
    default:
      row.append(name, element('span', { class: 'note' }, `(a control of type ${c.type})`));
  }
  return row;
}

// Shows the host's parameter state: values and enabled state of every control.
function applyState(state) {
  $('effect').textContent = state.effect;
  $('input-layer').textContent =
    `Input layer: ${state.input.name}, ${state.input.width}x${state.input.height}`;
  const shape = JSON.stringify(state.controls.map((c) => [c.index, c.type, c.name, c.items, c.choices]));
  if (shape !== built) {
    $('controls').replaceChildren(...state.controls.map(buildControl));
    built = shape;
  }
  for (const c of state.controls) {
    const row = document.querySelector(`.control[data-index="${c.index}"]`);
    row.classList.toggle('disabled', !c.enabled);
    row.dataset.enabled = c.enabled;
    for (const input of row.querySelectorAll('input, select')) {
      input.disabled = !c.enabled;
      if (document.activeElement === input && input.type === 'number') continue;
      if (input.type === 'checkbox') input.checked = c.value !== 0;
      else if (input.type === 'range' && document.activeElement === input) continue;
      else input.value = c.type === 'fixed' ? shown(c, c.value) : String(c.value);
    }
  }
  const replies = $('replies');
  replies.replaceChildren(...state.replies.slice().reverse().map((r) => {
    const li = element('li', { class: r.show ? 'shown' : '' }, replyText(r));
    li.dataset.command = r.command;
    return li;
  }));
  if (!nameEdited) $('save-name').value = state.saveName;
  if (!nameEdited) $('command').textContent = state.command;
  else updateCommand();
  lastState = state;
  applyAlign(state.align);
}

// A reply of the module in words: what it did, and after what.
const replyDoing = { render: 'drawing the picture', supervision: 'updating the controls',
                     declaration: 'setting up its controls', about: 'telling about itself' };

function replyText(r) {
  const doing = replyDoing[r.command] || `the step "${r.command}"`;
  const after = r.after === r.command ? '' : ` (after ${r.after})`;
  const said = r.message ? ` It says: “${r.message}”` : '';
  if (r.result === 0) return `The module finished ${doing}${after}.${said}`;
  return `The module failed at ${doing}${after}: ${r.resultText}.${said} ` +
    'Change a control to try again; if it keeps failing, start the studio again.';
}

// --- Align ---------------------------------------------------------------------------

const alignProblems = ['too-few-matches', 'out-of-bounds', 'bad-input', 'unavailable', 'no-pair'];

function applyAlign(a) {
  $('align').checked = a.on;
  $('align').disabled = !a.available;
  $('suggest').disabled = !a.available;
  $('alignment').classList.toggle('unavailable', !a.available);
  $('alignment').dataset.status = a.status;
  $('align-words').textContent = a.words;
  $('align-words').classList.toggle('problem', alignProblems.includes(a.status));
}

function measuring(path, params) {
  $('align-words').textContent = 'Measuring the pair…';
  pending.set(path, [path, params]);
  pump();
}

// --- The offset from the keyboard ---------------------------------------------------------

// The offset the keys last asked for, until every change sent is answered:
// presses faster than the host answers add up.
let offsetWanted = null;

function nudgeOffset(step) {
  const c = lastState && lastState.controls.find((k) => k.name === 'Convergence Offset');
  if (!c || !c.enabled) return;
  const now = offsetWanted !== null ? offsetWanted : c.value;
  const value = Math.min(c.validMax, Math.max(c.validMin, now + step));
  offsetWanted = value;
  const row = document.querySelector(`.control[data-index="${c.index}"]`);
  for (const input of row.querySelectorAll('input')) input.value = String(value);
  setControl(c.index, value);
}

window.addEventListener('keydown', (e) => {
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  if (e.target.closest && e.target.closest('input, select, textarea, dialog[open]')) return;
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  e.preventDefault();
  nudgeOffset((e.key === 'ArrowLeft' ? -1 : 1) * (e.shiftKey ? 10 : 1));
});

async function loadState() {
  const response = await api('GET', '/api/state');
  if (!response.ok) return showError(await failText(response));
  applyState(await response.json());
}

// Changes are sent one at a time, in order; a slider dragged faster than the
// host answers sends only its latest value.
const pending = new Map();
let sending = false;

function setControl(index, value) {
  pending.set(`control:${index}`, ['/api/control', { index, value }]);
  pump();
}

function chooseLayer(index, choice) {
  pending.set(`layer:${index}`, ['/api/layer', { index, choice }]);
  pump();
}

async function pump() {
  if (sending) return;
  sending = true;
  try {
    while (pending.size) {
      const [key, [path, params]] = pending.entries().next().value;
      pending.delete(key);
      const response = await api('POST', path, params);
      if (response.ok) {
        showError('');
        applyState(await response.json());
      } else {
        showError(await failText(response));
        await loadState();
      }
    }
  } finally {
    sending = false;
    offsetWanted = null;
  }
  requestFrame(false);
}

// --- The picture -----------------------------------------------------------------------

let frameSerial = 0;
let frameUrl = null;
let eyeUrls = [];
let flickerTimer = 0;
const FlickerMs = 333;  // each eye shown in turn, about three times a second

function zoomed() { return $('zoom').checked; }

function pictureParams(full) {
  const box = $('picture-box');
  const ratio = window.devicePixelRatio || 1;
  return full || zoomed() ? { full: 1 }
                          : { w: Math.max(1, Math.floor(box.clientWidth * ratio)),
                              h: Math.max(1, Math.floor(box.clientHeight * ratio)) };
}

function stopFlicker() {
  clearInterval(flickerTimer);
  flickerTimer = 0;
  for (const url of eyeUrls) URL.revokeObjectURL(url);
  eyeUrls = [];
  delete $('picture').dataset.eye;
}

function showPicture(url, response, serial) {
  const picture = $('picture');
  picture.src = url;
  picture.dataset.scale = response.headers.get('X-Render-Scale');
  picture.dataset.size = response.headers.get('X-Render-Size');
  picture.dataset.serial = serial;
  placePicture();
}

async function requestFrame(full) {
  if ($('flicker').checked) return requestEyes();
  const serial = ++frameSerial;
  const params = pictureParams(full);
  const started = performance.now();
  const fullSize = 'full' in params;
  $('status').textContent = fullSize ? 'Rendering at full size…' : 'Rendering…';
  const watch = fullSize ? watchProgress('Rendering at full size') : null;
  const response = await api('GET', '/api/frame', params);
  if (watch) watch.stop();
  if (serial !== frameSerial) return;  // a newer picture was asked for
  if (response.status === 409) return stale(response);
  if (!response.ok) {
    $('status').textContent = 'No picture.';
    return showError(await failText(response));
  }
  const blob = await response.blob();
  if (serial !== frameSerial) return;
  stopFlicker();
  if (frameUrl) URL.revokeObjectURL(frameUrl);
  frameUrl = URL.createObjectURL(blob);
  showPicture(frameUrl, response, serial);
  const scale = response.headers.get('X-Render-Scale');
  const size = response.headers.get('X-Render-Size');
  const ms = Math.round(performance.now() - started);
  $('status').textContent = scaleText(scale, size, ms);
}

// A render the studio dropped: made stale by a newer change (whose picture
// follows), or cancelled because the studio is stopping.
async function stale(response) {
  const why = await response.text();
  if (why.startsWith('cancelled')) {
    $('status').textContent = 'No picture: the studio is stopping.';
  }
}

// "207/370" and "181x135" in words.
function scaleText(scale, size, ms) {
  if (scale === '1/1') return `Full size, ${size} pixels (drawn in ${ms} ms).`;
  const [n, d] = String(scale).split('/').map(Number);
  const percent = n > 0 && d > 0 ? Math.round((100 * n) / d) : '?';
  return `Shown at ${percent} % of full size (${size} pixels) to fit the window, drawn in ${ms} ms. ` +
    'Tick 1:1 or press Render full size to see every pixel.';
}

// Flicker: each eye's view as the effect places it, one after the other.
async function requestEyes() {
  const serial = ++frameSerial;
  const params = pictureParams(false);
  $('status').textContent = 'Rendering each eye…';
  const responses = [];
  for (const eye of ['left', 'right']) {
    const response = await api('GET', '/api/frame', { ...params, eye });
    if (serial !== frameSerial) return;
    if (response.status === 409) return stale(response);
    if (!response.ok) {
      $('status').textContent = 'No picture.';
      return showError(await failText(response));
    }
    responses.push([response, URL.createObjectURL(await response.blob())]);
  }
  if (serial !== frameSerial) return responses.forEach(([, url]) => URL.revokeObjectURL(url));
  stopFlicker();
  eyeUrls = responses.map(([, url]) => url);
  let shown = 0;
  const flip = () => {
    showPicture(eyeUrls[shown], responses[shown][0], serial);
    $('picture').dataset.eye = shown === 0 ? 'left' : 'right';
    shown = 1 - shown;
  };
  flip();
  flickerTimer = setInterval(flip, FlickerMs);
  $('status').textContent = `Flicker: the left and the right eye in turn, ${responses[0][0].headers.get('X-Render-Size')}`;
}

// --- 1:1 and panning ---------------------------------------------------------------------

const pan = { x: 0, y: 0, dragging: null };

// At 1:1 one pixel of the picture is one pixel of the screen; the picture is
// centred where it is smaller than the box and kept within it where larger.
function placePicture() {
  const picture = $('picture');
  const box = $('picture-box');
  if (!zoomed()) {
    picture.style.width = picture.style.height = picture.style.left = picture.style.top = '';
    return;
  }
  const ratio = window.devicePixelRatio || 1;
  const w = picture.naturalWidth / ratio, h = picture.naturalHeight / ratio;
  if (!w || !h) return;
  const limit = (at, size, room) => (size <= room ? (room - size) / 2 : Math.min(0, Math.max(room - size, at)));
  pan.x = limit(pan.x, w, box.clientWidth);
  pan.y = limit(pan.y, h, box.clientHeight);
  Object.assign(picture.style, { width: `${w}px`, height: `${h}px`, left: `${pan.x}px`, top: `${pan.y}px` });
}

function startZoom() {
  const box = $('picture-box');
  box.classList.toggle('zoomed', zoomed());
  pan.x = pan.y = -Infinity;  // the middle, once placed: see below
  const picture = $('picture');
  picture.addEventListener('load', function centre() {
    picture.removeEventListener('load', centre);
    const ratio = window.devicePixelRatio || 1;
    pan.x = (box.clientWidth - picture.naturalWidth / ratio) / 2;
    pan.y = (box.clientHeight - picture.naturalHeight / ratio) / 2;
    placePicture();
  });
  requestFrame(false);
}

function startPan(e) {
  if (!zoomed()) return;
  pan.dragging = { x: e.clientX - pan.x, y: e.clientY - pan.y };
  $('picture-box').setPointerCapture(e.pointerId);
  e.preventDefault();
}

function movePan(e) {
  if (!pan.dragging) return;
  pan.x = e.clientX - pan.dragging.x;
  pan.y = e.clientY - pan.dragging.y;
  placePicture();
}

// --- How far a full-size render has come ---------------------------------------------------

// Asks the studio every 100 ms while a full-size render runs, and shows its
// rows in the progress bar; stop() hides it.
function watchProgress(what) {
  const row = $('progress-row');
  const bar = $('progress');
  let stopped = false;
  bar.value = 0;
  $('progress-text').textContent = `${what}…`;
  row.hidden = false;
  const poll = async () => {
    while (!stopped) {
      const response = await api('GET', '/api/progress');
      if (stopped) break;
      if (response.ok) {
        const p = await response.json();
        if (!stopped && p.rendering !== 'none' && p.rows > 0) {
          bar.value = p.row / p.rows;
          $('progress-text').textContent = `${what}: row ${p.row} of ${p.rows}`;
          row.dataset.seen = Math.max(Number(row.dataset.seen || 0), p.row);
          row.dataset.rows = p.rows;
        }
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  poll();
  return { stop() { stopped = true; row.hidden = true; } };
}

let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => (zoomed() ? placePicture() : requestFrame(false)), 150);
});

// --- Save and the command line -----------------------------------------------------------

async function updateCommand() {
  const response = await api('GET', '/api/command', { name: $('save-name').value });
  if (response.ok) {
    $('command').textContent = (await response.json()).command;
    $('save-status').textContent = '';
  } else {
    $('command').textContent = '';
    $('save-status').textContent = await response.text();
  }
}

async function save() {
  const name = $('save-name').value;
  $('save-status').textContent = 'Saving…';
  let watch = watchProgress(`Saving ${name}`);
  let response = await api('POST', '/api/save', { name });
  watch.stop();
  if (response.status === 409 && (await response.clone().text()).includes(' exists;') &&
      confirm(`A file named ${name} is already in the save folder. Replace it with this picture?`)) {
    watch = watchProgress(`Saving ${name}`);
    response = await api('POST', '/api/save', { name, replace: 1 });
    watch.stop();
  }
  if (response.ok) {
    const result = await response.json();
    $('save-status').textContent = `Saved ${result.path}`;
    $('save-status').dataset.saved = result.path;
    $('command').textContent = result.command;
  } else if (response.status === 409) {
    $('save-status').textContent = `Not saved: ${(await response.text()).replace(/; save with replace=1.*$/, '')}. ` +
      'Choose another name, or save again and answer yes to replace it.';
  } else {
    $('save-status').textContent = `Not saved. ${await failText(response)}`;
  }
}

async function about() {
  const response = await api('GET', '/api/about');
  $('about-text').textContent = response.ok ? (await response.json()).text : await failText(response);
  $('about-dialog').showModal();
}

window.addEventListener('DOMContentLoaded', async () => {
  $('about-button').addEventListener('click', about);
  $('full-size').addEventListener('click', () => requestFrame(true));
  $('save').addEventListener('click', save);
  $('save-name').addEventListener('input', () => { nameEdited = true; updateCommand(); });
  $('align').addEventListener('change', () => measuring('/api/align', { on: $('align').checked ? 1 : 0 }));
  $('suggest').addEventListener('click', () => measuring('/api/suggest', {}));
  $('flicker').addEventListener('change', () => {
    if (!$('flicker').checked) stopFlicker();
    requestFrame(false);
  });
  $('zoom').addEventListener('change', startZoom);
  $('picture-box').addEventListener('pointerdown', startPan);
  $('picture-box').addEventListener('pointermove', movePan);
  $('picture-box').addEventListener('pointerup', () => { pan.dragging = null; });
  window.addEventListener('focus', loadState);  // another tab may have changed the controls
  await loadState();
  requestFrame(false);
  heartbeat();
});
