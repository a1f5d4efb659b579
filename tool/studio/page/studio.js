// The studio's page: the host's controls as the server reports them, the
// picture rendered after every change, and Save.
'use strict';

const token = new URLSearchParams(location.search).get('t') || '';
const $ = (id) => document.getElementById(id);

// One request to the studio; every one carries the token.
function api(method, path, params = {}) {
  const query = new URLSearchParams({ t: token, ...params });
  return fetch(`${path}?${query}`, { method, cache: 'no-store' });
}

async function failText(response) {
  return `${response.status}: ${await response.text()}`;
}

function showError(text) { $('error').textContent = text || ''; }

// --- The controls ------------------------------------------------------------------

let built = '';           // the shape of the controls built, to rebuild when it changes
let nameEdited = false;   // the user typed a save name of their own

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
    const text = `${r.command} after ${r.after}: result ${r.result}, flags ${r.flags}` +
      (r.flagText ? ` (${r.flagText})` : '') + (r.message ? ` — “${r.message}”` : '');
    return element('li', { class: r.show ? 'shown' : '' }, text);
  }));
  if (!nameEdited) $('save-name').value = state.saveName;
  if (!nameEdited) $('command').textContent = state.command;
  else updateCommand();
}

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
  }
  requestFrame(false);
}

// --- The picture -----------------------------------------------------------------------

let frameSerial = 0;
let frameUrl = null;

async function requestFrame(full) {
  const serial = ++frameSerial;
  const box = $('picture-box');
  const ratio = window.devicePixelRatio || 1;
  const params = full ? { full: 1 }
                      : { w: Math.max(1, Math.floor(box.clientWidth * ratio)),
                          h: Math.max(1, Math.floor(box.clientHeight * ratio)) };
  const started = performance.now();
  $('status').textContent = full ? 'Rendering at full size…' : 'Rendering…';
  const response = await api('GET', '/api/frame', params);
  if (serial !== frameSerial) return;  // a newer picture was asked for
  if (response.status === 409) return; // made stale on the server by a newer change
  if (!response.ok) {
    $('status').textContent = 'No picture.';
    return showError(await failText(response));
  }
  const blob = await response.blob();
  if (serial !== frameSerial) return;
  if (frameUrl) URL.revokeObjectURL(frameUrl);
  frameUrl = URL.createObjectURL(blob);
  const picture = $('picture');
  picture.src = frameUrl;
  const scale = response.headers.get('X-Render-Scale');
  const size = response.headers.get('X-Render-Size');
  picture.dataset.scale = scale;
  picture.dataset.size = size;
  picture.dataset.serial = serial;
  const ms = Math.round(performance.now() - started);
  $('status').textContent = `${size} at render scale ${scale}${scale === '1/1' ? ' (full size)' : ''}, ${ms} ms`;
}

let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => requestFrame(false), 150);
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
  let response = await api('POST', '/api/save', { name });
  if (response.status === 409 && confirm(`${await response.clone().text()}\n\nReplace it?`))
    response = await api('POST', '/api/save', { name, replace: 1 });
  if (response.ok) {
    const result = await response.json();
    $('save-status').textContent = `Saved ${result.path}`;
    $('save-status').dataset.saved = result.path;
    $('command').textContent = result.command;
  } else {
    $('save-status').textContent = await failText(response);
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
  window.addEventListener('focus', loadState);  // another tab may have changed the controls
  await loadState();
  requestFrame(false);
});
