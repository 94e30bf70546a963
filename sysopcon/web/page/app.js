'use strict';
// The console page. Two ways to see the console, one tap apart: made for a phone, the
// doors as a list (a ringing door on top with one button to answer) and a door's chat
// as a conversation with a line to type into; or the exact 80 x 25 screen that sysopcon
// draws (the overview or a door's), in xterm.js scaled to the window's width, whose
// keys go to sysopcon as a terminal sends them. A page rings: a tone where the browser
// lets us, the title, the icon.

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
window.addEventListener('resize', () => { if (layout === 'screen') fit(); });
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
  showChat();
  // The door may have become this browser's after its chat came up.
  flushHeld();
}

function connect() {
  socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/console');
  socket.onopen = () => {
    send(WebKind.Command + WebCommand.Name + ' ' + browserName());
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
    } else if (kind === WebKind.Doors) {
      doors = JSON.parse(data.slice(1));
      showList();
      showChat();
    } else if (kind === WebKind.Chat) {
      takeChat(JSON.parse(data.slice(1)));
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

// ---------------------------------------------------------------- made for a phone

// What this front is, for the console's notes and its "holds" line.
function browserName() {
  const ua = navigator.userAgent;
  const name = /Edg\//.test(ua) ? 'Edge' : /OPR\//.test(ua) ? 'Opera' : /Firefox\//.test(ua) ? 'Firefox'
    : /Chrome\//.test(ua) ? 'Chrome' : /Safari\//.test(ua) ? 'Safari' : 'Browser';
  const system = /Android/.test(ua) ? 'Android' : /iPhone|iPad/.test(ua) ? 'iOS' : /Windows/.test(ua) ? 'Windows'
    : /Mac OS X/.test(ua) ? 'macOS' : /Linux/.test(ua) ? 'Linux' : '';
  return name + (system ? ' auf ' + system : '');
}

// The list or the 80 x 25 screen: the list on a narrow window, else the screen, until
// the sysop picks one.
function stored() {
  try {
    return localStorage.getItem('sysopcon-layout');
  } catch (error) {
    return null;  // storage turned off: the default each time
  }
}
let layout = stored() || (window.matchMedia('(max-width: 1000px)').matches ? 'list' : 'screen');
const layoutButton = document.getElementById('layout');
function setLayout(chosen) {
  layout = chosen;
  document.body.dataset.layout = layout;
  layoutButton.textContent = layout === 'list' ? '80\u00d725' : 'Liste';
  if (layout === 'screen') fit();
}
layoutButton.addEventListener('click', () => {
  setLayout(layout === 'list' ? 'screen' : 'list');
  try {
    localStorage.setItem('sysopcon-layout', layout);
  } catch (error) {
    // storage turned off: the choice lasts as long as the page
  }
});
document.getElementById('chat-screen').addEventListener('click', () => setLayout('screen'));
setLayout(layout);

let doors = [];
function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}
function who(door) {
  return 'Knoten ' + door.node + (door.caller ? ' \u2013 ' + door.caller : '') +
    (door.handle && door.handle !== door.caller ? ' (' + door.handle + ')' : '');
}
function what(door) {
  return door.state + ' \u00b7 ' + door.since + (door.holder ? ' \u00b7 h\u00e4lt: ' + door.holder : '');
}

// The list: the first ringing door on top with "Annehmen", then the others in the
// table's order; a tap on a row opens that door.
function showList() {
  const list = document.getElementById('list');
  list.replaceChildren();
  if (doors.length === 0) {
    list.append(element('div', 'waiting', 'Warte auf einen Anruf'));
    return;
  }
  const ringing = doors.find((door) => door.paging);
  const ordered = ringing ? [ringing].concat(doors.filter((door) => door !== ringing)) : doors;
  for (const door of ordered) {
    const row = element('div', 'door' + (door.paging ? ' ringing' : ''));
    row.dataset.door = String(door.id);
    row.setAttribute('role', 'button');
    row.append(element('div', 'who', who(door)), element('div', 'what', what(door)));
    if (door.reason) row.append(element('div', 'why', door.reason));
    row.addEventListener('click', () => send(WebKind.Command + WebCommand.Show + ' ' + door.id));
    if (door === ringing) {
      const answer = element('button', 'big ring', 'Annehmen');
      answer.type = 'button';
      answer.id = 'list-answer';
      answer.addEventListener('click', (event) => {
        event.stopPropagation();
        answerDoor(door.id);
      });
      row.append(answer);
    }
    list.append(row);
  }
}

// The chat of the door this browser looks at: its lines by number, whether its door
// tells them and whether the sysop's pane takes keys.
let chat = { door: 0, told: false, up: false, lines: new Map() };
function takeChat(news) {
  if (news.whole || news.door !== chat.door) chat = { door: news.door, lines: new Map() };
  chat.told = news.told;
  chat.up = news.up;
  for (const line of news.lines) chat.lines.set(line.n, line);
  showChat();
  flushHeld();
}

function watchedDoor() {
  return status.view === 'door' ? doors.find((door) => door.id === status.id) : undefined;
}

// What is typed before the chat is up waits here (the line's own text, and the lines
// already sent off with Enter), and goes to the door once the sysop's pane takes keys.
let held = '';
const say = document.getElementById('say');
function ready() {
  return status.view === 'door' && status.mine && chat.door === status.id && chat.up;
}

function showChat() {
  if (status.view !== 'door') return;
  const door = watchedDoor();
  document.getElementById('chat-who').textContent = door ? who(door) : 'Knoten ' + (status.node || '');
  let state = door ? door.state + ' \u00b7 ' + door.since + ' \u00b7 ' : '';
  state += status.mine ? '\u00fcbernommen' : status.holder ? 'h\u00e4lt: ' + status.holder : 'zusehen';
  document.getElementById('chat-state').textContent = state;
  const paging = !!(door && door.paging);
  document.getElementById('answer').style.display = paging ? '' : 'none';
  document.getElementById('chat-take').style.display = !paging && !status.mine ? '' : 'none';
  const told = chat.door === status.id ? chat.told : !!(door && door.chat);
  document.getElementById('chat-only-screen').style.display = told ? 'none' : '';
  document.getElementById('chat-bar').style.display = told ? '' : 'none';
  document.getElementById('end-chat').disabled = !ready();
  const messages = document.getElementById('messages');
  messages.replaceChildren();
  if (chat.door === status.id) {
    for (const n of [...chat.lines.keys()].sort((a, b) => a - b)) {
      const line = chat.lines.get(n);
      const bubble = element('div', 'msg ' + (line.sysop ? 'sysop' : 'caller') + (line.open ? ' open' : ''), line.text);
      messages.append(bubble);
    }
  }
  if (held !== '' || (say.value !== '' && !ready())) {
    const waiting = element('div', 'msg held', (held + say.value).replace(/\r/g, '\n'));
    waiting.prepend(element('span', 'side', 'wartet auf den Chat'));
    messages.append(waiting);
  }
  messages.lastElementChild?.scrollIntoView({ block: 'nearest' });
}

function answerDoor(id) {
  send(WebKind.Command + WebCommand.Answer + ' ' + id);
  // The tap that answers also opens the keyboard: the chat's line, or for a door that
  // shows its chat only on its screen, the 80 x 25 view's.
  const door = doors.find((shown) => shown.id === id);
  if (door && !door.chat) {
    setLayout('screen');
    document.getElementById('line').focus();
  } else {
    say.focus();
  }
}
document.getElementById('answer').addEventListener('click', () => {
  if (status.view === 'door') answerDoor(status.id);
});

let composing = false;  // a word is being composed (an input method): it is not whole yet
function flushHeld() {
  if (!ready() || composing) return;
  const text = held + say.value;
  held = '';
  say.value = '';
  if (text !== '') send(WebKind.Keys + text);
  showChat();
}
say.addEventListener('input', (event) => {
  if (event.isComposing) return;
  if (ready()) flushHeld(); else showChat();
});
say.addEventListener('compositionstart', () => { composing = true; });
say.addEventListener('compositionend', () => {
  composing = false;
  flushHeld();
});
say.addEventListener('keydown', (event) => {
  if (event.isComposing) return;
  if (event.key === 'Enter') {
    event.preventDefault();
    held += say.value + '\r';
    say.value = '';
    if (ready()) flushHeld(); else showChat();
  } else if (event.key === 'Backspace' && say.value === '') {
    event.preventDefault();
    if (held !== '') {
      held = held.slice(0, -1);
      showChat();
    } else if (ready()) {
      send(WebKind.Keys + '\x7f');
    }
  }
});
document.getElementById('end-chat').addEventListener('click', () => {
  if (ready()) send(WebKind.Keys + '\x1b');
});
