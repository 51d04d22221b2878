"""The page of an operator signed in: switching outputs, pulsing them,
running motors, all from the keyboard too, and the failed state."""

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import (SERIAL, Gateway, by_id, label_of, names, output, poll_until, signed_in,
                      users_file, wait_until)

OPERATOR = ("ada", "operator", "ada's secret")


@pytest.fixture(scope="module")
def gateway(folder):
    g = Gateway(folder, ["--http-users", users_file(folder, [OPERATOR])]).start()
    yield g
    g.stop()


@pytest.fixture(scope="module")
def signed(browser, gateway):
    browser.get(gateway.url)
    signed_in(browser, OPERATOR[0], OPERATOR[2])
    return browser


@pytest.fixture
def page(signed, gateway):
    gateway.sim("set-inputs", SERIAL, 0)
    wait_until(signed, lambda d: names(d, "#inputs .bit")[0] == "Input 1: OFF", "inputs off")
    return signed


def test_keyboard_reaches_every_control(page):
    page.find_element(By.TAG_NAME, "body").click()
    reached = []
    for _ in range(12):
        page.switch_to.active_element.send_keys(Keys.TAB)
        reached.append(page.switch_to.active_element.get_attribute("aria-label"))
    for name in ["Output %d: ON" % n for n in range(1, 9)] + ["Motor 1: OFF", "Motor 2: OFF"]:
        assert name in reached
    # Enter on a focused output opens its dialog, as a click does; Escape closes it.
    for _ in range(12):
        if page.switch_to.active_element.get_attribute("aria-label") == "Output 2: ON":
            break
        page.switch_to.active_element.send_keys(Keys.TAB)
    page.switch_to.active_element.send_keys(Keys.ENTER)
    wait_until(page, lambda d: by_id(d, "output-dialog").is_displayed(), "the dialog from Enter")
    assert by_id(page, "output-dialog-title").text == "TTL Output # 2"
    page.switch_to.active_element.send_keys(Keys.ESCAPE)
    wait_until(page, lambda d: not by_id(d, "output-dialog").is_displayed(), "Escape closing it")
    assert page.switch_to.active_element.get_attribute("aria-label") == "Output 2: ON"


def test_operator_switches_output_3(page, gateway):
    output(page, 3).click()
    assert by_id(page, "output-dialog-title").text == "TTL Output # 3"
    by_id(page, "output-off").click()
    poll_until(lambda: gateway.output_byte() == 0b100, "output 3 off on the bus")
    wait_until(page, lambda d: output(d, 3).get_attribute("aria-label") == "Output 3: OFF",
               "output 3 shown off")
    assert "lit-off" in by_id(page, "lamp-off").get_attribute("class")
    assert [by_id(page, b).get_attribute("aria-pressed") for b in ("output-on", "output-off")] == \
        ["false", "true"]
    by_id(page, "output-on").click()
    poll_until(lambda: gateway.output_byte() == 0, "output 3 back on")
    page.find_element(By.CSS_SELECTOR, "#output-dialog .ok").click()
    # The keyboard goes on from the output that opened the dialog.
    assert page.switch_to.active_element.get_attribute("aria-label").startswith("Output 3")


def test_pulse_inverts_and_puts_back(page, gateway):
    gateway.sim("log", "--clear")
    output(page, 5).click()
    by_id(page, "output-pulse").click()

    def writes():
        lines = [line for line in gateway.sim("log", "K7SetOutput").splitlines() if line.strip()]
        return lines if len(lines) >= 2 else None
    first, second = poll_until(writes, "the pulse's two writes")[:2]
    assert first.endswith(", 16) = 0") and second.endswith(", 0) = 0"), (first, second)
    page.find_element(By.CSS_SELECTOR, "#output-dialog .ok").click()


def test_motor_runs_forward_and_stops(page, gateway):
    page.find_element(By.CSS_SELECTOR, "#motors .motor:nth-child(2)").click()
    assert by_id(page, "motor-dialog-title").text == "Motor #2"
    page.find_element(By.CSS_SELECTOR, "#motor-dialog [data-motor=forward]").click()
    wait_until(page, lambda d: label_of(d, "#motors .motor:nth-child(2)") == "Motor 2: Forward",
               "motor 2 shown forward")
    assert int(gateway.sim("get", "motors", SERIAL), 0) & 0xC0 == 0x40
    assert by_id(page, "motor-dialog-picture").get_attribute("src").endswith("arrow_right.svg")
    page.find_element(By.CSS_SELECTOR, "#motor-dialog [data-motor=off]").click()
    poll_until(lambda: int(gateway.sim("get", "motors", SERIAL), 0) & 0xC0 == 0, "motor 2 off")
    page.find_element(By.CSS_SELECTOR, "#motor-dialog .ok").click()


def test_failed_state_shows_its_text_and_restart(page, gateway):
    gateway.sim("fail", "K7GetInput", 7)
    wait_until(page, lambda d: by_id(d, "failed").is_displayed(), "the failed state")
    assert by_id(page, "failed-title").text == "The K7 Failed"
    assert by_id(page, "failure").text
    assert all(not e.is_enabled() for e in page.find_elements(By.CSS_SELECTOR, "#outputs .bit"))
    assert all(not e.is_enabled() for e in page.find_elements(By.CSS_SELECTOR, "#motors .motor"))
    gateway.sim("fail", "K7GetInput", 0)
    restart = by_id(page, "restart")
    assert restart.is_displayed() and restart.is_enabled()
    restart.click()
    wait_until(page, lambda d: not by_id(d, "failed").is_displayed(), "the restart")
    assert output(page, 1).is_enabled()
