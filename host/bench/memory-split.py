#!/usr/bin/env python3
"""What a process's private memory is, from /proc/PID/smaps.

  host/bench/memory-split.py PID...            one table per process
  host/bench/memory-split.py --session SID     every process of a session
  host/bench/memory-split.py --files DIR       smaps copies saved as DIR/<kind>-<pid>.smaps
  host/bench/memory-split.py --save DIR PID... save copies of the processes' smaps (and print)

Private memory (Private_Clean + Private_Dirty, KiB) is put in these kinds:
  heap          the main malloc heap ([heap])
  arenas        glibc's per-thread malloc arenas (64 MiB reservations)
  stacks        thread stacks ([stack] and the anonymous maps behind a guard page)
  anon-big      other anonymous maps of 1 MiB or more resident (JavaScript and
                WebKit heaps, GStreamer buffers, ...)
  anon-small    other anonymous maps
  shared-mem    memfd and /dev/shm maps (bitmaps shared between processes)
  code          executable file maps (text of the binary and its libraries)
  lib-data      writable or read-only data of file maps (relocations, .data, .bss)
  files-other   other file maps (fonts, caches, databases)
A process is named by its kind (web, network, host or its program name).
The 12 file maps and anonymous maps with the most private memory follow.
"""
import os
import re
import sys
from collections import defaultdict

HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ (\d+)\s*(.*)$")
ARENA_SIZE = 64 << 20


def kind_of(command: str) -> str:
    if "WebKitWebProcess" in command:
        return "web"
    if "WebKitNetworkProcess" in command:
        return "network"
    name = command.split("\0")[0].split("/")[-1]
    if "sonwick" in name:
        return "host"
    return name or "other"


def read_maps(text: str):
    maps = []
    current = None
    for line in text.splitlines():
        header = HEADER.match(line)
        if header:
            start, end, perms, inode, path = header.groups()
            current = {"start": int(start, 16), "end": int(end, 16), "perms": perms,
                       "inode": int(inode), "path": path.strip(), "fields": {}}
            maps.append(current)
        elif current is not None and ":" in line:
            name, _, rest = line.partition(":")
            value = rest.strip().split(" ")[0]
            if value.isdigit():
                current["fields"][name] = int(value)
    return maps


def private(entry) -> int:
    return entry["fields"].get("Private_Clean", 0) + entry["fields"].get("Private_Dirty", 0)


def classify(maps):
    kinds = defaultdict(int)
    dirty = defaultdict(int)
    top_files = defaultdict(int)
    top_anon = []
    for index, entry in enumerate(maps):
        amount = private(entry)
        path = entry["path"]
        size = entry["end"] - entry["start"]
        if path == "[heap]":
            kind = "heap"
        elif path == "[stack]":
            kind = "stacks"
        elif path.startswith("/memfd:") or path.startswith("/dev/shm") or "(deleted)" in path and "memfd" in path:
            kind = "shared-mem"
        elif path.startswith("/") and entry["inode"] != 0:
            if "x" in entry["perms"]:
                kind = "code"
            elif path.endswith(".so") or ".so." in path or entry["perms"].startswith("rw") or "/lib" in path:
                kind = "lib-data"
            else:
                kind = "files-other"
            top_files[path] += amount
        elif path.startswith("[") and path not in ("[anon]",) and not path.startswith("[anon:"):
            kind = "anon-small"  # [vvar], [vdso], [vsyscall]
        else:
            previous = maps[index - 1] if index > 0 else None
            following = maps[index + 1] if index + 1 < len(maps) else None
            # A glibc arena: a 64 MiB-aligned reservation, its used part read-write, the rest ---p.
            arena_end = following["end"] if following and following["perms"] == "---p" and following["start"] == entry["end"] else entry["end"]
            if entry["perms"].startswith("rw") and entry["start"] % ARENA_SIZE == 0 and arena_end - entry["start"] == ARENA_SIZE:
                kind = "arenas"
            elif (entry["perms"].startswith("rw") and previous and previous["perms"] == "---p"
                  and previous["end"] == entry["start"] and previous["end"] - previous["start"] <= 64 << 10
                  and size >= (128 << 10) and size <= (16 << 20)):
                kind = "stacks"
            elif amount >= 1024:
                kind = "anon-big"
            else:
                kind = "anon-small"
            if amount > 0:
                top_anon.append((amount, kind, size, path or "anonymous", entry["start"]))
        kinds[kind] += amount
        dirty[kind] += entry["fields"].get("Private_Dirty", 0)
    return kinds, dirty, top_files, top_anon


def report(label: str, maps) -> int:
    kinds, dirty, top_files, top_anon = classify(maps)
    total = sum(kinds.values())
    print(f"== {label}: private {total / 1024:.1f} MiB ({sum(dirty.values()) / 1024:.1f} dirty)")
    for kind in ("heap", "arenas", "stacks", "anon-big", "anon-small", "shared-mem", "code", "lib-data", "files-other"):
        if kinds.get(kind):
            print(f"   {kind:12} {kinds[kind] / 1024:7.1f} MiB ({dirty[kind] / 1024:.1f} dirty)")
    arenas = sum(1 for m in maps if m["perms"].startswith("rw") and m["start"] % ARENA_SIZE == 0 and not m["path"])
    print(f"   (read-write maps at 64 MiB boundaries, arenas or not: {arenas})")
    print("   files with the most private memory:")
    for path, amount in sorted(top_files.items(), key=lambda item: -item[1])[:12]:
        if amount:
            print(f"     {amount / 1024:6.1f} MiB  {path}")
    print("   anonymous maps with the most private memory:")
    for amount, kind, size, path, start in sorted(top_anon, reverse=True)[:12]:
        print(f"     {amount / 1024:6.1f} MiB of {size / 1048576:8.1f} MiB  {kind:10} {start:#x} {path}")
    return total


def main(argv):
    entries = []  # (label, text)
    save_dir = None
    if argv[:1] == ["--save"]:
        save_dir, argv = argv[1], argv[2:]
        os.makedirs(save_dir, exist_ok=True)
    if argv[:1] == ["--files"]:
        for name in sorted(os.listdir(argv[1])):
            if name.endswith(".smaps"):
                with open(os.path.join(argv[1], name)) as f:
                    entries.append((name[: -len(".smaps")], f.read()))
    else:
        pids = argv
        if argv[:1] == ["--session"]:
            sid = int(argv[1])
            pids = [p for p in os.listdir("/proc") if p.isdigit() and session_of(p) == sid]
        for pid in pids:
            try:
                with open(f"/proc/{pid}/cmdline") as f:
                    command = f.read()
                with open(f"/proc/{pid}/smaps") as f:
                    text = f.read()
            except OSError:
                continue
            label = f"{kind_of(command)}-{pid}"
            if save_dir:
                with open(os.path.join(save_dir, label + ".smaps"), "w") as f:
                    f.write(text)
            entries.append((label, text))
    by_kind = defaultdict(int)
    for label, text in entries:
        by_kind[label.rsplit("-", 1)[0]] += report(label, read_maps(text))
    print("== private by process: " + ", ".join(f"{k} {v / 1024:.1f} MiB" for k, v in sorted(by_kind.items())))


def session_of(pid: str) -> int:
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        return int(stat[stat.rindex(")") + 2:].split(" ")[3])
    except (OSError, ValueError, IndexError):
        return -1


if __name__ == "__main__":
    main(sys.argv[1:])
