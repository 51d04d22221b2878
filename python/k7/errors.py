"""Why the K7 refused or failed, as classes to catch: every one is a k7.Error."""

from typing import Tuple


class Error(Exception):
    """Anything the K7 or its driver refused."""


class BusError(Error):
    """A driver call returned a code other than 0; `text` is the driver's words."""

    def __init__(self, message: str, call: str = "", code: int = 0, text: str = "") -> None:
        super().__init__(message)
        self.call = call
        self.code = code
        self.text = text


class Timeout(Error, TimeoutError):
    """A wait ran to its timeout with nothing to show."""


class Closed(Error):
    """The device was closed, before the call or while it waited."""


class NoK7(Error):
    """No K7 on the bus, or none with the serial asked for."""


class SeveralK7(Error):
    """Several K7s on the bus and no serial to choose one by."""

    def __init__(self, message: str, serials: Tuple[int, ...] = ()) -> None:
        super().__init__(message)
        self.serials = serials


class Busy(Error):
    """Another controller holds the K7; pid is 0 while it has not named itself."""

    def __init__(self, message: str, program: str = "", pid: int = 0) -> None:
        super().__init__(message)
        self.program = program
        self.pid = pid


class DriverError(Error):
    """The driver library is missing, cannot be loaded, or lacks a function."""


class FailedState(Error):
    """A write while the K7 is in the failed state: restart() first."""


class UnknownState(Error):
    """The bytes last written are unknown, so one line cannot be changed from them."""


class ParseError(Error, ValueError):
    """A bit string, line or motor that the K7 does not have."""
