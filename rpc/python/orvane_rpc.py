"""The RPC side of the Orvane server bridge for Python: a binding of the orvane_rpc C library with
ctypes alone. What orvane_rpc.h says of threads, time-outs and an absent, stopped or restarted
module holds here too.

The library is found through the environment variable ORVANE_RPC_LIBRARY (its path), else beside
this file, else where an installed tree keeps it (this file in lib/python, the library in lib/,
on Windows in bin/), else on the system's library path. Result codes come from the library
itself: RESULTS maps each name ("TIMEOUT", ...) to its value.
"""
import collections
import ctypes
import ctypes.util
import os
import struct

_NAMES = {"nt": "orvane_rpc.dll"}
_DEFAULT_NAME = "liborvane_rpc.so"
# Where the library lies from this file: beside it, or in an installed tree.
_FOLDERS = {"nt": (".", os.path.join("..", "..", "bin"))}
_DEFAULT_FOLDERS = (".", "..")

# The protocol's names and size of the shared objects (OrvaneProtocol.h), without VIPC_PREFIX.
SHARED_MEMORY_NAME = "THIRDPARTY_SMM"
TO_RPC_SEMAPHORE_NAME = "FROM_PLUGIN_TO_RPC"
TO_MODULE_SEMAPHORE_NAME = "FROM_RPC_TO_PLUGIN"
BUFFER_SIZE = 10240

# Any negative time-out waits without limit.
WAIT_FOREVER = -1

# MsgHeader of include/OrvaneProtocol.h: little-endian 32-bit fields after four free bytes each.
Header = collections.namedtuple("Header", "srcModuleId dstModuleId msgType msgLen")
_HEADER = struct.Struct("<4xi4xiii")


def _library_path():
    explicit = os.environ.get("ORVANE_RPC_LIBRARY")
    if explicit:
        return explicit
    name = _NAMES.get(os.name, _DEFAULT_NAME)
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in _FOLDERS.get(os.name, _DEFAULT_FOLDERS):
        path = os.path.normpath(os.path.join(here, folder, name))
        if os.path.exists(path):
            return path
    return ctypes.util.find_library("orvane_rpc") or name


class _Options(ctypes.Structure):
    _fields_ = [("prefix", ctypes.c_char_p), ("bufferName", ctypes.c_char_p),
                ("toRpcName", ctypes.c_char_p), ("toModuleName", ctypes.c_char_p)]


class _Counters(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint64)
                for name in ("messages", "handBacks", "repeats", "lateHandBacks", "torn",
                             "dropped")]


_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


def _declare(lib):
    handle, i32, size, text = ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t, ctypes.c_char_p
    signatures = {
        "orvane_rpc_open": (ctypes.c_int, [ctypes.POINTER(_Options), ctypes.POINTER(handle),
                                           text, size]),
        "orvane_rpc_close": (None, [handle]),
        "orvane_rpc_send_command": (ctypes.c_int, [handle, i32, text, size, i32]),
        "orvane_rpc_send_ds_request": (ctypes.c_int, [handle, text, size, i32]),
        "orvane_rpc_receive": (ctypes.c_int, [handle, ctypes.c_void_p, size,
                                              ctypes.POINTER(size), i32]),
        "orvane_rpc_start_callback": (ctypes.c_int, [handle, _CALLBACK, ctypes.c_void_p]),
        "orvane_rpc_stop_callback": (ctypes.c_int, [handle]),
        "orvane_rpc_is_stop_message": (ctypes.c_int, [text, size]),
        "orvane_rpc_get_counters": (ctypes.c_int, [handle, ctypes.POINTER(_Counters)]),
        "orvane_rpc_last_error": (size, [handle, ctypes.c_void_p, size]),
        "orvane_rpc_result_name": (text, [ctypes.c_int]),
        "orvane_rpc_type_name": (text, [i32]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


_lib = _declare(ctypes.CDLL(_library_path()))


def result_name(result):
    """The library's name of a result, e.g. "ORVANE_RPC_TIMEOUT"."""
    return _lib.orvane_rpc_result_name(result).decode()


# Every result the library names, by its name without the prefix; they are 0 and a few negatives.
RESULTS = {result_name(code)[len("ORVANE_RPC_"):]: code
           for code in range(-64, 1) if result_name(code).startswith("ORVANE_RPC_")}


def type_name(msg_type):
    """The protocol's name of a message type, or None for a type known by value."""
    name = _lib.orvane_rpc_type_name(msg_type)
    return name.decode() if name is not None else None


def header(message):
    """The header of a message (bytes), as a Header."""
    return Header(*_HEADER.unpack_from(message))


def is_stop_message(message):
    return _lib.orvane_rpc_is_stop_message(message, len(message)) != 0


class RpcError(Exception):
    """A call that failed: result is the library's code, text what it said."""

    def __init__(self, result, text=""):
        self.result = result
        self.text = text
        super().__init__(result_name(result) + (": " + text if text else ""))


def _encoded(value):
    return value.encode() if value is not None else None


class Channel:
    """The buffer and both semaphores, opened (created when missing) for the RPC side. A None
    name takes the library's default; the prefix defaults to the environment's VIPC_PREFIX."""

    def __init__(self, prefix=None, buffer_name=None, to_rpc_name=None, to_module_name=None):
        options = _Options(_encoded(prefix), _encoded(buffer_name), _encoded(to_rpc_name),
                           _encoded(to_module_name))
        handle = ctypes.c_void_p()
        error = ctypes.create_string_buffer(512)
        result = _lib.orvane_rpc_open(ctypes.byref(options), ctypes.byref(handle), error,
                                      len(error))
        if result != RESULTS["OK"]:
            raise RpcError(result, error.value.decode(errors="replace"))
        self._handle = handle
        self._callback = None  # kept alive while the library may call it
        self._buffer = ctypes.create_string_buffer(64)

    def close(self):
        """Stops the callback thread and closes the objects."""
        if getattr(self, "_handle", None):  # also when the open failed
            _lib.orvane_rpc_close(self._handle)
            self._handle = ctypes.c_void_p()
        self._callback = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def _check(self, result):
        if result != RESULTS["OK"]:
            raise RpcError(result, self.last_error())

    def send_command(self, msg_type, payload=b"", timeout_ms=2000):
        """Writes a command of a type the module hands back and waits for its hand-back: True
        when it came, False after timeout_ms."""
        payload = bytes(payload)
        result = _lib.orvane_rpc_send_command(self._handle, msg_type, payload, len(payload),
                                              timeout_ms)
        if result == RESULTS["TIMEOUT"]:
            return False
        self._check(result)
        return True

    def send_ds_request(self, payload=b"", timeout_ms=2000):
        """Writes DS_QUALITY_MODE_REQUEST; its answer comes as a message."""
        payload = bytes(payload)
        self._check(_lib.orvane_rpc_send_ds_request(self._handle, payload, len(payload),
                                                    timeout_ms))

    def receive(self, timeout_ms=2000):
        """The module's next message as bytes, or None after timeout_ms."""
        size = ctypes.c_size_t()
        while True:
            result = _lib.orvane_rpc_receive(self._handle, self._buffer, len(self._buffer),
                                             ctypes.byref(size), timeout_ms)
            if result != RESULTS["TOO_SMALL"]:
                break
            self._buffer = ctypes.create_string_buffer(size.value)  # the message stays first
            timeout_ms = 0
        if result == RESULTS["TIMEOUT"]:
            return None
        self._check(result)
        return self._buffer.raw[:size.value]

    def start_callback(self, callback):
        """Passes each module message (bytes) to callback, on the library's thread."""
        def trampoline(user, message, size):
            callback(ctypes.string_at(message, size))

        wrapped = _CALLBACK(trampoline)
        self._check(_lib.orvane_rpc_start_callback(self._handle, wrapped, None))
        self._callback = wrapped

    def stop_callback(self):
        self._check(_lib.orvane_rpc_stop_callback(self._handle))

    def counters(self):
        """What the channel has seen, and what the protocol lost: a dict of the C counters."""
        counters = _Counters()
        self._check(_lib.orvane_rpc_get_counters(self._handle, ctypes.byref(counters)))
        return {name: getattr(counters, name) for name, _ in _Counters._fields_}

    def last_error(self):
        """The text of the channel's last system failure, or ""."""
        length = _lib.orvane_rpc_last_error(self._handle, None, 0)
        text = ctypes.create_string_buffer(length + 1)
        _lib.orvane_rpc_last_error(self._handle, text, len(text))
        return text.value.decode(errors="replace")
