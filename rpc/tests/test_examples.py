"""The README's examples for RPC-side authors: the README shows each file as it is, and each one,
run against the real module through orvane-host, gets its command handed back, prints the
messages the host sends and ends at the stop message.

Environment, as CTest sets it: ORVANE_SOURCE_DIR; ORVANE_HOST (and ORVANE_EMULATOR); the
example programs ORVANE_EXAMPLE_C, ORVANE_EXAMPLE_C_STATIC (the C one on the static library),
ORVANE_EXAMPLE_CPP, ORVANE_EXAMPLE_PY (a missing one is skipped), the latter with the binding on
PYTHONPATH and, outside an installed tree, ORVANE_RPC_LIBRARY.
"""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["ORVANE_SOURCE_DIR"], "rpc", "python", "tests"))
from orvane_host import EMULATOR, WAIT_S, Host, Lines, remove_objects  # noqa: E402

SOURCE = os.environ["ORVANE_SOURCE_DIR"]
EXAMPLES = ["rpc/examples/command.c", "rpc/examples/command.cpp", "rpc/examples/command.py"]
# A block that shows a file: the comment naming it, then a fence of any language.
BLOCK = re.compile(r"<!-- file: (\S+) -->\n```[a-z+]*\n(.*?)^```$", re.DOTALL | re.MULTILINE)


class ReadmeTest(unittest.TestCase):
    def test_each_example_is_shown_as_it_is(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8", newline="") as readme:
            blocks = BLOCK.findall(readme.read())
        self.assertEqual(sorted(name for name, _ in blocks), sorted(EXAMPLES))
        for name, shown in blocks:
            with self.subTest(name):
                with open(os.path.join(SOURCE, name), encoding="utf-8", newline="") as file:
                    self.assertEqual(shown, file.read())


class ExampleRunTest(unittest.TestCase):
    """Each example beside orvane-host; every step waits for the example's line before the
    host's next copy, so no copy overwrites one the example has not read."""

    def run_example(self, variable, command):
        if not os.environ.get(variable):
            self.skipTest(variable + " not set")
        prefix = "oex%d_%s_" % (os.getpid(), variable[len("ORVANE_EXAMPLE_"):])
        remove_objects(prefix)
        self.addCleanup(remove_objects, prefix)
        host = Host(prefix)
        self.addCleanup(host.close)
        host.run("load", "connect")

        process = subprocess.Popen(command + [os.environ[variable]], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True,
                                   env=dict(os.environ, VIPC_PREFIX=prefix))
        self.addCleanup(self.end, process)
        lines = Lines(process.stdout)

        def expect(line):
            seen = []
            while True:
                got = lines.next()
                if got is None:
                    self.fail("the example ended (%s) before %r after %s: %s" %
                              (process.wait(), line, seen, process.stderr.read()))
                if got == line:
                    return
                seen.append(got)

        expect("command 0x2d82 handed back")
        host.run("expect-post 0x2d82 1 timeout=%d" % (WAIT_S * 1000))
        for step, line in [("config", "message VMSG_KVT_CONFIG: 4140 bytes"),
                           ("send VMSG_KVT_NOTIFY", "message VMSG_KVT_NOTIFY: 40 bytes"),
                           ("stop", "message VMSG_KVT_STOP: 24 bytes")]:
            host.run(step)
            expect(line)
        expect("the bridge stopped")
        self.assertEqual(process.wait(timeout=WAIT_S), 0, process.stderr.read())

    @staticmethod
    def end(process):
        process.kill()
        process.wait()
        process.stdout.close()
        process.stderr.close()

    def test_c(self):
        self.run_example("ORVANE_EXAMPLE_C", EMULATOR)

    def test_c_static(self):
        self.run_example("ORVANE_EXAMPLE_C_STATIC", EMULATOR)

    def test_cpp(self):
        self.run_example("ORVANE_EXAMPLE_CPP", EMULATOR)

    def test_python(self):
        self.run_example("ORVANE_EXAMPLE_PY", [sys.executable])


if __name__ == "__main__":
    unittest.main()
