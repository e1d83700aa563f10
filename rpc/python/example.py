"""A small RPC side: sends one command to the Orvane client, then prints what the module sends
until it stops the bridge or nothing comes for a while. Run it beside a host that loads the
module, with the same VIPC_PREFIX, e.g. (a copy overwrites the one before it unless it was read,
hence the waits):

    printf 'load\\nconnect\\nwait 500\\nconfig\\nwait 100\\nstop\\n' | orvane-host &
    python3 example.py
"""
import argparse
import sys

import orvane_rpc


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--type", type=lambda text: int(text, 0), default=0x2D82,
                        help="the command's type (default 0x2d82)")
    parser.add_argument("--timeout-ms", type=int, default=5000,
                        help="the longest wait for a hand-back or a message (default 5000)")
    args = parser.parse_args()

    with orvane_rpc.Channel() as channel:
        # The module may start after us: a command without a hand-back is sent again.
        while not channel.send_command(args.type, b"hello", args.timeout_ms):
            print("no hand-back yet; the bridge may not be running")
        print(f"command 0x{args.type:x} handed back")
        while True:
            message = channel.receive(args.timeout_ms)
            if message is None:
                print("nothing more came")
                break
            head = orvane_rpc.header(message)
            name = orvane_rpc.type_name(head.msgType) or f"0x{head.msgType:x}"
            print(f"message {name}: {len(message)} bytes")
            if orvane_rpc.is_stop_message(message):
                print("the bridge stopped")
                break
        print("counters:", channel.counters())
    return 0


if __name__ == "__main__":
    sys.exit(main())
