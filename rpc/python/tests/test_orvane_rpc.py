"""The Python binding against the real module: orvane-host loads it and plays the host, fed its
script one step at a time, and the binding plays the RPC side under the same unique VIPC_PREFIX.

Needs ORVANE_HOST (the orvane-host program) and ORVANE_RPC_LIBRARY (the built library) in the
environment, as CTest sets them.
"""
import os
import queue
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import orvane_rpc  # noqa: E402
from orvane_host import SHM_FOLDER, WAIT_S, Host, remove_objects  # noqa: E402

QUIET_MS = 200  # how long a step waits for what must not come


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.prefix = "opy%d_%s_" % (os.getpid(), self._testMethodName[:40])
        remove_objects(self.prefix)
        self.addCleanup(remove_objects, self.prefix)

    def start_host(self, *commands):
        host = Host(self.prefix)
        self.addCleanup(host.close)
        host.run("load", *commands)
        return host

    def open_channel(self):
        channel = orvane_rpc.Channel(prefix=self.prefix)
        self.addCleanup(channel.close)
        return channel

    def receive(self, channel):
        message = channel.receive(WAIT_S * 1000)
        self.assertIsNotNone(message, "no message came")
        return message


class CommandTest(BridgeTest):
    def test_command_is_handed_back_and_posted(self):
        host = self.start_host("connect")
        channel = self.open_channel()
        self.assertTrue(channel.send_command(0x2D82, b"payload", WAIT_S * 1000))
        host.run("expect-post 0x2d82 timeout=%d" % (WAIT_S * 1000))
        self.assertEqual(channel.counters()["handBacks"], 1)

    def test_ds_request_is_answered_as_a_message(self):
        self.start_host("connect", "ds-result 3")
        channel = self.open_channel()
        channel.send_ds_request(b"", WAIT_S * 1000)
        answer = self.receive(channel)
        self.assertEqual(orvane_rpc.header(answer).msgType, 0x1206)
        self.assertEqual(len(answer), 28)
        self.assertEqual(struct.unpack_from("<i", answer, 24)[0], 3)
        self.assertEqual(channel.counters()["handBacks"], 0)

    def test_bad_argument_raises(self):
        self.start_host("connect")
        channel = self.open_channel()
        with self.assertRaises(orvane_rpc.RpcError) as raised:
            channel.send_command(0x2D8B)  # not a type the module hands back
        self.assertEqual(raised.exception.result, orvane_rpc.RESULTS["BAD_ARGUMENT"])
        self.assertEqual(orvane_rpc.type_name(0x1205), "DS_QUALITY_MODE_REQUEST")


class MessageTest(BridgeTest):
    def test_messages_arrive_with_the_bytes_the_module_copies(self):
        host = self.start_host("connect")
        channel = self.open_channel()
        cases = [("config yuv=1", 0x308B, 4140), ("send VMSG_KVT_DATA len=100", 0x308C, 100),
                 ("send VMSG_KVT_NOTIFY len=60", 0x308A, 40)]
        for command, msg_type, length in cases:
            with self.subTest(command):
                host.run(command)
                message = self.receive(channel)
                self.assertEqual(orvane_rpc.header(message).msgType, msg_type)
                self.assertEqual(len(message), length)

    def test_two_copies_before_a_read_count_a_repeat(self):
        host = self.start_host("connect")
        channel = self.open_channel()
        host.run("send VMSG_KVT_NOTIFY", "send VMSG_KVT_DATA len=64")
        self.assertEqual(orvane_rpc.header(self.receive(channel)).msgType, 0x308C)
        self.assertIsNone(channel.receive(QUIET_MS))
        counters = channel.counters()
        self.assertEqual((counters["messages"], counters["repeats"]), (1, 1))

    def test_callback_thread_passes_messages_on(self):
        host = self.start_host("connect")
        channel = self.open_channel()
        arrived = queue.Queue()
        channel.start_callback(arrived.put)
        with self.assertRaises(orvane_rpc.RpcError):
            channel.receive(0)  # busy while the thread runs
        host.run("send VMSG_KVT_NOTIFY")
        self.assertEqual(orvane_rpc.header(arrived.get(timeout=WAIT_S)).msgType, 0x308A)
        self.assertTrue(channel.send_command(0x3084, b"", WAIT_S * 1000))
        channel.stop_callback()
        self.assertTrue(arrived.empty())


class ProtocolNamesTest(unittest.TestCase):
    def test_names_and_size_are_the_protocol_headers(self):
        header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                              "include", "OrvaneProtocol.h")
        with open(header, encoding="utf-8") as file:
            defined = dict(re.findall(r'^#define (ORVANE_\w+) "?([^"\s]+)"?$', file.read(),
                                      re.MULTILINE))
        self.assertEqual((orvane_rpc.SHARED_MEMORY_NAME, orvane_rpc.TO_RPC_SEMAPHORE_NAME,
                          orvane_rpc.TO_MODULE_SEMAPHORE_NAME, str(orvane_rpc.BUFFER_SIZE)),
                         (defined["ORVANE_SHARED_MEMORY_NAME"],
                          defined["ORVANE_TO_RPC_SEMAPHORE_NAME"],
                          defined["ORVANE_TO_MODULE_SEMAPHORE_NAME"],
                          defined["ORVANE_BUFFER_SIZE"]))


class LifecycleTest(BridgeTest):
    def test_with_the_module_absent_commands_time_out(self):
        channel = self.open_channel()
        self.assertFalse(channel.send_command(0x2D82, b"", QUIET_MS))
        self.assertIsNone(channel.receive(QUIET_MS))

    def test_stop_message_then_restart(self):
        host = self.start_host("connect")
        channel = self.open_channel()
        host.run("stop")
        self.assertTrue(orvane_rpc.is_stop_message(self.receive(channel)))
        self.assertFalse(channel.send_command(0x2D83, b"", QUIET_MS))
        host.run("connect")
        self.assertTrue(channel.send_command(0x2D83, b"", WAIT_S * 1000))

    @unittest.skipUnless(os.path.isdir(SHM_FOLDER), "Linux objects only")
    def test_object_open_to_others_is_refused_by_name(self):
        name = self.prefix + orvane_rpc.SHARED_MEMORY_NAME
        path = os.path.join(SHM_FOLDER, name)
        descriptor = os.open(path, os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o600)
        os.fchmod(descriptor, 0o666)
        os.close(descriptor)
        with self.assertRaises(orvane_rpc.RpcError) as raised:
            orvane_rpc.Channel(prefix=self.prefix)
        self.assertEqual(raised.exception.result, orvane_rpc.RESULTS["REFUSED"])
        self.assertEqual(raised.exception.text,
                         '"/%s" refused: mode 666 grants group or other access' % name)


if __name__ == "__main__":
    unittest.main()
