#!/usr/bin/python3
"""Holds our WebView2 declarations against the binary-interface facts the project keeps.

Runs interface_check.exe under wine (it reports, through a probe object, the vtable slot of every
declared method, each interface's IID and vtable size, and each declared enum value) and compares
every line with webview2_facts.json. The same comparison must reject the copy of one interface
that the program declares with a method left out.
Usage: interface_check.py <interface_check.exe> <webview2_facts.json> <wine prefix>
"""
import json
import os
import subprocess
import sys


def parse(lines):
    interfaces, methods, enumerators = {}, {}, {}
    for line in lines:
        kind, *fields = line.split()
        if kind == "interface":
            name, iid, entries = fields
            interfaces[name] = (iid, int(entries))
        elif kind == "method":
            interface, name, slot = fields
            methods[(interface, name)] = int(slot)
        elif kind == "enumerator":
            enumerators[fields[0]] = int(fields[1])
    return interfaces, methods, enumerators


def compare(facts, interfaces, methods, enumerators, rename=lambda name: name):
    """Every difference between the reported declarations and the facts, as text."""
    problems = []
    known = {i["name"]: i for i in facts["interfaces"]}
    for name, (iid, entries) in interfaces.items():
        fact = known.get(rename(name))
        if fact is None:
            problems.append(f"{name}: declared but not in the facts")
            continue
        if iid != fact["iid"]:
            problems.append(f"{name}: IID {iid}, the facts say {fact['iid']}")
        if entries != fact["vtable_entries"]:
            problems.append(f"{name}: {entries} vtable entries, the facts say "
                            f"{fact['vtable_entries']}")
    for (interface, method), slot in methods.items():
        fact = known.get(rename(interface))
        slots = {m["name"]: m["slot"] for m in fact["methods"]} if fact else {}
        if method not in slots:
            problems.append(f"{interface}::{method}: not in the facts")
        elif slot != slots[method]:
            problems.append(f"{interface}::{method}: slot {slot}, the facts say {slots[method]}")
    values = {k: v for e in facts["enums"] for k, v in e["values"].items()}
    for name, value in enumerators.items():
        if values.get(name) != value:
            problems.append(f"{name} = {value}, the facts say {values.get(name)}")
    return problems


def main():
    exe, facts_path, prefix = sys.argv[1:4]
    facts = json.load(open(facts_path, encoding="utf-8"))
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all")
    env.pop("DISPLAY", None)
    run = subprocess.run(["wine", exe], env=env, capture_output=True, text=True, timeout=120)
    # The prefix is shared with suites that need a display; let this headless server end first.
    subprocess.run(["wineserver", "-w"], env=env, timeout=60)
    if run.returncode != 0:
        print(f"interface_check.exe ended with {run.returncode}: {run.stderr}")
        return 1
    report = run.stdout.splitlines()
    cut = report.index("one-slot-off")
    interfaces, methods, enumerators = parse(report[:cut])

    problems = compare(facts, interfaces, methods, enumerators)
    # Every interface in the facts is one we declare, and each of its own methods is declared.
    for fact in facts["interfaces"]:
        if fact["name"] not in interfaces:
            problems.append(f"{fact['name']}: in the facts but not declared")
        for m in fact["methods"]:
            if "inherited_from" not in m and (fact["name"], m["name"]) not in methods:
                problems.append(f"{fact['name']}::{m['name']}: in the facts but not declared")

    _, off_methods, _ = parse(report[cut + 1:])
    caught = compare(facts, {}, off_methods, {}, rename=lambda name: name.split("::")[-1])
    if not any("get_IsWebMessageEnabled: slot 4, the facts say 5" in p for p in caught):
        problems.append("a declaration one slot off went unnoticed: " + "; ".join(caught))

    checked = len(methods)
    for problem in problems:
        print("FAIL:", problem)
    print(f"{len(interfaces)} interfaces, {checked} methods, {len(enumerators)} enum values "
          f"checked; {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
