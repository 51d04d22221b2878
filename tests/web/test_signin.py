"""The page against a gateway with sign-in in use: the form, wrong passwords
and the per-peer limit, a viewer who may only watch, an operator."""

import re

import pytest
from selenium.webdriver.common.by import By

from conftest import (SERIAL, Gateway, by_id, console_errors, sign_in, sign_out, signed_in,
                      users_file, wait_until)

OPERATOR = ("ada", "operator", "ada's secret")
VIEWER = ("bob", "viewer", "bob's secret")


@pytest.fixture(scope="module")
def gateway(folder):
    users = users_file(folder, [OPERATOR, VIEWER])
    g = Gateway(folder, ["--http-users", users]).start()
    yield g
    g.stop()


def test_the_form_comes_first(browser, gateway):
    browser.get(gateway.url)
    wait_until(browser, lambda d: by_id(d, "signin").is_displayed(), "the sign-in form")
    assert not by_id(browser, "panel").is_displayed()
    # Which K7 this is only once signed in.
    assert browser.title == "RLB-K7"
    assert console_errors(browser) == []


def test_a_wrong_password_is_told(browser, gateway):
    browser.get(gateway.url)
    sign_in(browser, "ada", "not ada's secret")
    wait_until(browser, lambda d: by_id(d, "signin-error").text, "the refusal")
    assert by_id(browser, "signin-error").text == "Wrong name or password."
    assert not by_id(browser, "panel").is_displayed()


# A command forged from the page itself, on a socket of its own: the viewer's
# cookie goes with it, so only the gateway's check stands in its way.
FORGE = """
    const done = arguments[arguments.length - 1];
    const ws = new WebSocket('ws://' + location.host + '/ws');
    ws.onmessage = (e) => {
        const m = JSON.parse(e.data);
        if (m.type === 'snapshot') ws.send(JSON.stringify({type: 'output', id: 77, line: 3, on: false}));
        if (m.type === 'result' && m.id === 77) { ws.close(); done(m); }
    };
    ws.onclose = () => done('closed');"""


def test_a_viewer_watches_only(browser, gateway):
    browser.get(gateway.url)
    signed_in(browser, *VIEWER[::2])
    assert browser.execute_script("return window.k7page.role") == "viewer"
    assert all(not e.is_enabled() for e in browser.find_elements(By.CSS_SELECTOR, "#outputs .bit"))
    assert all(not e.is_enabled() for e in browser.find_elements(By.CSS_SELECTOR, "#motors .motor"))
    assert by_id(browser, "role-note").is_displayed()
    assert "bob (viewer)" in by_id(browser, "user").text
    before = gateway.output_byte()
    browser.set_script_timeout(20)
    result = browser.execute_async_script(FORGE)
    assert result == "closed" or result["ok"] is False, result
    assert gateway.output_byte() == before
    sign_out(browser)


def test_an_operator_switches_and_signs_out(browser, gateway):
    browser.get(gateway.url)
    signed_in(browser, *OPERATOR[::2])
    assert browser.execute_script("return window.k7page.role") == "operator"
    assert browser.title == "RLB-K7 #%d" % SERIAL
    browser.find_element(By.CSS_SELECTOR, "#outputs .bit:nth-child(3)").click()
    by_id(browser, "output-off").click()
    wait_until(browser, lambda d: gateway.output_byte() == 0b100, "output 3 off on the bus")
    by_id(browser, "output-on").click()
    wait_until(browser, lambda d: gateway.output_byte() == 0, "output 3 back on")
    browser.find_element(By.CSS_SELECTOR, "#output-dialog .ok").click()
    sign_out(browser)
    assert browser.title == "RLB-K7"
    # The cookie is gone: a fresh load asks again.
    browser.get(gateway.url)
    wait_until(browser, lambda d: by_id(d, "signin").is_displayed(), "the form after reloading")


def test_too_many_failed_signins_are_held_off(browser, gateway):
    browser.get(gateway.url)
    limit = re.compile(r"^Too many failed sign-ins; try again in \d+ s\.$")
    for _ in range(30):
        sign_in(browser, "ada", "guess")
        wait_until(browser, lambda d: by_id(d, "signin-error").text, "an answer")
        if limit.match(by_id(browser, "signin-error").text):
            break
        assert by_id(browser, "signin-error").text == "Wrong name or password."
    assert limit.match(by_id(browser, "signin-error").text)
    # The right password is held off too, while the limit lasts.
    sign_in(browser, *OPERATOR[::2])
    wait_until(browser, lambda d: by_id(d, "signin-error").text, "an answer")
    assert limit.match(by_id(browser, "signin-error").text)
