"""The stubs of the compiled module match it, and the typed package, its
asyncio part and the examples pass mypy --strict."""

import os
import subprocess
import sys
from pathlib import Path

import k7

PACKAGE = Path(k7.__file__).parent
EXAMPLES = Path(__file__).resolve().parents[2] / "examples" / "python"


def mypy(*args: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, MYPYPATH=str(PACKAGE.parent))
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True,
                          env=env, timeout=240, cwd=PACKAGE.parent)


def test_version_is_the_projects():
    assert k7.__version__ == os.environ["K7_PROJECT_VERSION"]


def test_stubs_match_the_module():
    allow = Path(__file__).with_name("stubtest-allowlist")
    checked = mypy("mypy.stubtest", "k7._k7", "--concise", "--allowlist", str(allow))
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_package_and_examples_are_typed():
    files = [str(p) for p in sorted(EXAMPLES.glob("*.py"))]
    assert files, f"no examples in {EXAMPLES}"
    checked = mypy("mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                   str(PACKAGE), *files)
    assert checked.returncode == 0, checked.stdout + checked.stderr
