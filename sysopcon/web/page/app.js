'use strict';
// The console page: xterm.js shows the 80 x 25 screen that sysopcon draws (the overview
// or a door's), scaled to the width of the window; the keys typed into it, into the
// line below or on the buttons go to sysopcon as a terminal sends them. A page rings:
// a tone where the browser lets us, the title, the icon.

const palette = {
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500', blue: '#0000aa',
  magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa', brightBlack: '#555555', brightRed: '#ff5555',
  brightGreen: '#55ff55', brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
  brightCyan: '#55ffff', brightWhite: '#ffffff', background: '#000000', foreground: '#aaaaaa',
  cursor: '#aaaaaa'
};
const term = new Terminal({
  cols: 80, rows: 25, scrollback: 0, fontSize: 16, theme: palette, drawBoldTextInBrightColors: true,
  fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace'
});
const screen = document.getElementById('screen');
term.open(screen);

// The whole 80 columns in the window's width: the font that fits, then a scale for
// what is left over.
function fit() {
  const room = document.getElementById('frame').clientWidth;
  screen.style.transform = '';
  for (let round = 0; round < 3; round++) {
    const width = screen.getBoundingClientRect().width;
    if (width <= 0) return;
    const size = Math.max(4, Math.min(22, term.options.fontSize * room / width));
    if (Math.abs(size - term.options.fontSize) < 0.05) break;
    term.options.fontSize = size;
  }
  const width = screen.getBoundingClientRect().width;
  const scale = width > room ? room / width : 1;
  screen.style.transform = scale < 1 ? 'scale(' + scale + ')' : '';
  screen.parentElement.style.height = (screen.getBoundingClientRect().height) + 'px';
}
window.addEventListener('resize', fit);
if (document.fonts) document.fonts.ready.then(fit);
fit();

let socket = null;
let status = { view: 'overview', paging: 0 };
function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

// The tone: Web Audio, which most browsers allow only after a tap or a key.
let audio = null;
function wakeAudio() {
  if (!audio && window.AudioContext) audio = new AudioContext();
  if (audio && audio.state === 'suspended') audio.resume();
}
document.addEventListener('pointerdown', wakeAudio);
document.addEventListener('keydown', wakeAudio);
function tone() {
  if (!audio || audio.state !== 'running') return;
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.frequency.value = 880;
  gain.gain.setValueAtTime(0.2, audio.currentTime);
  gain.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + 0.6);
  oscillator.connect(gain).connect(audio.destination);
  oscillator.start();
  oscillator.stop(audio.currentTime + 0.6);
}

let rings = 0;
function ring() {
  rings++;
  tone();
  if (navigator.vibrate) navigator.vibrate([200, 100, 200]);
  show();
}
term.onBell(ring);

function show() {
  const bar = document.getElementById('status');
  const paging = status.paging || 0;
  let text;
  if (status.view === 'door') {
    text = 'Knoten ' + status.node + (status.caller ? ' \u2013 ' + status.caller : '') + ': ';
    text += status.mine ? '\u00fcbernommen' : (status.holder ? 'h\u00e4lt: ' + status.holder : 'zusehen');
  } else {
    text = '\u00dcbersicht';
  }
  if (status.away) text += ' \u2013 ABWESEND';
  if (paging > 0) text += ' \u2013 ' + paging + (paging === 1 ? ' Ruf' : ' Rufe');
  if (status.note) text += ' | ' + status.note;
  bar.textContent = text;
  bar.classList.toggle('ringing', paging > 0);
  document.title = (paging > 0 ? '(' + paging + ') Ruf \u2013 ' : '') + 'sysopcon';
  document.getElementById('icon').href = paging > 0 ? '/favicon-ring.svg' : '/favicon.svg';
  document.getElementById('away').classList.toggle('on', !!status.away);
  document.getElementById('take').classList.toggle('on', !!status.mine);
  document.body.dataset.view = status.view;
  document.body.dataset.rings = String(rings);
}

function connect() {
  socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/console');
  socket.onopen = () => {
    const door = new URLSearchParams(location.search).get('door');
    if (door) send(WebKind.Command + WebCommand.Open + ' ' + door);
  };
  socket.onmessage = (message) => {
    const data = String(message.data);
    const kind = data.charAt(0);
    if (kind === WebKind.Screen) {
      term.write(data.slice(1));
    } else if (kind === WebKind.Status) {
      status = JSON.parse(data.slice(1));
      show();
    } else if (kind === WebKind.Ring) {
      ring();
    }
  };
  socket.onclose = () => {
    document.getElementById('status').textContent = 'Verbindung weg \u2013 neu in 3 s';
    // A reload asks for the login again when the session has expired.
    setTimeout(() => location.reload(), 3000);
  };
}
connect();

term.onData((data) => send(WebKind.Keys + data));

// The line sends as it is typed: each character at once, then the line is empty again.
const line = document.getElementById('line');
function sendLine() {
  if (line.value !== '') {
    send(WebKind.Keys + line.value);
    line.value = '';
  }
}
line.addEventListener('input', (event) => {
  if (!event.isComposing) sendLine();
});
line.addEventListener('compositionend', sendLine);
line.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    sendLine();
    send(WebKind.Keys + '\r');
  } else if (event.key === 'Backspace' && line.value === '') {
    event.preventDefault();
    send(WebKind.Keys + '\x7f');
  } else if (event.key === 'Escape') {
    event.preventDefault();
    send(WebKind.Keys + '\x1b');
  }
});

const keys = {
  enter: '\r', backspace: '\x7f', escape: '\x1b', 'ctrl-f': '\x06', 'ctrl-b': '\x02',
  up: '\x1b[A', down: '\x1b[B'
};
for (const button of document.querySelectorAll('button[data-key]')) {
  button.addEventListener('click', () => send(WebKind.Keys + keys[button.dataset.key]));
}
for (const button of document.querySelectorAll('button[data-command]')) {
  button.addEventListener('click', () => send(WebKind.Command + button.dataset.command));
}

// A tap on a row of the overview chooses that door.
screen.addEventListener('click', (event) => {
  if (status.view !== 'overview') return;
  const box = screen.getBoundingClientRect();
  const row = Math.floor((event.clientY - box.top) / (box.height / 25)) + 1;
  send(WebKind.Command + WebCommand.Row + ' ' + row);
});
