"""An RPC side in Python: sends one command and waits for its hand-back, then prints the module's
messages until the bridge stops."""
import sys

import orvane_rpc

WAIT_MS = 10000
TRIES = 5


def main():
    with orvane_rpc.Channel() as channel:
        # False: the module is not running yet, or one of its messages overwrote the command
        # (that message is queued). TORN: a copy overlapped the command. Send it again.
        for _ in range(TRIES):
            try:
                if channel.send_command(0x2D82, b"hello", WAIT_MS):
                    break
                print("command 0x2d82: no hand-back, sending again", flush=True)
            except orvane_rpc.RpcError as error:
                if error.result != orvane_rpc.RESULTS["TORN"]:
                    raise
                print("command 0x2d82: torn, sending again", flush=True)
        else:
            print("command 0x2d82: no hand-back", file=sys.stderr)
            return 1
        print("command 0x2d82 handed back", flush=True)

        while True:
            message = channel.receive(WAIT_MS)
            if message is None:
                print("nothing came for %d ms" % WAIT_MS, file=sys.stderr)
                return 1
            name = orvane_rpc.type_name(orvane_rpc.header(message).msgType) or "(unnamed)"
            print("message %s: %d bytes" % (name, len(message)), flush=True)
            if orvane_rpc.is_stop_message(message):
                break
        print("the bridge stopped")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except orvane_rpc.RpcError as error:  # the result's name and the library's text
        print(error, file=sys.stderr)
        sys.exit(1)
