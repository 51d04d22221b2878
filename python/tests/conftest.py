"""A fresh simulated bus for every test: its own bus file, its own runtime
folder for the owner locks, the simulator library as the driver. CTest
names the built rlbsim command and library; without them the tests fail."""

import os
import subprocess
from pathlib import Path
from typing import Iterator

import pytest

RLBSIM = os.environ["RLBSIM_COMMAND"]
LIBRARY = os.environ["RLBSIM_LIBRARY"]
SERIAL = 417


class Bus:
    def __init__(self, folder: Path) -> None:
        self.folder = folder

    def run(self, *args: str) -> str:
        return subprocess.run([RLBSIM, *args], check=True, capture_output=True, text=True,
                              timeout=10).stdout

    def get(self, what: str, serial: int = SERIAL) -> int:
        return int(self.run("get", what, str(serial)), 0)

    def set_inputs(self, value: int, serial: int = SERIAL) -> None:
        self.run("set-inputs", str(serial), str(value))


@pytest.fixture
def bus(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Bus]:
    (tmp_path / "run").mkdir(mode=0o700)
    monkeypatch.setenv("RLBSIM_BUS", str(tmp_path / "bus"))
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path / "run"))
    monkeypatch.setenv("RLB_DRIVER", LIBRARY)
    made = Bus(tmp_path)
    made.run("init", "static")
    yield made
