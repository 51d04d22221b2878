"""The page against a gateway without sign-in, where every page watches:
what it shows of the bus, that two pages agree, that nothing can be
switched, and how it rides out the gateway going away."""

import http.server
import threading

import pytest
from selenium.webdriver.common.by import By

from conftest import (SERIAL, Gateway, by_id, connected, console_errors, label_of, names,
                      new_browser, open_page, output, wait_until)


@pytest.fixture(scope="module")
def gateway(folder):
    g = Gateway(folder).start()
    yield g
    g.stop()


@pytest.fixture
def page(browser, gateway):
    gateway.sim("set-inputs", SERIAL, 0)
    open_page(browser, gateway)
    return browser


def test_loads_without_console_errors(browser, gateway):
    browser.get_log("browser")  # what earlier pages logged
    open_page(browser, gateway)
    assert browser.title == "RLB-K7 #%d" % SERIAL
    assert by_id(browser, "title").text == "RLB-K7 #%d" % SERIAL
    assert console_errors(browser) == []


def test_indicators_are_named_as_on_the_panel(page):
    assert names(page, "#inputs .bit") == ["Input %d: OFF" % n for n in range(1, 9)]
    # The gateway's start state: every output ON, both motors off.
    assert names(page, "#outputs .bit") == ["Output %d: ON" % n for n in range(1, 9)]
    assert names(page, "#motors .motor") == ["Motor 1: OFF", "Motor 2: OFF"]


def test_an_input_set_on_the_bus_shows(page, gateway):
    gateway.sim("set-inputs", SERIAL, 5)
    want = ["Input %d: %s" % (n, "ON" if n in (1, 3) else "OFF") for n in range(1, 9)]
    wait_until(page, lambda d: names(d, "#inputs .bit") == want, "inputs 1 and 3 on")
    classes = page.execute_script(
        "return [...document.querySelectorAll('#inputs .bit')].map(e => e.className)")
    assert [("on" in c.split()) for c in classes] == [n in (1, 3) for n in range(1, 9)]


# The pixel at "now" in a row of the timeline: rows as the page draws them.
SAMPLE_ROW = """
    const c = document.getElementById('timeline'), g = c.getContext('2d');
    const dpr = window.devicePixelRatio || 1, rowHeight = (c.clientHeight - 22) / 16;
    return [...g.getImageData(Math.round((c.clientWidth - 14) * dpr),
        Math.round((2 + arguments[0] * rowHeight + rowHeight / 2) * dpr), 1, 1).data];"""


def test_timeline_draws_an_edge_as_it_comes(page, gateway):
    gateway.sim("set-inputs", SERIAL, 1)
    wait_until(page, lambda d: label_of(d, "#inputs .bit") == "Input 1: ON", "input 1 on")

    def filled(row):
        r, g, b, _ = page.execute_script(SAMPLE_ROW, row)
        return g > r + 40
    wait_until(page, lambda d: filled(0), "input 1's high level drawn at now")
    assert not filled(1)


def test_a_viewer_cannot_switch(page):
    assert page.execute_script("return window.k7page.role") == "viewer"
    assert not by_id(page, "signin").is_displayed()
    assert all(not e.is_enabled() for e in page.find_elements(By.CSS_SELECTOR, "#outputs .bit"))
    assert all(not e.is_enabled() for e in page.find_elements(By.CSS_SELECTOR, "#motors .motor"))
    output(page, 3).click()
    assert not by_id(page, "output-dialog").is_displayed()
    assert by_id(page, "role-note").is_displayed()


def test_two_browsers_agree(page, gateway):
    other = new_browser(360, 800)
    try:
        open_page(other, gateway)
        for word in (0x81, 0x18):
            gateway.sim("set-inputs", SERIAL, word)
            want = ["Input %d: %s" % (n, "ON" if word >> (n - 1) & 1 else "OFF") for n in range(1, 9)]
            for driver in (page, other):
                wait_until(driver, lambda d: names(d, "#inputs .bit") == want, "inputs %#x" % word)
        assert names(page, "#outputs .bit") == names(other, "#outputs .bit")
        assert names(page, "#motors .motor") == names(other, "#motors .motor")
        assert console_errors(other) == []
    finally:
        other.quit()


def test_gateway_restarted_gives_banner_then_fresh_state(page, gateway):
    gateway.stop()
    wait_until(page, lambda d: by_id(d, "banner").is_displayed(), "the lost-connection banner")
    assert "lost" in by_id(page, "banner").text
    assert not output(page, 1).is_enabled()
    gateway.sim("set-inputs", SERIAL, 0x42)
    gateway.start()
    wait_until(page, connected, "the socket back", timeout=30)
    want = ["Input %d: %s" % (n, "ON" if n in (2, 7) else "OFF") for n in range(1, 9)]
    wait_until(page, lambda d: names(d, "#inputs .bit") == want, "the fresh inputs")
    assert not by_id(page, "banner").is_displayed()


# A page served from another loopback port that opens the gateway's socket.
FOREIGN_PAGE = b"""<!doctype html><title>elsewhere</title><script>
window.outcome = 'pending';
const ws = new WebSocket('ws://127.0.0.1:%d/ws');
ws.onopen = () => { window.outcome = 'open'; };
ws.onmessage = () => { window.outcome = 'message'; };
ws.onclose = () => { if (window.outcome === 'pending') window.outcome = 'refused'; };
</script>"""


def test_a_socket_from_a_foreign_origin_is_refused(browser, gateway):
    page = FOREIGN_PAGE % gateway.http_port

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        browser.get("http://127.0.0.1:%d/" % server.server_address[1])
        outcome = wait_until(browser, lambda d: d.execute_script(
            "return window.outcome !== 'pending' && window.outcome"), "the socket's outcome")
        assert outcome == "refused"
    finally:
        server.shutdown()
        server.server_close()


# Wraps the page's socket before the page runs: records what the page sends,
# and drops one state message when asked, as a message lost on the way would be.
SOCKET_TAP = """
(() => {
  const Real = window.WebSocket;
  window.sentByPage = [];
  window.dropNextState = false;
  window.WebSocket = function (url, protocols) {
    const ws = new Real(url, protocols);
    const send = ws.send.bind(ws);
    ws.send = (data) => { window.sentByPage.push(JSON.parse(data)); send(data); };
    ws.addEventListener('message', (e) => {
      if (window.dropNextState && JSON.parse(e.data).type === 'state') {
        window.dropNextState = false;
        e.stopImmediatePropagation();
      }
    });
    return ws;
  };
  window.WebSocket.prototype = Real.prototype;
})();"""


def test_a_gap_in_seq_and_a_shown_tab_ask_for_a_snapshot(browser, gateway):
    tap = browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SOCKET_TAP})
    try:
        gateway.sim("set-inputs", SERIAL, 0)
        open_page(browser, gateway)
        seq = browser.execute_script("return window.k7page.seq")
        browser.execute_script("window.dropNextState = true")
        gateway.sim("set-inputs", SERIAL, 1)
        wait_until(browser, lambda d: d.execute_script("return !window.dropNextState"),
                   "a state message dropped")
        assert label_of(browser, "#inputs .bit") == "Input 1: OFF"
        gateway.sim("set-inputs", SERIAL, 3)
        wait_until(browser, lambda d: {"type": "snapshot"} in d.execute_script("return window.sentByPage"),
                   "the page asking for a snapshot after the gap")
        wait_until(browser, lambda d: names(d, "#inputs .bit")[:3] ==
                   ["Input 1: ON", "Input 2: ON", "Input 3: OFF"], "the snapshot's inputs")
        assert browser.execute_script("return window.k7page.seq") >= seq + 2
        # The tab shown again: a snapshot, in case the socket slept meanwhile.
        browser.execute_script("""
            window.sentByPage = [];
            Object.defineProperty(document, 'visibilityState', {value: 'visible', configurable: true});
            document.dispatchEvent(new Event('visibilitychange'));""")
        assert browser.execute_script("return window.sentByPage") == [{"type": "snapshot"}]
    finally:
        browser.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", tap)


# Where the page puts the outputs, and whether anything sticks out sideways.
LAYOUT = """
    const boxes = [...document.querySelectorAll('#outputs .bit .box')].map(b => b.getBoundingClientRect());
    return {overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
            rows: new Set(boxes.map(r => Math.round(r.top))).size,
            right: Math.max(...boxes.map(r => r.right))};"""


@pytest.mark.parametrize("width, rows", [(360, 8), (1280, 1)])
def test_the_panel_fits_narrow_and_wide(browser, gateway, width, rows):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    try:
        open_page(browser, gateway)
        layout = browser.execute_script(LAYOUT)
        assert layout["overflow"] <= 0, layout
        # A column of eight when narrow, a band of eight when wide.
        assert layout["rows"] == rows, layout
        assert layout["right"] <= width
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
