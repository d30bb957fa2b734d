#!/usr/bin/env python3
"""Writes the starting inputs of every harness into a folder per harness:
real cameras' datasets (the fixtures) as the replies and data phases, and
whole, well-formed dialogues, so that fuzzing starts deep inside. The
harnesses read most of their choices with FuzzedDataProvider, which takes
integers from the end of the input and byte runs from the front; Seed below
builds inputs in that shape. Its output, minimised by libFuzzer's -merge=1,
is what fuzz/corpus/ holds (see docs/fuzzing.md)."""
import glob
import hashlib
import json
import os
import struct
import sys


def le(value, size):
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


class Seed:
    """Integers in the order the harness takes them, byte runs likewise."""

    def __init__(self):
        self.front = b""
        self.tail = []

    def integer(self, value, range_max):  # ConsumeIntegralInRange(0, range_max)
        size = max(1, (range_max.bit_length() + 7) // 8)
        self.tail.append(le(value, size))
        return self

    def u(self, value, size):  # ConsumeIntegral<uintN_t>
        self.tail.append(le(value, size))
        return self

    def boolean(self, value):
        return self.integer(1 if value else 0, 255)

    def bytes(self, data):  # ConsumeBytes / ConsumeRemainingBytes
        self.front += data
        return self

    def sized(self, data, range_max):  # ConsumeBytes(ConsumeIntegralInRange(0, range_max))
        self.integer(len(data), range_max)
        return self.bytes(data)

    def build(self):
        return self.front + b"".join(reversed(self.tail))


def fixtures(root):
    found = {}
    for path in sorted(glob.glob(os.path.join(root, "*.json"))):
        with open(path) as f:
            d = json.load(f)
        found.setdefault(int(d["operation"], 16), []).append(
            (bytes.fromhex(d["dataset_hex"]), bytes.fromhex(d["container_hex"])))
    return found


def utf16(text):
    if not text:
        return b"\0"
    units = (text + "\0").encode("utf-16-le")
    return bytes([len(units) // 2]) + units


# ---- PTP/IP packets
def packet(kind, body=b""):
    return struct.pack("<II", 8 + len(body), kind) + body


def init_command_request(name="fuzz"):
    return packet(1, bytes(16) + (name + "\0").encode("utf-16-le") + struct.pack("<I", 0x00010000))


def init_command_ack(number=1, name="camera"):
    return packet(2, struct.pack("<I", number) + bytes(16) + (name + "\0").encode("utf-16-le") +
                  struct.pack("<I", 0x00010000))


def operation_request(code, tid, params=(), data_out=False):
    return packet(6, struct.pack("<IHI", 2 if data_out else 1, code, tid) + b"".join(le(p, 4) for p in params))


def operation_response(code, tid, params=()):
    return packet(7, struct.pack("<HI", code, tid) + b"".join(le(p, 4) for p in params))


def data_phase(tid, payload, pieces=1):
    out = packet(9, struct.pack("<IQ", tid, len(payload)))
    step = max(1, len(payload) // pieces) if payload else 1
    at = 0
    while at + step < len(payload):
        out += packet(10, struct.pack("<I", tid) + payload[at:at + step])
        at += step
    return out + packet(12, struct.pack("<I", tid) + payload[at:])


def event_packet(code, tid, params=()):
    return packet(8, struct.pack("<HI", code, tid) + b"".join(le(p, 4) for p in params))


def object_info(name, size, fmt=0x3801, storage=0x00010001, parent=0):
    return (struct.pack("<IHHIHIIIIIIIHII", storage, fmt, 0, size, 0, 0, 0, 0, 0, 0, 0, parent, 0, 0, 0) +
            utf16(name) + utf16("20240101T120000") + utf16("20240101T120000") + utf16(""))


def server_seeds(fx):
    seeds = []
    session = init_command_request() + operation_request(0x1002, 0, [1])
    tid = 1
    ops = b""
    for code, params in [(0x1001, []), (0x1004, []), (0x1005, [0x00010001]), (0x1007, [0xFFFFFFFF, 0, 0]),
                         (0x1008, [1]), (0x1009, [1]), (0x100A, [1]), (0x1014, [0x5001]), (0x1015, [0xD02E]),
                         (0x101B, [1, 0, 100]), (0x901B, [1, 0, 512, 1])]:
        ops += operation_request(code, tid, params)
        tid += 1
    upload = operation_request(0x100C, tid, [0x00010001, 0xFFFFFFFF], True) + data_phase(
        tid, object_info("UP.JPG", 1000), 2)
    tid += 1
    upload += operation_request(0x100D, tid, [], True) + data_phase(tid, bytes(range(256)) * 4, 3)
    tid += 1
    close = operation_request(0x1003, tid)
    for stream in [session + ops + close, session + upload + close, init_command_request(),
                   packet(13), session + packet(13) + packet(11, le(5, 4)) + close]:
        seeds.append(Seed().integer(0, 512).bytes(stream).build())
    # With the event connection: its request is numbered by the harness.
    events = packet(3, le(0, 4)) + packet(13) + event_packet(0x4001, 3)
    seeds.append(Seed().sized(events, 512).bytes(session + ops + close).build())
    return seeds


def initiator_seeds(fx):
    seeds = []
    datasets = [d for group in fx.values() for d, _ in group]
    for i, dataset in enumerate(datasets):
        stream = init_command_ack()
        s = Seed().integer(3, 4)
        for t in range(3):
            s.integer(4096 if t != 1 else 16, 8192).boolean(t == 2)
        # transaction 1 reads the dataset, 2 reads it cut short, 3 sends data
        stream += data_phase(1, dataset, 1 + i % 3) + operation_response(0x2001, 1)
        stream += data_phase(2, dataset) + operation_response(0x2001, 2, [7])
        stream += operation_response(0x2001, 3)
        events = packet(4) + event_packet(0x4002, 0, [5])
        seeds.append(s.sized(events, 512).bytes(stream).build())
    seeds.append(Seed().integer(1, 4).integer(100, 8192).boolean(False).sized(packet(4), 512).bytes(
        init_command_ack() + packet(13) + packet(9, struct.pack("<IQ", 1, 2**64 - 1)) +
        packet(12, struct.pack("<I", 1) + b"abc") + operation_response(0x2001, 1)).build())
    seeds.append(Seed().integer(0, 4).integer(0, 512).bytes(packet(5, le(2, 4))).build())
    return seeds


def usb_seeds(fx):
    seeds = []
    for group in fx.values():
        for _, container in group:
            s = Seed().integer(512, 8192)
            s.integer(2, 6).integer(1, 6)  # bulk 512, interrupt 64
            s.integer(100, 3000)
            s.u(0x1001, 2).integer(0, 5).boolean(False).integer(4096, 20000)
            s.integer(4, 15)  # command out ok
            s.integer(4, 15).sized(container[:512], 512)
            s.integer(4, 15).sized(struct.pack("<IHHI", 12, 3, 0x2001, 1), 512)
            s.boolean(True).integer(4, 15).sized(struct.pack("<IHHII", 16, 4, 0x4002, 0, 9), 64)
            seeds.append(s.build())
    return seeds


def responder_seeds(fx):
    seeds = []
    known = [0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A, 0x100B,
             0x100C, 0x100D, 0x100E, 0x100F, 0x1012, 0x1014, 0x1015, 0x1016, 0x1017, 0x101B, 0x9001,
             0x9003, 0x9006, 0x9007, 0x9013, 0x9015, 0x9016, 0x9018, 0x9019, 0x901B, 0x9023, 0x9A01,
             0x9A19]

    def op(s, code, params=(), data=None):
        s.boolean(True).integer(known.index(code), len(known) - 1).integer(1, 15)
        s.integer(len(params), 5)
        for p in params:
            s.integer(6, 7).u(p, 4)
        s.boolean(data is not None)
        if data is not None:
            s.sized(data, 4096)
        s.integer(1, 7)

    scripts = [
        [(0x1002, [1]), (0x1001, []), (0x1004, []), (0x1005, [0x00010001]), (0x1005, [0x00020001]),
         (0x1007, [0xFFFFFFFF, 0, 0]), (0x1008, [1]), (0x1009, [1]), (0x100A, [1]), (0x101B, [1, 0, 64])],
        [(0x1002, [1]), (0x100C, [0x00020001, 0xFFFFFFFF], object_info("UP.JPG", 300, 0x3801, 0x00020001)),
         (0x100D, [], bytes(300)), (0x1007, [0x00020001, 0, 0]), (0x100B, [3, 0])],
        [(0x1002, [1]), (0x100C, [0x00010001, 0xFFFFFFFF], object_info("..", 0, 0x3001)),
         (0x100C, [0x00020001, 0xFFFFFFFF], object_info("../../canary.txt", 10, 0x3000, 0x00020001)),
         (0x100D, [], b"0123456789"), (0x1012, [1, 1]), (0x100F, [0x00010001])],
        [(0x1002, [1]), (0x1014, [0x5001]), (0x1014, [0x5003]), (0x1015, [0xD033]), (0x1015, [0xD034]),
         (0x1016, [0x5003], utf16("64x48")), (0x100E, [0x00010001, 0]), (0x1017, [0x5003])],
        [(0x1002, [1]), (0x901B, [1, 0, 100, 1]), (0x901B, [1, 100, 100, 2]), (0x901B, [1, 200, 100, 3]),
         (0x9019, [0, 100, 1], bytes(100)), (0x9019, [100, 100, 3], bytes(100)), (0x9A19, [100000])],
    ]
    for script in scripts:
        s = Seed()
        for step in script:
            op(s, *step)
        seeds.append(s.build())
    # Dataset fixtures as the data phases of settings and uploads.
    for group in fx.values():
        for dataset, _ in group:
            s = Seed()
            op(s, 0x1002, [1])
            op(s, 0x100C, [0x00010001, 0xFFFFFFFF], dataset[:4096])
            op(s, 0x1016, [0x5001], dataset[:64])
            seeds.append(s.build())
    return seeds


def reply(s, data=b"", code=None):
    s.integer(1, 15)  # no transport failure
    if code is None:
        s.integer(1, 7)
    else:
        s.integer(0, 7).u(code, 2)
    for _ in range(5):
        s.integer(1, 3)
    s.sized(data, 4096).integer(1, 15)


def library_seeds(fx):
    seeds = []
    calls = {0x1001: 0, 0x1005: 2, 0x1008: 5, 0x1014: 8}
    for opcode, group in fx.items():
        for dataset, _ in group:
            s = Seed()
            s.sized(b"", 40)  # model string
            s.integer(4, 24)  # replies queued: open reads three properties, then the call
            u32 = struct.pack("<I", 0x100000)
            for value in [u32, u32, utf16("")]:
                reply(s, value)
            reply(s, dataset)
            s.integer(1, 7).boolean(True).integer(1, 3).integer(4096, 8192)
            s.integer(calls[opcode], 27)
            if opcode == 0x1014:
                s.u(0x5001, 2).boolean(False)
            seeds.append(s.build())
    return seeds


def extended_seeds(fx):
    seeds = []

    def replies(s, *values):
        for value in values:
            s.integer(1, 15).integer(1, 7).integer(0, 5).sized(value, 2048).integer(1, 15)

    def fmap(count):
        return struct.pack("<I", count) + b"".join(struct.pack("<I", i) for i in range(count))

    area = struct.pack("<I", 652) + bytes(648)
    for count in (0, 2, 40):
        # The settings block, sized as the library sizes it.
        s = Seed().integer(4096 - 512, 16384 - 512).integer(4096 - 512, 16384 - 512).u(0x700, 4)
        s.integer(0, 8)
        replies(s, fmap(count), struct.pack("<I", 0x700), fmap(count), area)
        seeds.append(s.build())
    for dataset, _ in fx.get(0x1008, []):
        s = Seed().integer(0, 15872).integer(0, 15872).u(0x700, 4)
        s.integer(2, 8).integer(1, 4).u(0, 4).u(0, 4).integer(47, 63)
        s.integer(1, 15).integer(1, 7).integer(1, 5).u(5, 4).sized(b"", 2048).integer(1, 15)
        s.integer(3, 8).integer(65535, 65535).boolean(False)
        replies(s, dataset)
        seeds.append(s.build())
    return seeds


def extended_findings():
    """Inputs of faults found by fuzzing, by name."""
    def replies(s, *values):
        for value in values:
            s.integer(1, 15).integer(1, 7).integer(0, 5).sized(value, 2048).integer(1, 15)

    def fmap(count):
        return struct.pack("<I", count) + bytes(4 * count)

    area = struct.pack("<I", 652) + bytes(652)
    # The function map grows between the count query and the block read.
    grows = Seed().integer(0, 15872).integer(0, 15872).u(0x700, 4).integer(0, 8)
    replies(grows, fmap(2), struct.pack("<I", 0x700), fmap(100), area)
    # The application asked for the count itself; the library saw a legacy
    # capability word at open, which the camera has changed since.
    changes = Seed().integer(0, 15872).integer(0, 15872).u(0x100, 4)
    changes.integer(5, 8)
    replies(changes, fmap(100))
    changes.integer(0, 8)
    replies(changes, struct.pack("<I", 0x700), area)
    return {"finding-function-map-grows-between-reads": grows.build(),
            "capability-word-changes-after-count": changes.build()}


def camera_data_seeds(fx):
    here = os.path.dirname(os.path.abspath(__file__))
    seeds = [open(os.path.join(here, "..", "..", "cameradata", "Varlisk.json"), "rb").read()]
    seeds.append(json.dumps({"models": [{"name": "M", "properties": [
        {"code": "0x5005", "type": "UINT16", "current": 2, "factory": 2, "getSet": 1,
         "enumeration": [1, 2, 4], "variants": [{"when": 3, "current": 4}]},
        {"code": 20481, "type": "STR", "value": "abc"},
        {"code": "0xD01E", "type": "AUINT32", "current": [1, 2, 3], "range": [0, 10, 1]},
        {"code": "0x5010", "type": "INT16", "value": -3, "variants": [{"when": "0x10", "value": 5}]}]}]}).encode())
    return seeds


def parser_seeds(fx):
    seeds = []
    for code, dtype, text in [(0x5005, 4, "daylight"), (0x5007, 4, "f/5.6"), (0x500D, 6, "1/125 s"),
                              (0x5010, 3, "+0.7 EV"), (0x5001, 2, "85%"), (0x5003, 0xFFFF, "640x480"),
                              (0xD01E, 0x4006, "1, 2, 3"), (0x500F, 4, "raw:100"), (0x5008, 6, "50 mm")]:
        s = Seed().u(code, 2).u(dtype, 2).u(7, 4).boolean(False)
        s.u(560, 8).sized(b"DCIM/100VIRT/IMG_0001.JPG", 300).integer(2, 16).u(1, 8).u(2, 8).boolean(False)
        seeds.append(s.bytes(text.encode()).build())
    for dataset, _ in fx.get(0x1008, []):
        seeds.append(Seed().u(0x3801, 2).bytes(dataset[53:]).build())
    return seeds


HARNESSES = {
    "ptpip_server": server_seeds,
    "ptpip_initiator": initiator_seeds,
    "usb_link": usb_seeds,
    "responder": responder_seeds,
    "library": library_seeds,
    "extended_functions": extended_seeds,
    "camera_data": camera_data_seeds,
    "ptpctl_parsers": parser_seeds,
}


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_seeds.py OUTPUT_DIR FIXTURES_DIR (the real-device datasets, *.json)")
    out = sys.argv[1]
    fx = fixtures(sys.argv[2])
    for name, make in HARNESSES.items():
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        for seed in make(fx):
            with open(os.path.join(folder, hashlib.sha1(seed).hexdigest()), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
