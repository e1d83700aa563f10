"""The README's examples for RPC-side authors: the README shows each file as it is, and each one,
run against the real module through orvane-host, gets its command handed back, prints the
messages the host sends and ends at the stop message; an object open to others it reports by
its name and why.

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
from orvane_host import EMULATOR, SHM_FOLDER, WAIT_S, Host, Lines, remove_objects  # noqa: E402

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


def shared_memory_name():
    """The buffer's name, from the protocol's one definition."""
    with open(os.path.join(SOURCE, "include", "OrvaneProtocol.h"), encoding="utf-8") as header:
        return re.search(r'^#define ORVANE_SHARED_MEMORY_NAME "([^"]+)"$', header.read(),
                         re.MULTILINE).group(1)


class ExampleRunTest(unittest.TestCase):
    """Each example beside orvane-host; every step waits for the example's line before the
    host's next copy, so no copy overwrites one the example has not read."""

    # The variable that names each example, and what runs it.
    PROGRAMS = [("ORVANE_EXAMPLE_C", EMULATOR), ("ORVANE_EXAMPLE_C_STATIC", EMULATOR),
                ("ORVANE_EXAMPLE_CPP", EMULATOR), ("ORVANE_EXAMPLE_PY", [sys.executable])]

    def each_example(self, test):
        for variable, runner in self.PROGRAMS:
            with self.subTest(variable):
                if not os.environ.get(variable):
                    self.skipTest(variable + " not set")
                prefix = "oex%d_%s_" % (os.getpid(), variable[len("ORVANE_EXAMPLE_"):])
                remove_objects(prefix)
                try:
                    test(prefix, runner + [os.environ[variable]])
                finally:
                    remove_objects(prefix)

    def start(self, prefix, command):
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=dict(os.environ, VIPC_PREFIX=prefix))
        self.addCleanup(self.end, process)
        return process

    @staticmethod
    def end(process):
        process.kill()
        process.wait()
        process.stdout.close()
        process.stderr.close()

    def test_command_messages_and_stop(self):
        def run(prefix, command):
            host = Host(prefix)
            try:
                host.run("load", "connect")
                process = self.start(prefix, command)
                lines = Lines(process.stdout)

                def expect(line):
                    got = lines.next()
                    if got != line:
                        self.fail("expected %r, the example printed %r (%s)" %
                                  (line, got, process.stderr.read() if got is None else ""))

                expect("command 0x2d82 handed back")
                host.run("expect-post 0x2d82 1 timeout=%d" % (WAIT_S * 1000))
                for step, line in [("config", "message VMSG_KVT_CONFIG: 4140 bytes"),
                                   ("send VMSG_KVT_NOTIFY", "message VMSG_KVT_NOTIFY: 40 bytes"),
                                   ("stop", "message VMSG_KVT_STOP: 24 bytes")]:
                    host.run(step)
                    expect(line)
                expect("the bridge stopped")
                expect(None)
                self.assertEqual(process.wait(timeout=WAIT_S), 0, process.stderr.read())
            finally:
                host.close()

        self.each_example(run)

    @unittest.skipUnless(os.path.isdir(SHM_FOLDER) and not EMULATOR, "Linux objects only")
    def test_refused_object_is_reported_by_name(self):
        def run(prefix, command):
            name = prefix + shared_memory_name()
            descriptor = os.open(os.path.join(SHM_FOLDER, name), os.O_CREAT | os.O_RDWR, 0o600)
            os.fchmod(descriptor, 0o666)
            os.close(descriptor)
            process = self.start(prefix, command)
            self.assertEqual(process.wait(timeout=WAIT_S), 1)
            error = process.stderr.read()
            self.assertIn("ORVANE_RPC_REFUSED", error)
            self.assertIn('"/%s" refused: mode 666 grants group or other access' % name, error)

        self.each_example(run)


if __name__ == "__main__":
    unittest.main()
