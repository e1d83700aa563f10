#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora, one small file per case, in each fuzzer's input layout
(see the comment at the top of each fuzz_*.cpp). Run from anywhere; rewrites the seed folders."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RAW = 0x3F  # a choice byte past every table: the raw value from the input is used


def i32(value):
    return struct.pack('<i', value)


def header(msg_type, msg_len, src=0x1111, dst=0x2222):
    return b'\0' * 4 + i32(src) + b'\0' * 4 + i32(dst) + i32(msg_type) + i32(msg_len)


def platform_message(running, msg_type, msg_len, payload=b'\x5a\xa5', ui_mode=0, ini=0,
                     post_fails=False, ui_result=0):
    flags = int(running) | ui_mode << 1 | ini << 3 | int(post_fails) << 5
    return bytes([flags, RAW, RAW]) + i32(ui_result) + header(msg_type, msg_len) + payload


def step(number, *parts):
    return bytes([number]) + b''.join(parts)


CONNECT, DISCONNECT, STOP, PLATFORM, RPC, SET_UI, FAULT, REENTRY, RESULTS, RACE = range(10)
STOPPED, RUNNING = b'\0', b'\1'  # the state a sequence begins in
SECOND = 0x80  # a race's operation for the second host thread


def seq_platform(msg_type, msg_len):
    return step(PLATFORM, bytes([RAW]), i32(msg_type), bytes([RAW]), i32(msg_len), b'\1\2\3\4')


def seq_rpc(msg_type, msg_len, payload=b'\x11\x22'):
    return step(RPC, bytes([RAW]), i32(msg_type), bytes([RAW]), i32(msg_len),
                bytes([len(payload)]), payload)


def seq_stop(msg_len):
    return step(STOP, bytes([RAW]), i32(msg_len))


def second(operation):
    return bytes([operation[0] | SECOND]) + operation[1:]


def race(lead, *operations):
    return step(RACE, bytes([len(operations) - 1, lead & 0xFF]), *operations)


def ini(section, key, text):
    return bytes([len(section), len(key)]) + section + key + text


SEEDS = {
    'fuzz_platform_messages': {
        'config_yuv_on': platform_message(True, 0x308B, 4140, ini=1),
        'config_short': platform_message(True, 0x308B, 4139),
        'response_ok': platform_message(True, 0x1206, 28, payload=i32(0)),
        'response_failed': platform_message(True, 0x1206, 28, payload=i32(4)),
        'response_post_fails': platform_message(True, 0x1206, 32, payload=i32(1), post_fails=True),
        'data_full_buffer': platform_message(True, 0x308C, 10240),
        'data_too_long': platform_message(True, 0x308C, 10241),
        'stop_running': platform_message(True, 0x300B, 40),
        'notify_stopped': platform_message(False, 0x308A, 40),
        'ui_config_short': platform_message(True, 0x2D8F, 31),
        'ui_callback': platform_message(False, 0x1205, 24, ui_result=7),
        'ui_no_bridge_negative_type': platform_message(False, -1, 24, ui_mode=2),
    },
    'fuzz_commands': {
        'client_24': header(0x2D82, 24),
        'display_service_32': header(0x1205, 32) + b'\x01' * 8,
        'client_full_buffer': header(0x3084, 10240),
        'client_too_long': header(0x3008, 10241),
        'client_negative_length': header(0x2D8F, -1),
        'unrouted': header(0x2D8B, 24),
        'no_context': b'\x01' + header(0x3008, 24)[1:],
        'post_fails': b'\x00\x01' + header(0x2D82, 24)[2:],
    },
    'fuzz_sequence': {
        'commands': STOPPED + step(CONNECT) + seq_rpc(0x2D82, 24) + seq_rpc(0x1205, 32) +
                    step(DISCONNECT),
        'response_then_stop': STOPPED + step(CONNECT) + seq_platform(0x1206, 28) + seq_stop(24),
        'stop_on_worker': STOPPED + step(CONNECT) + step(REENTRY, b'\0') + seq_rpc(0x3007, 24) +
                          step(CONNECT) + step(DISCONNECT),
        'stop_inside_response': STOPPED + step(CONNECT) + step(REENTRY, b'\0') +
                                seq_platform(0x1206, 28),
        'stop_message_on_worker': RUNNING + step(REENTRY, b'\2') + seq_rpc(0x3084, 24) +
                                  step(CONNECT),
        'copy_inside_command': RUNNING + step(REENTRY, b'\3') + seq_rpc(0x2D82, 24) +
                               seq_rpc(0x1205, 32),
        'thread_fault': STOPPED + step(FAULT, b'\x08\x00') + step(CONNECT) + step(CONNECT) +
                        seq_rpc(0x3084, 40) + step(DISCONNECT),
        'ui_changes': STOPPED + step(SET_UI, b'\1', i32(0)) + seq_platform(0x1205, 24) +
                      step(SET_UI, b'\2', i32(0)) + seq_platform(-1, 24) +
                      step(SET_UI, b'\0', i32(-7)) + seq_platform(0x3085, 24),
        'race_start_against_stop': STOPPED + race(0, step(CONNECT), second(step(DISCONNECT)),
                                                  second(step(CONNECT)), seq_stop(40)),
        'race_copies_against_stop': RUNNING + race(3, seq_platform(0x308C, 10240),
                                                   seq_platform(0x308B, 4140),
                                                   second(step(DISCONNECT)),
                                                   second(step(CONNECT))),
        'race_command_against_stop': RUNNING + race(-2, seq_rpc(0x2D82, 24),
                                                    second(seq_stop(24)), seq_rpc(0x1205, 32)),
        'race_response_against_stop': RUNNING + race(0, seq_platform(0x1206, 28),
                                                     second(seq_platform(0x82, 24))),
        'race_stop_on_worker_against_start': RUNNING + step(REENTRY, b'\0') +
                                             race(1, seq_rpc(0x3007, 24), second(step(CONNECT))),
    },
    'fuzz_ini': {
        'plain': ini(b'KVTX', b'KVTX_YUV444_FLAG', b'[KVTX]\nKVTX_YUV444_FLAG=1\n'),
        'crlf_comments_bom': ini(b'kvtx', b'kvtx_yuv444_flag',
                                 b'\xef\xbb\xbf; server\r\n[Other]\r\nKVTX_YUV444_FLAG=3\r\n'
                                 b'# next\r\n[KVTX]\r\nKVTX_YUV444_FLAG = -5\r\n'),
        'blanks': ini(b'KVTX', b'FLAG', b'  [ kvtx ]  \n\t flag\t=  +12 \t\n'),
        'out_of_range': ini(b'S', b'K', b'[S]\nK=2147483648\nK=1\n'),
        'smallest': ini(b'S', b'K', b'[S]\nK=-2147483648'),
        'not_a_number': ini(b'S', b'K', b'[S\nK=1\n[S]\nK=1x\n'),
    },
}

for fuzzer, seeds in SEEDS.items():
    folder = os.path.join(HERE, fuzzer)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as seed:
            seed.write(data)
