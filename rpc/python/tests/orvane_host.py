"""orvane-host as the RPC side's tests drive it: the real module loaded by path, fed its script
one step at a time, under a VIPC_PREFIX of the test's own.

ORVANE_HOST names the program; ORVANE_EMULATOR, when set, the command that runs it (Wine, its
words separated by "|").
"""
import os
import queue
import subprocess
import threading

HOST = os.environ.get("ORVANE_HOST", "orvane-host")
EMULATOR = [word for word in os.environ.get("ORVANE_EMULATOR", "").split("|") if word]
WAIT_S = 10  # the longest wait for any one step: against hangs only
SHM_FOLDER = "/dev/shm"


def remove_objects(prefix):
    """Linux keeps named objects after their last user: remove those of prefix."""
    if not os.path.isdir(SHM_FOLDER):
        return
    for name in os.listdir(SHM_FOLDER):
        if name.startswith(prefix) or name.startswith("sem." + prefix):
            os.unlink(os.path.join(SHM_FOLDER, name))


class Lines:
    """A child process's standard output, line by line, read on a thread of its own."""

    def __init__(self, stream):
        self._lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self._lines.put(line.rstrip("\r\n"))
        self._lines.put(None)

    def next(self):
        """The next line, or None once the stream has ended."""
        return self._lines.get(timeout=WAIT_S)


class Host:
    """orvane-host reading its script from a pipe: each step ends with an echo line that the
    test waits for, so it knows the host got there."""

    def __init__(self, prefix):
        environment = dict(os.environ, VIPC_PREFIX=prefix, VLOG_LEVEL="1")
        self._process = subprocess.Popen(EMULATOR + [HOST, "--quiet"], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         text=True, env=environment)
        self._lines = Lines(self._process.stdout)
        self._steps = 0

    def run(self, *commands):
        """Runs the script lines; fails when the host reports a failure and ends."""
        self._steps += 1
        marker = "step %d done" % self._steps
        self._process.stdin.write("".join(line + "\n" for line in commands + ("echo " + marker,)))
        self._process.stdin.flush()
        seen = []
        while True:
            line = self._lines.next()
            if line is None:
                raise AssertionError("orvane-host ended with %d after %s" %
                                     (self._process.wait(), seen))
            if line == "host: " + marker:
                return seen
            seen.append(line)

    def close(self):
        self._process.stdin.close()
        try:
            self._process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._process.stdout.close()
