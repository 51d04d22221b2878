// The web panel: state from the gateway's socket, commands back to it.
"use strict";

(function () {
  const LINES = 8;
  const WINDOW_MS = 60000;
  const MOTOR_CAPTIONS = { off: "OFF", forward: "Forward", reverse: "Reverse", both: "Hi Hi" };
  const MOTOR_PICTURES = {
    off: "arrow_down.svg", forward: "arrow_right.svg", reverse: "arrow_left.svg", both: "arrow_up.svg",
  };
  const RETRY_FIRST_MS = 500;
  const RETRY_MOST_MS = 8000;

  const $ = (id) => document.getElementById(id);

  // What the page knows: the session, the socket and the K7's last state.
  const view = {
    session: null,
    socket: null,
    connected: false,
    everConnected: false,
    seq: null,
    role: null,
    name: null,
    serial: null,
    k7: null,
    nextId: 1,
    retries: 0,
    retryTimer: 0,
    openOutput: 0,
    openMotor: 0,
  };

  // ---------------------------------------------------------------- indicators

  const inputs = [];
  const outputs = [];
  const motors = [];

  function makeBit(kind, n, pressable) {
    const el = document.createElement(pressable ? "button" : "div");
    el.className = "bit";
    if (pressable) el.type = "button";
    else el.setAttribute("role", "img");
    const box = document.createElement("span");
    box.className = "box";
    box.textContent = String(n);
    const caption = document.createElement("span");
    caption.className = "caption";
    caption.textContent = "-";
    el.append(box, caption);
    el.dataset.name = kind + " " + n;
    el.setAttribute("aria-label", el.dataset.name);
    return el;
  }

  function makeMotor(m) {
    const el = document.createElement("button");
    el.type = "button";
    el.className = "motor";
    const label = document.createElement("span");
    label.textContent = "Motor " + m;
    const picture = document.createElement("img");
    picture.className = "arrow";
    picture.alt = "";
    picture.width = picture.height = 40;
    picture.src = MOTOR_PICTURES.off;
    const state = document.createElement("span");
    state.className = "state";
    state.textContent = "-";
    el.append(label, picture, state);
    el.dataset.name = "Motor " + m;
    el.setAttribute("aria-label", el.dataset.name);
    el.addEventListener("click", () => openMotorDialog(m));
    return el;
  }

  function buildPanel() {
    for (let n = 1; n <= LINES; ++n) {
      inputs.push($("inputs").appendChild(makeBit("Input", n, false)));
      const out = $("outputs").appendChild(makeBit("Output", n, true));
      out.addEventListener("click", () => openOutputDialog(n));
      outputs.push(out);
    }
    for (let m = 1; m <= 2; ++m) motors.push($("motors").appendChild(makeMotor(m)));
  }

  // A reader hears "Output 3: ON", as on the panel; before any state only the name.
  function showBit(el, on) {
    const caption = on === null ? "-" : on ? "ON" : "OFF";
    el.classList.toggle("on", on === true);
    el.classList.toggle("off", on === false);
    el.lastChild.textContent = caption;
    const name = on === null ? el.dataset.name : el.dataset.name + ": " + caption;
    if (el.getAttribute("aria-label") !== name) el.setAttribute("aria-label", name);
  }

  function showMotor(el, state) {
    const known = Object.prototype.hasOwnProperty.call(MOTOR_CAPTIONS, state);
    const caption = known ? MOTOR_CAPTIONS[state] : "-";
    const picture = MOTOR_PICTURES[known ? state : "off"];
    const img = el.children[1];
    if (!img.src.endsWith(picture)) img.src = picture;
    el.lastChild.textContent = caption;
    const name = known ? el.dataset.name + ": " + caption : el.dataset.name;
    if (el.getAttribute("aria-label") !== name) el.setAttribute("aria-label", name);
  }

  function bitOf(bits, n) {
    return typeof bits === "string" && bits.length >= n ? bits[n - 1] === "1" : null;
  }

  function mayCommand() {
    const k = view.k7;
    return view.connected && view.role === "operator" && k !== null && k.found && !k.failed;
  }

  function render() {
    const k = view.k7;
    document.body.classList.toggle("offline", !view.connected && $("signin").hidden);
    const title = view.serial !== null && view.serial !== undefined ? "RLB-K7 #" + view.serial : "RLB-K7";
    if (document.title !== title) document.title = title;
    $("title").textContent = title;
    const enabled = mayCommand();
    for (let n = 1; n <= LINES; ++n) {
      showBit(inputs[n - 1], k ? bitOf(k.inputs, n) : null);
      showBit(outputs[n - 1], k ? bitOf(k.outputs, n) : null);
      outputs[n - 1].disabled = !enabled;
    }
    for (let m = 1; m <= 2; ++m) {
      showMotor(motors[m - 1], k && Array.isArray(k.motors) ? k.motors[m - 1] : null);
      motors[m - 1].disabled = !enabled;
    }
    renderFailure(k);
    renderRole();
    renderDialogs(enabled);
  }

  function renderFailure(k) {
    const failed = k !== null && (k.failed || !k.found);
    $("failed").hidden = !failed;
    document.querySelector(".groups").classList.toggle("failed-state", failed);
    if (!failed) return;
    $("failed-title").textContent = k.found ? "The K7 Failed" : "The K7 was not found on the RLB bus.";
    $("failure").textContent = k.failure || "";
    const restart = $("restart");
    restart.hidden = !k.restartAllowed;
    restart.disabled = !(view.connected && view.role === "operator");
  }

  function renderRole() {
    const note = $("role-note");
    note.hidden = view.role !== "viewer";
    if (view.role === "viewer") {
      note.textContent = (view.name ? view.name + " watches" : "You watch") +
        " only: switching outputs and motors needs an operator.";
    }
    const signedIn = view.session && view.session.signin && view.session.name;
    $("who").hidden = !signedIn;
    if (signedIn) $("user").textContent = view.session.name + " (" + (view.session.role || "") + ")";
  }

  // ---------------------------------------------------------------- dialogs

  function openOutputDialog(n) {
    if (!mayCommand()) return;
    view.openOutput = n;
    $("output-dialog-title").textContent = "TTL Output # " + n;
    renderDialogs(true);
    const d = $("output-dialog");
    if (!d.open) d.showModal();
  }

  function openMotorDialog(m) {
    if (!mayCommand()) return;
    view.openMotor = m;
    $("motor-dialog-title").textContent = "Motor #" + m;
    renderDialogs(true);
    const d = $("motor-dialog");
    if (!d.open) d.showModal();
  }

  // An open dialog shows the K7's state as it comes, and takes no choice
  // while commands cannot be sent.
  function renderDialogs(enabled) {
    const k = view.k7;
    if (view.openOutput) {
      const on = k ? bitOf(k.outputs, view.openOutput) : null;
      $("lamp-on").classList.toggle("lit-on", on === true);
      $("lamp-off").classList.toggle("lit-off", on === false);
      // The lit picture, for those who do not see it.
      $("output-on").setAttribute("aria-pressed", String(on === true));
      $("output-off").setAttribute("aria-pressed", String(on === false));
      for (const id of ["output-on", "output-off", "output-pulse"]) $(id).disabled = !enabled;
    }
    if (view.openMotor) {
      const state = k && Array.isArray(k.motors) ? k.motors[view.openMotor - 1] : "off";
      const picture = MOTOR_PICTURES[state] || MOTOR_PICTURES.off;
      const img = $("motor-dialog-picture");
      if (!img.src.endsWith(picture)) img.src = picture;
      for (const b of document.querySelectorAll("#motor-dialog [data-motor]")) {
        b.disabled = !enabled;
        b.setAttribute("aria-pressed", String(b.dataset.motor === state));
      }
    }
  }

  function wireDialogs() {
    const forOutput = (make) => () => {
      if (view.openOutput) command(make(view.openOutput));
    };
    $("output-on").addEventListener("click", forOutput((line) => ({ type: "output", line, on: true })));
    $("output-off").addEventListener("click", forOutput((line) => ({ type: "output", line, on: false })));
    $("output-pulse").addEventListener("click", forOutput((line) => ({ type: "pulse", line })));
    for (const b of document.querySelectorAll("#motor-dialog [data-motor]")) {
      b.addEventListener("click", () => {
        if (view.openMotor) command({ type: "motor", motor: view.openMotor, state: b.dataset.motor });
      });
    }
    for (const b of document.querySelectorAll("dialog [data-close]")) {
      b.addEventListener("click", () => b.closest("dialog").close());
    }
    $("output-dialog").addEventListener("close", () => {
      const n = view.openOutput;
      view.openOutput = 0;
      if (n && outputs[n - 1]) outputs[n - 1].focus();
    });
    $("motor-dialog").addEventListener("close", () => {
      const m = view.openMotor;
      view.openMotor = 0;
      if (m && motors[m - 1]) motors[m - 1].focus();
    });
    $("restart").addEventListener("click", () => command({ type: "restart" }));
  }

  function closeDialogs() {
    for (const id of ["output-dialog", "motor-dialog"]) if ($(id).open) $(id).close();
  }

  // ---------------------------------------------------------------- commands

  const pending = new Map();

  function command(message) {
    if (!view.socket || !view.connected) return;
    message.id = view.nextId++;
    pending.set(message.id, message);
    view.socket.send(JSON.stringify(message));
  }

  // A refusal is news for a while, not for ever.
  let noticeTimer = 0;
  function showNotice(text) {
    const notice = $("notice");
    notice.textContent = text;
    notice.hidden = !text;
    clearTimeout(noticeTimer);
    if (text) noticeTimer = setTimeout(() => showNotice(""), 10000);
  }

  function onResult(msg) {
    pending.delete(msg.id);
    showNotice(msg.ok ? "" : msg.error || "The gateway refused the command.");
  }

  // ---------------------------------------------------------------- the socket

  function send(message) {
    if (view.socket && view.connected) view.socket.send(JSON.stringify(message));
  }

  function askSnapshot() {
    send({ type: "snapshot" });
  }

  function onSnapshot(msg) {
    view.seq = msg.seq;
    view.role = msg.role || null;
    view.name = msg.name || null;
    if (msg.serial !== undefined && msg.serial !== null) view.serial = msg.serial;
    view.k7 = stateOf(msg);
    timeline.reset(msg);
    render();
  }

  function onState(msg) {
    if (view.seq !== null && msg.seq <= view.seq) return;
    // A change the page did not see: its history is incomplete.
    const gap = view.seq !== null && msg.seq !== view.seq + 1;
    view.seq = msg.seq;
    view.k7 = stateOf(msg);
    timeline.add(msg);
    render();
    if (gap) askSnapshot();
  }

  function stateOf(msg) {
    return {
      found: msg.found !== false,
      failed: !!msg.failed,
      failure: msg.failure || null,
      restartAllowed: !!msg.restartAllowed,
      inputs: msg.inputs === undefined ? null : msg.inputs,
      outputs: msg.outputs === undefined ? null : msg.outputs,
      motors: msg.motors || null,
    };
  }

  function onMessage(event) {
    let msg;
    try {
      msg = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (msg.type === "snapshot") onSnapshot(msg);
    else if (msg.type === "state") onState(msg);
    else if (msg.type === "result") onResult(msg);
  }

  function openSocket() {
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const ws = new WebSocket(scheme + location.host + "/ws");
    view.socket = ws;
    ws.onopen = () => {
      if (view.socket !== ws) return;
      view.connected = true;
      view.everConnected = true;
      view.retries = 0;
      showNotice("");
      // The gateway sends a snapshot to every new socket; ask if none came.
      setTimeout(() => {
        if (view.socket === ws && view.seq === null) askSnapshot();
      }, 1000);
      render();
    };
    ws.onmessage = (event) => {
      if (view.socket === ws) onMessage(event);
    };
    ws.onclose = () => {
      if (view.socket !== ws) return;
      view.socket = null;
      lost();
    };
  }

  function lost() {
    view.connected = false;
    view.seq = null;
    pending.clear();
    closeDialogs();
    $("banner").textContent = view.everConnected
      ? "The connection to the gateway is lost. Reconnecting…"
      : "The gateway does not answer. Trying again…";
    render();
    retryLater();
  }

  // Many pages come back together after the gateway restarts: the waits
  // grow and are spread, so they do not knock at once.
  function retryLater() {
    clearTimeout(view.retryTimer);
    const base = Math.min(RETRY_MOST_MS, RETRY_FIRST_MS * 2 ** view.retries);
    view.retries = Math.min(view.retries + 1, 10);
    view.retryTimer = setTimeout(connect, base * (0.8 + 0.4 * Math.random()));
  }

  // Asks who is signed in first: the sign-in may have ended while away.
  async function connect() {
    clearTimeout(view.retryTimer);
    if (view.socket) return;
    let session;
    try {
      const response = await fetch("api/session", { cache: "no-store" });
      if (!response.ok) throw new Error(response.status);
      session = await response.json();
    } catch (e) {
      if (!view.socket) lost();
      return;
    }
    view.session = session;
    // Which K7 this is is told only to those who may see it.
    view.serial = session.serial === undefined ? view.serial : session.serial;
    if (session.signin && !session.name) {
      showSignIn();
      return;
    }
    $("signin").hidden = true;
    $("panel").hidden = false;
    render();
    if (!view.socket) openSocket();
  }

  function onVisible() {
    if (document.visibilityState !== "visible") return;
    if (view.connected) askSnapshot();
    else if (!view.socket && $("signin").hidden) {
      view.retries = 0;
      connect();
    }
  }

  // ---------------------------------------------------------------- sign-in

  function showSignIn() {
    clearTimeout(view.retryTimer);
    view.role = null;
    view.k7 = null;
    $("panel").hidden = true;
    $("signin").hidden = false;
    render();
    $("signin-name").focus();
  }

  async function signIn(event) {
    event.preventDefault();
    const form = $("signin");
    const body = new URLSearchParams(new FormData(form));
    $("signin-submit").disabled = true;
    $("signin-error").textContent = "";
    try {
      const response = await fetch("api/signin", { method: "POST", body });
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) {
        $("signin-error").textContent = answer.error || "Sign-in failed (" + response.status + ").";
        $("signin-password").select();
        return;
      }
      $("signin-password").value = "";
      view.retries = 0;
      await connect();
    } catch (e) {
      $("signin-error").textContent = "The gateway does not answer.";
    } finally {
      $("signin-submit").disabled = false;
    }
  }

  async function signOut() {
    const ws = view.socket;
    view.socket = null;
    view.connected = false;
    if (ws) ws.close();
    closeDialogs();
    try {
      await fetch("api/signout", { method: "POST" });
    } catch (e) {
      // The cookie ends with the gateway anyway.
    }
    view.session = Object.assign({}, view.session, { name: null, role: null });
    view.serial = null;
    showSignIn();
  }

  // ---------------------------------------------------------------- timeline

  // Each line's level at the window's start and its edges since, on the
  // gateway's clock, drawn like a logic analyser: one row per line.
  const timeline = (function () {
    const canvas = $("timeline");
    const rows = [];
    for (let n = 1; n <= LINES; ++n) rows.push({ key: "in" + n, label: "In " + n });
    for (let n = 1; n <= LINES; ++n) rows.push({ key: "out" + n, label: "Out " + n });
    let lines = {};
    let offset = null; // gateway ms minus performance.now()

    function now() {
      return offset === null ? 0 : performance.now() + offset;
    }

    // The gateway's clock runs on while a message travels: the latest
    // estimate that is not ahead of it wins.
    function seeClock(t) {
      if (typeof t !== "number") return;
      const o = t - performance.now();
      if (offset === null || o > offset) offset = o;
    }

    function reset(msg) {
      lines = {};
      offset = null;
      seeClock(msg.now_ms);
      const h = msg.history || {};
      const from = typeof h.from_ms === "number" ? h.from_ms : now() - WINDOW_MS;
      for (let n = 1; n <= LINES; ++n) {
        lines["in" + n] = { start: bitOf(h.inputs, n), edges: [] };
        lines["out" + n] = { start: bitOf(h.outputs, n), edges: [] };
      }
      lines.from = from;
      for (const e of h.edges || []) {
        if (lines[e[1]]) lines[e[1]].edges.push([e[0], e[2] ? 1 : 0]);
      }
      for (const r of rows) lines[r.key].edges.sort((a, b) => a[0] - b[0]);
      // A line unknown at the start is blank up to its first edge; one with
      // neither shows the present level throughout.
      for (let n = 1; n <= LINES; ++n) {
        presentLevel("in" + n, msg.inputs, n);
        presentLevel("out" + n, msg.outputs, n);
      }
    }

    function presentLevel(key, bits, n) {
      const line = lines[key];
      if (line.start === null && !line.edges.length) line.start = bitOf(bits, n);
    }

    function add(msg) {
      seeClock(msg.t_ms);
      const t = typeof msg.t_ms === "number" ? msg.t_ms : now();
      for (const e of msg.edges || []) {
        const line = lines[e[0]];
        if (!line) continue;
        line.edges.push([t, e[1] ? 1 : 0]);
      }
      prune();
    }

    // Edges that left the window fold into the level at its start.
    function prune() {
      const from = now() - WINDOW_MS;
      for (const r of rows) {
        const line = lines[r.key];
        if (!line) continue;
        while (line.edges.length && line.edges[0][0] < from) line.start = !!line.edges.shift()[1];
      }
    }

    function draw() {
      if (document.visibilityState !== "visible" || $("panel").hidden) return;
      const dpr = window.devicePixelRatio || 1;
      const width = canvas.clientWidth;
      const height = canvas.clientHeight;
      if (!width || !height) return;
      if (canvas.width !== Math.round(width * dpr) || canvas.height !== Math.round(height * dpr)) {
        canvas.width = Math.round(width * dpr);
        canvas.height = Math.round(height * dpr);
      }
      const g = canvas.getContext("2d");
      g.setTransform(dpr, 0, 0, dpr, 0, 0);
      g.clearRect(0, 0, width, height);
      const left = 44;
      const right = width - 8;
      const axis = 18;
      const rowHeight = (height - axis - 4) / rows.length;
      const t1 = now();
      const t0 = t1 - WINDOW_MS;
      const x = (t) => left + ((t - t0) / WINDOW_MS) * (right - left);
      g.font = "11px Arial, 'Liberation Sans', sans-serif";
      g.textBaseline = "middle";
      drawAxis(g, x, t1, left, right, height - axis, axis);
      if (offset === null) return;
      prune();
      rows.forEach((r, i) => {
        const top = 2 + i * rowHeight;
        if (i === LINES) {
          g.strokeStyle = "#808080";
          g.beginPath();
          g.moveTo(0, top);
          g.lineTo(width, top);
          g.stroke();
        }
        g.fillStyle = "#000";
        g.fillText(r.label, 4, top + rowHeight / 2);
        drawRow(g, lines[r.key], x, t0, t1, top + 3, top + rowHeight - 3);
      });
    }

    function drawAxis(g, x, t1, left, right, top, axis) {
      g.strokeStyle = "#c0c0c0";
      g.fillStyle = "#000";
      g.textAlign = "center";
      for (let s = 0; s <= 60; s += 10) {
        const px = x(t1 - s * 1000);
        g.beginPath();
        g.moveTo(px, 0);
        g.lineTo(px, top);
        g.stroke();
        g.fillText(s === 0 ? "now" : "-" + s + " s", Math.min(Math.max(px, left + 12), right - 12), top + axis / 2);
      }
      g.textAlign = "left";
    }

    function drawRow(g, line, x, t0, t1, high, low) {
      if (!line) return;
      let level = line.start;
      let at = t0;
      const segments = [];
      for (const [t, v] of line.edges) {
        if (t > t1) break;
        segments.push([Math.max(at, t0), t, level]);
        level = !!v;
        at = t;
      }
      segments.push([Math.max(at, t0), t1, level]);
      g.fillStyle = "rgba(0, 200, 0, 0.35)";
      for (const [a, b, on] of segments) if (on) g.fillRect(x(a), high, x(b) - x(a), low - high);
      g.strokeStyle = "#000080";
      g.lineWidth = 1.5;
      g.beginPath();
      let drawing = false;
      for (const [a, b, on] of segments) {
        if (on === null) {
          drawing = false;
          continue;
        }
        const y = on ? high : low;
        if (drawing) g.lineTo(x(a), y);
        else g.moveTo(x(a), y);
        g.lineTo(x(b), y);
        drawing = true;
      }
      g.stroke();
      g.lineWidth = 1;
    }

    return { reset, add, draw };
  })();

  // The picture moves on with time even without edges: ten frames a second is
  // a pixel's step at a wide window, and costs nothing while the tab is hidden.
  function animate() {
    timeline.draw();
    setTimeout(() => requestAnimationFrame(animate), 100);
  }

  // ---------------------------------------------------------------- start

  buildPanel();
  wireDialogs();
  $("signin").addEventListener("submit", signIn);
  $("signout").addEventListener("click", signOut);
  document.addEventListener("visibilitychange", onVisible);
  window.addEventListener("resize", () => timeline.draw());
  render();
  connect();
  animate();

  // For the tests and the benchmark: what the page holds, read-only.
  window.k7page = {
    get seq() { return view.seq; },
    get connected() { return view.connected; },
    get role() { return view.role; },
  };
})();
