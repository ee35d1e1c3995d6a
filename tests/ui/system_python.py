"""Debian's python3-pil and python3-numpy belong to the system's interpreter:
a test script run by another python3 runs itself again under it, or skips."""
import os
import sys

SKIP = 77


def ensure_modules(*names):
    try:
        for name in names:
            __import__(name)
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.access(system, os.X_OK):
            os.execv(system, [system, *sys.argv])
        packages = " or ".join("python3-" + ("pil" if n == "PIL" else n) for n in names)
        print(f"skipped: {packages} is missing")
        sys.exit(SKIP)
