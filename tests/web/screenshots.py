#!/usr/bin/env python3
"""Takes the web panel's screenshots for the README, at 360 x 800 and
1280 x 800, from a gateway on a private simulated bus with some traffic in
its timeline; run by hand:

    K7GATEWAY=build/bin/k7gateway RLBSIM=build/bin/rlbsim \\
        /usr/bin/python3 tests/web/screenshots.py docs/screenshots
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from conftest import SERIAL, Gateway, new_browser, signed_in, users_file  # noqa: E402

# Inputs over about 20 s: a slow count on the low lines, a blink on line 8.
PATTERN = [0x00, 0x81, 0x03, 0x82, 0x05, 0x86, 0x07, 0x88, 0x49, 0x8A, 0x4B, 0xA6]


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "docs/screenshots")
    folder = tempfile.mkdtemp(prefix="k7shots.")
    users = users_file(folder, [("ada", "operator", "ada's secret")])
    gateway = Gateway(folder, ["--http-users", users]).start()
    wide = new_browser(1280, 800)
    narrow = new_browser(360, 800)
    try:
        for driver, width in ((wide, 1280), (narrow, 360)):
            # The viewport itself at the size named, whatever the window adds.
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": 800, "deviceScaleFactor": 1, "mobile": False})
            driver.get(gateway.url)
            signed_in(driver, "ada", "ada's secret")
        for i, word in enumerate(PATTERN):
            gateway.sim("set-inputs", SERIAL, word)
            if i == 5:
                # Output 3 off and motor 1 forward through the page, as an operator would.
                wide.execute_script("""
                    document.querySelector('#outputs .bit:nth-child(3)').click();
                    document.getElementById('output-off').click();
                    document.getElementById('output-dialog').close();
                    document.querySelector('#motors .motor').click();
                    document.querySelector('#motor-dialog [data-motor=forward]').click();
                    document.getElementById('motor-dialog').close();""")
            time.sleep(1.6)
        time.sleep(0.5)
        os.makedirs(out, exist_ok=True)
        wide.save_screenshot(os.path.join(out, "web-panel-1280.png"))
        narrow.save_screenshot(os.path.join(out, "web-panel-360.png"))
    finally:
        wide.quit()
        narrow.quit()
        gateway.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
