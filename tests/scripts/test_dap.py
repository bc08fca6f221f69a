#!/usr/bin/env python3
"""Drives `mipsx dap` through whole debug sessions with the client of
dap_client.py, and sends it bad and out-of-order messages.

- session: examples/factorial.mips with its input from a file: a
  breakpoint on the line of the first jal, run to it, the frame and the
  registers there, next over the (recursive) call, the stack frames it left
  in memory through readMemory (also below 0, past the end and at offsets
  up to 2^64 - 1), disassemble (padded with invalid entries wherever memory
  holds no word), evaluate, setVariable on $2 and continue to the end,
  which prints the value set; the output events, the exit status and the
  end of the adapter.
- stops: stopOnEntry and stepIn, a conditional breakpoint inside the
  recursion, an instruction breakpoint, a breakpoint whose condition
  cannot be read, instruction breakpoints where no instruction starts and
  a condition that never holds; data breakpoints on a register and on a
  word of memory; the stack of calls not yet returned and stepOut; .regs
  lines; what a run does in vain (ports, words that are no instruction,
  the end of the input, the step limit's line); in an endless loop, a
  breakpoint set while it runs, pause and terminate; pause during next
  into a call that never returns; a fault (stopped with reason exception,
  then exited 2); the step limit (exited 3); launches that cannot load (a
  program that does not assemble; a directory, a FIFO, /dev/zero or a file
  over 16 MiB as the program or its input) and configurationDone after
  them; /dev/null as input and a step limit of 2^64 - 1; Run Without
  Debugging (noDebug); writeMemory.
- backwards: stepBack over a call and reverseContinue to the last
  breakpoint hit and past the first (the start of the history), then on to
  the end with the same output; supportsStepBack.
- terminal: console integratedTerminal and externalTerminal, the
  runInTerminal request answered by running the relay with pipes for the
  terminal: input and output there, a pause while the program waits for
  input, terminate, the end of the terminal's input, an editor that cannot
  run the terminal, and launches refused for what cannot be.
- readme: the configurations that README.md shows for VS Code
  (launch.json) and for nvim-dap (Lua) launch as written, with the
  editors' variables filled in, and run their programs to the end with
  the output and status that mipsx run gives.
- bad input: a table of malformed frames, messages that are no requests,
  requests with arguments of the wrong type and requests out of order;
  each gets an error response (to its seq when it has one), and the
  adapter answers a good request after each of them.

Usage: test_dap.py BINARY ROOT
"""
import base64
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import dap_client
from dap_client import ProtocolFailure, frame
from script_support import command, language_environment, read_readme, readme_block, report

STARTED = []  # every adapter started, killed at the end should one be left
RELAYS = []  # every terminal relay started, likewise


def Adapter(binary, env=None):
    adapter = dap_client.Adapter(binary, env=env)
    STARTED.append(adapter)
    return adapter


def variables_by_name(adapter):
    scopes = adapter.call("scopes", {"frameId": 1})["scopes"]
    reference = scopes[0]["variablesReference"]
    listed = adapter.call("variables", {"variablesReference": reference})["variables"]
    return {v["name"]: v["value"] for v in listed}


def expect(found, what, got, wanted):
    if got != wanted:
        found.append(f"{what}: {got!r}, expected {wanted!r}")


def start(binary, program, locale=None, **launch):
    """An adapter past initialize (in the editor's locale, when given) and
    launch of program, at its initialized event."""
    adapter = Adapter(binary)
    adapter.call("initialize", dict({"adapterID": "mips", "linesStartAt1": True, "columnsStartAt1": True},
                                    **({"locale": locale} if locale else {})))
    adapter.call("launch", dict(launch, program=program))
    adapter.event("initialized")
    return adapter


def end(adapter, found):
    """Disconnects; the adapter must end with status 0, nothing on standard
    error and no fault in the framing of what it sent."""
    adapter.call("disconnect", {})
    status, errors = adapter.finish()
    expect(found, "the adapter's status", status, 0)
    expect(found, "the adapter's standard error", errors, "")
    found.extend(adapter.problems)


# ---- A whole session ----

def pause_then_stop(a, found, what):
    """Pauses the running program: the response comes first, then the
    stopped event with reason pause."""
    reply = a.response(a.request("pause", {"threadId": 1}), f"the response to {what}")
    expect(found, f"{what}: the response", reply.get("success"), True)
    stopped = a.event("stopped")
    expect(found, f"{what}: the stop", stopped["body"]["reason"], "pause")
    if stopped["seq"] < reply["seq"]:
        found.append(f"{what}: the stopped event (seq {stopped['seq']}) came before the response (seq {reply['seq']})")


def check_session(binary, root, work, found):
    program = os.path.join(root, "examples", "factorial.mips")
    number = os.path.join(work, "five.txt")
    with open(number, "w") as f:
        f.write("5\n")
    a = start(binary, program, stdin=number)
    placed = a.call("setBreakpoints", {"source": {"path": program}, "breakpoints": [{"line": 15}]})["breakpoints"]
    expect(found, "the breakpoint on line 15", [(b["verified"], b["line"]) for b in placed], [(True, 15)])
    a.call("setExceptionBreakpoints", {"filters": []})  # as VS Code sends it
    a.call("configurationDone")
    stopped = a.event("stopped")["body"]
    expect(found, "the stop at the breakpoint", (stopped["reason"], stopped.get("hitBreakpointIds")),
           ("breakpoint", [placed[0]["id"]]))
    expect(found, "threads", a.call("threads")["threads"], [{"id": 1, "name": "main"}])

    frames = a.call("stackTrace", {"threadId": 1})["stackFrames"]
    expect(found, "frames", len(frames), 1)
    top = frames[0]
    expect(found, "the frame at the breakpoint",
           (top["line"], top["column"], top["instructionPointerReference"], top["source"]["path"]),
           (15, 9, "0x0008", program))
    registers = variables_by_name(a)
    expect(found, "$4 (n, read from the input)", registers["$4"], "5 (&00000005)")
    expect(found, "$29 (the stack pointer)", registers["$29"], "32768 (&00008000)")
    expect(found, "$pc", registers["$pc"], "8 (&00000008)")
    expect(found, "the register names", sorted(registers) == sorted([f"${n}" for n in range(32)] +
                                                                      ["$hi", "$lo", "$pc"]), True)

    # next over the recursive jal stops right after it, with 5! computed.
    a.call("next", {"threadId": 1})
    stopped = a.event("stopped")["body"]
    expect(found, "the stop after next", stopped["reason"], "step")
    top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
    expect(found, "the line after next", (top["line"], top["instructionPointerReference"]), (16, "0x000c"))
    registers = variables_by_name(a)
    expect(found, "$2 after next", registers["$2"], "120 (&00000078)")
    expect(found, "$lo after next", registers["$lo"], "120 (&00000078)")
    expect(found, "$29 after next (the stack given back)", registers["$29"], "32768 (&00008000)")

    # The outermost call pushed its return address (&000c) and n (5) just
    # below &8000, the next one its return address inside fact (&003c) and
    # 4 under them; the last word of memory is readable, what lies past it
    # is not.
    # No address lies below 0: a read from below 0 is answered from 0 (the
    # address says so), and one that reaches no byte of memory is all
    # unreadable. Offsets count exactly, up to 2^64 - 1.
    # (what, arguments, (address or None where it is not checked, the bytes
    # in hex or None, unreadableBytes))
    for what, arguments, wanted in [
            ("the stack", {"memoryReference": "0x7ff0", "count": 16},
             ("0x7ff0", "3c000000" "04000000" "0c000000" "05000000", None)),
            ("the end of memory", {"memoryReference": "0xfff0", "offset": 14, "count": 4}, ("0xfffe", "0000", 2)),
            ("far past memory", {"memoryReference": "0x0000", "offset": (1 << 63) - 1, "count": 4},
             ("0x7fffffffffffffff", None, 4)),
            ("at offset 2^64 - 1", {"memoryReference": "0x0000", "offset": (1 << 64) - 1, "count": 4},
             ("0xffffffffffffffff", None, 4)),
            ("past 2^64", {"memoryReference": "0x0002", "offset": (1 << 64) - 1, "count": 4},
             ("0x10000000000000001", None, 4)),
            ("a count of 2^64 - 1 from the end", {"memoryReference": "0xfffc", "count": (1 << 64) - 1},
             ("0xfffc", "00000000", (1 << 64) - 5)),
            ("from below 0 across it", {"memoryReference": "0x0000", "offset": -4, "count": 8},
             ("0x0000", "00801d34", None)),
            ("from below 0 across the whole memory", {"memoryReference": "0x0000", "offset": -4, "count": 65542},
             ("0x0000", None, 2)),
            ("below 0 only", {"memoryReference": "0x0002", "offset": -6, "count": 3}, ("0x0000", None, 3)),
            ("far below 0", {"memoryReference": "0x0000", "offset": -(1 << 63), "count": 4}, ("0x0000", None, 4)),
            ("on from 0", {"memoryReference": "0x0000", "offset": 0, "count": 4}, ("0x0000", "00801d34", None))]:
        memory = a.call("readMemory", arguments)
        data = base64.b64decode(memory["data"]).hex() if "data" in memory else None
        if what == "from below 0 across the whole memory":
            # All of memory: checked by its size, not its bytes.
            expect(found, f"readMemory of {what}: the bytes read", len(data or "") // 2, 65536)
            data = None
        address = memory["address"] if wanted[0] is not None else None
        expect(found, f"readMemory of {what}", (address, data, memory.get("unreadableBytes")), wanted)

    # Disassembly gives exactly the instructions asked for: where memory
    # holds no word, invalid entries, however far the offset.
    for what, arguments, wanted in [
            ("across 0", {"memoryReference": "0x0000", "instructionOffset": -1, "instructionCount": 2},
             [("-4", "invalid"), ("0x0000", None)]),
            ("across the end", {"memoryReference": "0xfff8", "instructionOffset": 1, "instructionCount": 2},
             [("0xfffc", None), ("0x10000", "invalid")]),
            ("far below", {"memoryReference": "0x0000", "instructionOffset": -70000, "instructionCount": 2},
             [("-280000", "invalid"), ("-279996", "invalid")]),
            ("far above", {"memoryReference": "0x0000", "instructionOffset": 70000, "instructionCount": 1},
             [("0x445c0", "invalid")]),
            ("at a byte offset of 2^64 - 1", {"memoryReference": "0x0001", "offset": (1 << 64) - 1,
                                              "instructionCount": 1}, [("0x10000000000000000", "invalid")])]:
        listing = a.call("disassemble", arguments)["instructions"]
        expect(found, f"disassemble {what}", [(i["address"], i.get("presentationHint")) for i in listing], wanted)

    listing = a.call("disassemble", {"memoryReference": "0x000c", "instructionOffset": -1,
                                     "instructionCount": 3})["instructions"]
    expect(found, "disassemble around pc",
           [(i["address"], i["instruction"].split(" #")[0], i.get("line")) for i in listing],
           [("0x0008", "jal fact", 15), ("0x000c", "sw $2, &fffb($0)", 16), ("0x0010", "ori $1, $0, 10", 17)])
    expect(found, "disassemble gives the source with the first instruction",
           listing[0].get("location", {}).get("path"), program)

    for expression, result in [("$2", "120 (&00000078)"), ("fact", "28 (&0000001c)"),
                               ("*0x7ffc", "5 (&00000005)"), ("*fact", None)]:
        body = a.call("evaluate", {"expression": expression, "context": "watch"})
        if result is not None:
            expect(found, f"evaluate {expression}", body["result"], result)
        else:  # the word at fact is the bne, as readMemory has it
            word = base64.b64decode(a.call("readMemory", {"memoryReference": "0x001c", "count": 4})["data"])
            value = int.from_bytes(word, "little")
            signed = value - (1 << 32) if value >= 1 << 31 else value
            expect(found, "evaluate *fact", body["result"], f"{signed} (&{value:08x})")

    set_to = a.call("setVariable", {"variablesReference": 1, "name": "$2", "value": "&2a"})
    expect(found, "setVariable $2", set_to["value"], "42 (&0000002a)")
    expect(found, "$2 once set", variables_by_name(a)["$2"], "42 (&0000002a)")

    a.call("continue", {"threadId": 1})
    exited = a.event("exited")["body"]
    a.event("terminated")
    expect(found, "the exit status", exited["exitCode"], 0)
    printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
    expect(found, "the program's output (the value set, then a line end)", printed, "42\n")
    expect(found, "output of other categories", [e["body"] for e in a.events_so_far("output")
                                                 if e["body"]["category"] != "stdout"], [])
    # The state stays readable after the end; running does not.
    expect(found, "$2 after the end", variables_by_name(a)["$2"], "42 (&0000002a)")
    seq = a.request("continue", {"threadId": 1})
    expect(found, "continue after the end succeeds", a.response(seq)["success"], False)
    end(a, found)


# ---- Stops of every kind ----

def write(work, name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def check_stops(binary, root, work, found):
    factorial = os.path.join(root, "examples", "factorial.mips")
    four = write(work, "four.txt", "4\n")

    # stopOnEntry, stepIn, a condition inside the recursion, an instruction
    # breakpoint and one whose condition cannot be read.
    a = start(binary, factorial, stdin=four, stopOnEntry=True)
    placed = a.call("setBreakpoints", {"source": {"path": factorial}, "breakpoints": [
        {"line": 23, "condition": "$4 == 2"}, {"line": 24, "condition": "$4 ~ 1"}, {"line": (1 << 63) - 1}]})["breakpoints"]
    expect(found, "the breakpoints placed", [b["verified"] for b in placed], [True, False, False])
    if "message" not in placed[1]:
        found.append(f"an unreadable condition without a message: {placed[1]}")
    by_address = a.call("setInstructionBreakpoints", {"breakpoints": [{"instructionReference": "0x0034"}]})
    expect(found, "the instruction breakpoint", [(b["verified"], b.get("line")) for b in by_address["breakpoints"]],
           [(True, 29)])
    a.call("configurationDone")
    expect(found, "the stop on entry", a.event("stopped")["body"]["reason"], "entry")
    a.call("stepIn", {"threadId": 1})
    expect(found, "the stop after stepIn", a.event("stopped")["body"]["reason"], "step")
    expect(found, "pc after stepIn", variables_by_name(a)["$pc"], "4 (&00000004)")
    # The instruction breakpoint is met first, in the call with n = 4; the
    # condition holds only in the call with n = 2.
    a.call("continue", {"threadId": 1})
    stopped = a.event("stopped")["body"]
    expect(found, "the stop at the instruction breakpoint", stopped["reason"], "instruction breakpoint")
    registers = variables_by_name(a)
    expect(found, "$4 and pc at the instruction breakpoint", (registers["$4"], registers["$pc"]),
           ("4 (&00000004)", "52 (&00000034)"))
    a.call("setInstructionBreakpoints", {"breakpoints": []})
    a.call("continue", {"threadId": 1})
    expect(found, "the conditional stop", a.event("stopped")["body"]["reason"], "breakpoint")
    registers = variables_by_name(a)
    expect(found, "$4 and pc at the conditional stop", (registers["$4"], registers["$pc"]),
           ("2 (&00000002)", "28 (&0000001c)"))
    a.call("continue", {"threadId": 1})
    expect(found, "the exit of factorial 4", a.event("exited")["body"]["exitCode"], 0)
    printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
    expect(found, "the output of factorial 4", printed, "24\n")
    end(a, found)

    # An instruction breakpoint where no instruction starts is refused with
    # why; a condition that can never hold is placed, with why it never
    # stops.
    hello = os.path.join(root, "examples", "hello.mips")
    a = start(binary, hello)
    placed = a.call("setInstructionBreakpoints", {"breakpoints": [
        {"instructionReference": "0x0006"}, {"instructionReference": "0x001c"}, {"instructionReference": "0x0100"},
        {"instructionReference": "0x0000", "offset": 4}]})["breakpoints"]
    expect(found, "instruction breakpoints where no instruction starts",
           [(b["verified"], "message" in b) for b in placed], [(False, True), (False, True), (False, True), (True, False)])
    placed = a.call("setBreakpoints", {"source": {"path": hello}, "breakpoints": [
        {"line": 8, "condition": "$4 < 0"}, {"line": 8, "condition": "$4 == 1"}]})["breakpoints"]
    expect(found, "a condition that never holds", [(b["verified"], "never" in b.get("message", "")) for b in placed],
           [(True, True), (True, False)])
    end(a, found)

    # Data breakpoints on a register and on a word of memory stop where
    # they change, with the old and the new value; removed, the program
    # runs to its end. What cannot be watched has no dataId, and a data
    # breakpoint that asks for more than a write watched is not placed.
    a = start(binary, factorial, stdin=write(work, "three.txt", "3\n"))
    for name, arguments, wanted in [
            ("$2 in the registers", {"variablesReference": 1, "name": "$2"}, ("$2", ["write"])),
            ("$hi as an expression", {"name": " $hi "}, ("$hi", ["write"])),
            ("a word by its address", {"name": "*&7ffc"}, ("*0x7ffc", ["write"])),
            ("a word by its label", {"name": "*fact"}, ("*0x001c", ["write"])),
            ("an address", {"name": "0x0100", "asAddress": True}, ("*0x0100", ["write"])),
            ("an address of 4 bytes", {"name": "256", "asAddress": True, "bytes": 4}, ("*0x0100", ["write"])),
            ("an address of 8 bytes", {"name": "256", "asAddress": True, "bytes": 8}, (None, None)),
            ("a label without *", {"name": "fact"}, (None, None)),
            ("a word past memory", {"name": "*&fffe"}, (None, None)),
            ("$pc", {"variablesReference": 1, "name": "$pc"}, (None, None)),
            ("no register in the registers", {"variablesReference": 1, "name": "fact"}, (None, None)),
            ("nothing known", {"name": "nowhere"}, (None, None))]:
        info = a.call("dataBreakpointInfo", arguments)
        expect(found, f"dataBreakpointInfo of {name}", (info["dataId"], info.get("accessTypes")), wanted)
        if not info.get("description"):
            found.append(f"dataBreakpointInfo of {name} without a description: {info}")
    placed = a.call("setDataBreakpoints", {"breakpoints": [
        {"dataId": "$2", "accessType": "write"}, {"dataId": "*0x7ffc"}, {"dataId": "$3", "accessType": "read"},
        {"dataId": "$4", "condition": "$4 == 1"}, {"dataId": "elsewhere"}, {"dataId": "*0xfffe"},
        {"accessType": "write"}]})["breakpoints"]
    expect(found, "the data breakpoints placed", [b["verified"] for b in placed],
           [True, True, False, False, False, False, False])
    a.call("configurationDone")
    # The first call pushes n (3) at &7ffc ("sw $4, 4($29)" on line 28);
    # "ori $2, $0, 1" on line 24 changes $2. Each stop is at the next line.
    for number, (what, hit, text, line) in enumerate([
            ("the word", placed[1]["id"], "the word at 0x7ffc changed from 0 (&00000000) to 3 (&00000003)", 29),
            ("$2", placed[0]["id"], "$2 changed from 0 (&00000000) to 1 (&00000001)", 25)]):
        if number > 0:
            a.call("continue", {"threadId": 1})
        stopped = a.event("stopped")["body"]
        expect(found, f"the stop at the data breakpoint on {what}",
               (stopped["reason"], stopped.get("hitBreakpointIds"), stopped.get("text")), ("data breakpoint", [hit], text))
        top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
        expect(found, f"the line after the change of {what}", top["line"], line)
    a.call("setDataBreakpoints", {"breakpoints": []})
    a.call("continue", {"threadId": 1})
    expect(found, "the exit after the data breakpoints", a.event("exited")["body"]["exitCode"], 0)
    printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
    expect(found, "the output after the data breakpoints", printed, "6\n")
    end(a, found)

    # The stack trace holds the calls that have not returned; stepOut runs
    # until the innermost comes back, with the rule of next (the recursive
    # calls return to the same address). Outside any call it is refused.
    a = start(binary, factorial, stdin=write(work, "three.txt", "3\n"))
    a.call("setBreakpoints", {"source": {"path": factorial}, "breakpoints": [{"line": 24}]})
    a.call("configurationDone")
    a.event("stopped")
    trace = a.call("stackTrace", {"threadId": 1})
    expect(found, "the frames at 0! (name, line)", [(f["name"], f["line"]) for f in trace["stackFrames"]],
           [("fact", 24), ("fact", 30), ("fact", 30), ("fact", 30), ("factorial.mips", 15)])
    expect(found, "the frames' ids and count", ([f["id"] for f in trace["stackFrames"]], trace["totalFrames"]),
           ([1, 2, 3, 4, 5], 5))
    part = a.call("stackTrace", {"threadId": 1, "startFrame": 3, "levels": 1})
    expect(found, "a part of the frames", ([(f["id"], f["line"]) for f in part["stackFrames"]], part["totalFrames"]),
           ([(4, 30)], 5))
    a.call("setBreakpoints", {"source": {"path": factorial}, "breakpoints": []})
    for depth, line, registers in [(4, 31, "1 (&00000001)"), (3, 31, "1 (&00000001)"), (2, 31, "2 (&00000002)"),
                                   (1, 16, "6 (&00000006)")]:
        a.call("stepOut", {"threadId": 1})
        expect(found, f"the stop of stepOut to depth {depth}", a.event("stopped")["body"]["reason"], "step")
        trace = a.call("stackTrace", {"threadId": 1})
        expect(found, f"stepOut to depth {depth}: the frames and the line",
               (trace["totalFrames"], trace["stackFrames"][0]["line"]), (depth, line))
        expect(found, f"stepOut to depth {depth}: $2", variables_by_name(a)["$2"], registers)
    reply = a.response(a.request("stepOut", {"threadId": 1}))
    expect(found, "stepOut outside any call succeeds", reply["success"], False)
    a.call("continue", {"threadId": 1})
    expect(found, "the exit after stepOut", a.event("exited")["body"]["exitCode"], 0)
    end(a, found)

    # A .regs line stops the program as a breakpoint does, at the next
    # instruction (the loop's first, so at each round), and setBreakpoints
    # does not take it away.
    walkthrough = os.path.join(root, "examples", "walkthrough.mips")
    a = start(binary, walkthrough)
    a.call("setBreakpoints", {"source": {"path": walkthrough}, "breakpoints": []})
    a.call("configurationDone")
    for total in ["0 (&00000000)", "3 (&00000003)", "5 (&00000005)"]:
        stopped = a.event("stopped")["body"]
        expect(found, "the stop at .regs", (stopped["reason"], stopped.get("description")),
               ("breakpoint", "Breakpoint at .regs"))
        top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
        expect(found, "where .regs stops", (top["line"], top["instructionPointerReference"]), (14, "0x0004"))
        expect(found, "$3 at each stop at .regs", variables_by_name(a)["$3"], total)
        a.call("continue", {"threadId": 1})
    expect(found, "the exit after .regs", a.event("exited")["body"]["exitCode"], 0)
    end(a, found)

    # What a run does in vain is told once per address, at its line, as
    # mipsx run tells it: a word that is no instruction, a load from an
    # output port, the end of the input read; the step limit at its line.
    vain = write(work, "vain.mips", "        ori $5, $0, 2\nagain:  lw $1, &fffb($0)\n        lw $2, &fffc($0)\n"
                                    "        addi $5, $5, -1\n        bne $5, $0, again\n        j data\n"
                                    "data:   .int -1\nspin:   beq $0, $0, spin\nend\n")
    a = start(binary, vain, maxSteps=100)
    a.call("configurationDone")
    expect(found, "the stop at the step limit", a.event("stopped")["body"]["reason"], "exception")
    errors = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stderr")
    for what, text, times in [
            ("the load from the output port", "vain.mips:2:9: warning: load from &fffb, the integer output port", 1),
            ("the end of the input", "vain.mips: note: the program read past the end of its input at line 3", 1),
            ("the word that is no instruction", "vain.mips:7:9: warning: Opcode non riconosciuto", 1),
            ("its address", "at 0x0018", 1),
            ("the step limit at its line", "vain.mips:8:9: error: the program did not stop within 100 steps", 1)]:
        expect(found, f"the run's message for {what}: {text!r} in {errors!r}", errors.count(text), times)
    a.call("continue", {"threadId": 1})
    expect(found, "the exit at the step limit", a.event("exited")["body"]["exitCode"], 3)
    end(a, found)

    # pause stops an endless loop wherever it is; terminate ends it.
    loop = write(work, "loop.mips", "        ori $3, $0, 1\nagain:  addi $2, $2, 1\n        beq $3, $3, again\nend\n")
    a = start(binary, loop)
    a.call("configurationDone")
    a.call("threads")  # taken while the program runs
    # A breakpoint set while it runs stops it; removed, the loop goes on.
    a.call("setBreakpoints", {"source": {"path": loop}, "breakpoints": [{"line": 3}]})
    stopped = a.event("stopped")["body"]
    expect(found, "the stop at a breakpoint set while running", stopped["reason"], "breakpoint")
    expect(found, "pc there", variables_by_name(a)["$pc"], "8 (&00000008)")
    a.call("setBreakpoints", {"source": {"path": loop}, "breakpoints": []})
    a.call("continue", {"threadId": 1})
    pause_then_stop(a, found, "a pause while running")
    top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
    if top["line"] not in (2, 3):
        found.append(f"the paused loop is at line {top['line']}, not 2 or 3")
    a.call("continue", {"threadId": 1})
    a.call("terminate", {})
    a.event("terminated")
    if a.events_so_far("stopped")[2:]:
        found.append(f"a stop reported for terminate: {a.events_so_far('stopped')[2:]}")
    end(a, found)

    # next into a call that never returns runs in slices, as continue does:
    # requests are answered meanwhile (those that need a stopped program
    # refused), and pause stops it inside the call, once.
    spin = write(work, "spin.mips", "        ori $29, $0, &8000\n        jal spin\n        lw $0, &ffff($0)\n"
                                    "spin:   addi $1, $1, 1\n        j spin\nend\n")
    a = start(binary, spin, stopOnEntry=True)
    a.call("configurationDone")
    a.event("stopped")
    a.call("stepIn", {"threadId": 1})
    a.event("stopped")
    expect(found, "pc at the jal", variables_by_name(a)["$pc"], "4 (&00000004)")
    a.call("next", {"threadId": 1})
    a.call("threads")
    reply = a.response(a.request("stackTrace", {"threadId": 1}))
    expect(found, "stackTrace during next into an endless call succeeds", reply["success"], False)
    a.call("pause", {"threadId": 1})
    expect(found, "the stop by pause during next", a.event("stopped")["body"]["reason"], "pause")
    top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
    if top["line"] not in (4, 5):
        found.append(f"next paused at line {top['line']}, not inside the call (4 or 5)")
    if variables_by_name(a)["$1"].startswith("0 "):
        found.append("the call did not run before the pause: $1 is 0")
    expect(found, "the stops of the session", [e["body"]["reason"] for e in a.events_so_far("stopped")],
           ["entry", "step", "pause"])
    end(a, found)

    # pause also stops a next over a call that does not return.
    forever = write(work, "forever.mips", "        jal loop\n        ori $1, $0, 1\nloop:   beq $0, $0, loop\nend\n")
    a = start(binary, forever, stopOnEntry=True)
    a.call("configurationDone")
    a.event("stopped")
    a.call("next", {"threadId": 1})
    # The adapter answers in order, and a next runs its first slice before
    # it takes the next request: once threads is answered, the jal has run.
    a.call("threads")
    pause_then_stop(a, found, "a pause during a next")
    top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
    expect(found, "the line of the next paused in the call", top["line"], 3)
    end(a, found)

    # A fault stops with reason exception and the state of the fault; going
    # on ends the program with status 2. The step limit ends it with 3.
    for name, text, launch, status in [
            ("fault.mips", "        lui $2, 1\n        ori $3, $0, 7\n        lw $1, 0($2)\n        lw $0, &ffff($0)\nend\n",
             {}, 2),
            ("limit.mips", "again:  beq $0, $0, again\nend\n", {"maxSteps": 1000}, 3)]:
        a = start(binary, write(work, name, text), **launch)
        a.call("configurationDone")
        stopped = a.event("stopped")["body"]
        expect(found, f"{name}: the stop", stopped["reason"], "exception")
        if status == 2:
            top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
            expect(found, "the line of the fault", top["line"], 3)
            expect(found, "$3 at the fault", variables_by_name(a)["$3"], "7 (&00000007)")
            errors = "".join(e["body"]["output"] for e in a.events_so_far("output")
                             if e["body"]["category"] == "stderr")
            if "fault.mips:3:" not in errors or "Accesso fuori memoria" not in errors:
                found.append(f"the fault's message: {errors!r}")
        a.call("continue", {"threadId": 1})
        expect(found, f"{name}: the exit status", a.event("exited")["body"]["exitCode"], status)
        end(a, found)

    # A program named relative to the adapter's directory is shown by its
    # absolute path, which is how the editor finds the file.
    a = dap_client.Adapter(binary, cwd=os.path.join(root, "examples"))
    STARTED.append(a)
    a.call("initialize", {"adapterID": "mips"})
    a.call("launch", {"program": "../examples/hello.mips", "stopOnEntry": True})
    a.call("configurationDone")
    a.event("stopped")
    top = a.call("stackTrace", {"threadId": 1})["stackFrames"][0]
    expect(found, "the path of a program named relatively", top["source"]["path"],
           os.path.join(root, "examples", "hello.mips"))
    end(a, found)

    # Launches that cannot load: a program that does not assemble fails with
    # its diagnostic; a directory, a FIFO that no one writes, a device that
    # never ends or a file over the limit as the program or as its input,
    # with why. Each is answered at once, and after it configurationDone is
    # refused for the reason and disconnect is answered.
    broken = write(work, "broken.mips", "        addd $1, $2, $3\nend\n")
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    huge = os.path.join(work, "huge.txt")
    with open(huge, "wb") as f:
        f.truncate((16 << 20) + 1)
    for what, launch, message in [
            ("a program that does not assemble", {"program": broken}, "broken.mips:1:"),
            ("a directory as the program", {"program": work}, "Impossibile aprire il file"),
            ("a directory as the input", {"program": factorial, "stdin": work}, "Is a directory"),
            ("a FIFO as the program", {"program": fifo}, "FIFO"),
            ("a FIFO as the input", {"program": factorial, "stdin": fifo}, "FIFO"),
            ("/dev/zero as the program", {"program": "/dev/zero"}, "16 MiB"),
            ("/dev/zero as the input", {"program": factorial, "stdin": "/dev/zero"}, "16 MiB"),
            ("an input over 16 MiB", {"program": factorial, "stdin": huge}, "16 MiB"),
            ("a source over 16 MiB", {"program": huge}, "16 MiB")]:
        a = Adapter(binary)
        a.call("initialize", {"adapterID": "mips"})
        reply = a.response(a.request("launch", launch))
        expect(found, f"launch of {what} succeeds", reply["success"], False)
        if message not in reply.get("message", ""):
            found.append(f"launch of {what}: the message {reply.get('message')!r} does not say {message!r}")
        expect(found, f"the exit status of the launch of {what}", a.event("exited")["body"]["exitCode"], 1)
        reply = a.response(a.request("configurationDone"))
        if reply["success"] or "launch failed" not in reply.get("message", ""):
            found.append(f"configurationDone after the launch of {what}: {reply}")
        end(a, found)

    # The editor's language (initialize's locale): the launch's message in
    # Italian, or in English with the Italian reason explained.
    for locale, launch, wanted, unwanted in [
            ("it-IT", {"program": work}, "Impossibile aprire il file: ", "(cannot open the file)"),
            ("en-US", {"program": work}, "Impossibile aprire il file (cannot open the file): Is a directory", None),
            ("it", {"program": work}, "Impossibile aprire il file: È una directory", "Is a directory"),
            ("it", {"program": os.path.join(work, "none.mips")},
             "Impossibile aprire il file: File o directory inesistente", "No such file"),
            ("en", {"program": os.path.join(work, "none.mips")}, "(cannot open the file): No such file or directory",
             None),
            ("it", {"program": broken}, "Attesa istruzione ma non trovata", "(an instruction was expected)"),
            ("en", {"program": broken}, "Attesa istruzione ma non trovata (an instruction was expected)", None)]:
        a = Adapter(binary)
        a.call("initialize", {"adapterID": "mips", "locale": locale})
        message = a.response(a.request("launch", launch)).get("message", "")
        if wanted not in message or (unwanted is not None and unwanted in message):
            found.append(f"launch with locale {locale}: the message {message!r} does not say {wanted!r} alone")
        errors = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stderr")
        severity = ": errore: " if locale.startswith("it") else ": error: "
        if severity not in errors or wanted not in errors:
            found.append(f"launch with locale {locale}: the output {errors!r} does not say {severity!r} and {wanted!r}")
        a.event("exited")
        end(a, found)

    # Without initialize's locale the environment decides, from the first
    # request on: no language variable, C or POSIX mean English with the
    # reasons explained. (variables, the refusal of a launch before
    # initialize, what the failed launch says after it, what it must not.)
    for variables, early, wanted, unwanted in [
            ({}, "the session is not initialized yet", "Attesa istruzione ma non trovata (an instruction was expected)",
             None),
            ({"LANG": "C.UTF-8"}, "the session is not initialized yet", "(an instruction was expected)", None),
            ({"LC_ALL": "POSIX", "LANG": "it_IT.UTF-8"}, "the session is not initialized yet",
             "(an instruction was expected)", None),
            ({"LANG": "it_IT.UTF-8"}, "la sessione non è ancora inizializzata", "Attesa istruzione ma non trovata",
             "(an instruction was expected)")]:
        a = Adapter(binary, env=language_environment(**variables))
        reply = a.response(a.request("launch", {"program": broken}))
        if reply["success"] or not reply.get("message", "").startswith(early):
            found.append(f"launch before initialize with {variables}: {reply} does not fail with {early!r}")
        a.call("initialize", {"adapterID": "mips"})
        message = a.response(a.request("launch", {"program": broken})).get("message", "")
        if wanted not in message or (unwanted is not None and unwanted in message):
            found.append(f"launch with {variables} and no locale: the message {message!r} does not say {wanted!r} alone")
        a.event("exited")
        end(a, found)

    # The adapter's own replies in the editor's language: (locale, requests
    # sent after initialize, the message the last one fails with).
    for locale, requests, wanted in [
            ("it", [("frobnicate", {})], "richiesta sconosciuta 'frobnicate'"),
            ("it-IT", [("stackTrace", {"threadId": 1})], "nessun programma è stato ancora avviato"),
            ("en", [("stackTrace", {"threadId": 1})], "no program has been launched yet"),
            ("it", [("launch", {"program": factorial, "maxSteps": -1})], "'maxSteps' non deve essere negativo"),
            ("it", [("launch", {"program": factorial, "stdin": 7})], "'stdin' deve essere una stringa"),
            ("it", [("initialize", {"adapterID": "mips"})], "initialize è già stato inviato"),
            ("en-GB", [("initialize", {"adapterID": "mips"})], "initialize was already sent")]:
        a = Adapter(binary)
        a.call("initialize", {"adapterID": "mips", "locale": locale})
        for command, arguments in requests:
            reply = a.response(a.request(command, arguments))
        if reply["success"] or not reply.get("message", "").startswith(wanted):
            found.append(f"{requests[-1][0]} with locale {locale}: {reply} does not fail with {wanted!r}")
        end(a, found)

    # The run's notes and the stop in Italian: the port named, the step
    # limit described.
    spin = write(work, "spin_it.mips", "        lw $1, &fffb($0)\nspin:   beq $0, $0, spin\nend\n")
    a = start(binary, spin, locale="it", maxSteps=50)
    a.call("configurationDone")
    stopped = a.event("stopped")["body"]
    expect(found, "the Italian description of the step limit", stopped.get("description"), "Limite di passi")
    expect(found, "the Italian name of the registers' scope",
           [scope["name"] for scope in a.call("scopes", {"frameId": 1})["scopes"]], ["Registri"])
    errors = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stderr")
    if "la porta di output degli interi" not in errors or "the integer output port" in errors:
        found.append(f"the Italian note of a load from the output port: {errors!r}")
    a.call("continue", {"threadId": 1})
    a.event("exited")
    end(a, found)

    # Devices that answer at once serve as input: /dev/null is empty. A step
    # limit of 2^64 - 1 is one that no run reaches.
    hello = os.path.join(root, "examples", "hello.mips")
    for what, launch in [("/dev/null as the input", {"stdin": "/dev/null"}),
                         ("a step limit of 2^64 - 1", {"maxSteps": (1 << 64) - 1})]:
        a = start(binary, hello, **launch)
        a.call("configurationDone")
        expect(found, f"{what}: the exit status", a.event("exited")["body"]["exitCode"], 0)
        printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
        expect(found, f"{what}: the output", printed, "Ciao, mondo!\n")
        end(a, found)

    # Run Without Debugging: breakpoints and stopOnEntry do not stop the
    # program, and a fault or the step limit ends it at once with its status.
    for name, text, launch, status, output in [
            ("factorial.mips", None, {"stdin": four, "stopOnEntry": True}, 0, "24\n"),
            ("regs.mips", "        .regs\n        ori $1, $0, 7\n        sw $1, &fffb($0)\n        lw $0, &ffff($0)\nend\n",
             {}, 0, "7"),
            ("fault.mips", "        ori $3, $0, 7\n        lui $2, 1\n        lw $1, 0($2)\nend\n", {}, 2, ""),
            ("limit.mips", "again:  beq $0, $0, again\nend\n", {"maxSteps": 1000}, 3, "")]:
        program = factorial if text is None else write(work, name, text)
        a = start(binary, program, noDebug=True, **launch)
        placed = a.call("setBreakpoints", {"source": {"path": program}, "breakpoints": [{"line": 1}, {"line": 2}]})
        expect(found, f"{name} without debugging: the breakpoints placed",
               [b["verified"] for b in placed["breakpoints"]], [False, False])
        a.call("configurationDone")
        expect(found, f"{name} without debugging: the exit status", a.event("exited")["body"]["exitCode"], status)
        printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
        expect(found, f"{name} without debugging: the output", printed, output)
        expect(found, f"{name} without debugging: the stops", a.events_so_far("stopped"), [])
        end(a, found)

    # writeMemory changes what the program reads and the instructions it
    # runs: the write from below 0 turns "lw $1, 16($0)" into "lw $1,
    # 20($0)", which loads the word half rewritten by offset (513). Bytes
    # outside memory are written only with allowPartial, and only those
    # inside.
    shown = write(work, "shown.mips", "        lw $1, 16($0)\n        sw $1, &fffb($0)\n        lw $1, 20($0)\n"
                                      "        lw $0, &ffff($0)\n        .int 7\n        .int 9\nend\n")
    a = start(binary, shown, stopOnEntry=True)
    a.call("configurationDone")
    a.event("stopped")
    for what, arguments, wanted in [
            ("the word printed", {"memoryReference": "0x0010", "data": base64.b64encode(bytes([42, 0, 0, 0])).decode()},
             {"bytesWritten": 4}),
            ("the first half of the next word, by offset",
             {"memoryReference": "0x0010", "offset": 4, "data": base64.b64encode(bytes([1, 2])).decode()},
             {"bytesWritten": 2}),
            ("past the end, partly", {"memoryReference": "0xfffe", "data": base64.b64encode(bytes([5, 6, 7, 8])).decode(),
                                      "allowPartial": True}, {"bytesWritten": 2}),
            ("from below 0, partly", {"memoryReference": "0x0000", "offset": -2, "allowPartial": True,
                                      "data": base64.b64encode(bytes([0xaa, 0xbb, 20, 0])).decode()},
             {"bytesWritten": 2, "offset": 2}),
            ("nothing", {"memoryReference": "0x0100", "data": ""}, {"bytesWritten": 0})]:
        expect(found, f"writeMemory of {what}", a.call("writeMemory", arguments), wanted)
    for what, arguments in [
            ("past the end without allowPartial", {"memoryReference": "0xfffe", "data": "AAAAAA=="}),
            ("data that is not base64", {"memoryReference": "0x0010", "data": "**"}),
            ("without data", {"memoryReference": "0x0010"}),
            ("of no address", {"memoryReference": "here", "data": "AA=="}),
            ("with a number for data", {"memoryReference": "0x0010", "data": 0}),
            ("with text for the offset", {"memoryReference": "0x0010", "offset": "4", "data": "AA=="})]:
        reply = a.response(a.request("writeMemory", arguments))
        expect(found, f"writeMemory {what} succeeds", reply["success"], False)
    # A member of the wrong type fails the request before it does anything,
    # with the member's name.
    for command, arguments, member in [
            ("writeMemory", {"memoryReference": "0x0010", "data": 0}, "'data'"),
            ("readMemory", {"memoryReference": 16, "count": 4}, "'memoryReference'"),
            ("variables", {"variablesReference": "1"}, "'variablesReference'"),
            ("evaluate", {"expression": 3}, "'expression'")]:
        reply = a.response(a.request(command, arguments))
        expect(found, f"{command} with {member} of the wrong type: the reason names it",
               (reply["success"], member in reply.get("message", "")), (False, True))
    memory = a.call("readMemory", {"memoryReference": "0xfffc", "count": 4})
    expect(found, "the last word after the writes", base64.b64decode(memory["data"]).hex(), "00000506")
    memory = a.call("readMemory", {"memoryReference": "0x0010", "count": 8})
    expect(found, "the words after the writes", base64.b64decode(memory["data"]).hex(), "2a000000" "01020000")
    a.call("continue", {"threadId": 1})
    expect(found, "the exit after writeMemory", a.event("exited")["body"]["exitCode"], 0)
    printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
    expect(found, "the word printed after writeMemory", printed, "513")
    end(a, found)


# ---- The program's terminal ----

ASK = ("        ori $1, $0, 63\n        sb $1, &fffd($0)\n        lw $4, &fffc($0)\n        add $4, $4, $4\n"
       "        sw $4, &fffb($0)\n        lw $1, &ffff($0)\nend\n")  # prints ?, reads n, prints 2n


def read_until(stream, wanted):
    """What the relay printed, read until it ends with wanted (or its output
    ends); within the client's deadline."""
    got = b""
    deadline = time.monotonic() + dap_client.TIMEOUT
    while not got.endswith(wanted):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise ProtocolFailure(f"the terminal showed {got!r}, not {wanted!r}, within {dap_client.TIMEOUT} s")
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            break
        got += chunk
    return got


def launch_in_terminal(binary, program, found, kind, **launch):
    """An adapter that launched program with a terminal: the runInTerminal
    request answered by running its command with pipes for the terminal's
    input and output; the adapter and the relay's process."""
    a = Adapter(binary)
    a.call("initialize", {"adapterID": "mips", "supportsRunInTerminalRequest": True})
    seq = a.request("launch", dict(launch, program=program))
    run_in_terminal = a.reverse_request("runInTerminal")
    asked = run_in_terminal["arguments"]
    expect(found, f"{kind}: the kind of terminal", asked.get("kind"), kind)
    expect(found, f"{kind}: the terminal's folder", asked.get("cwd"), os.path.dirname(program))
    expect(found, f"{kind}: the relay's command", asked["args"][1:3], ["dap", "--terminal"])
    relay = subprocess.Popen(command(asked["args"][0]) + asked["args"][1:], cwd=asked["cwd"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    RELAYS.append(relay)
    a.respond(run_in_terminal, body={"processId": relay.pid})
    reply = a.response(seq, "the response to the launch with a terminal")
    expect(found, f"{kind}: the launch", reply["success"], True)
    a.event("initialized")
    return a, relay


def relay_ends(relay, found, what):
    try:
        expect(found, f"{what}: the relay's status", relay.wait(timeout=dap_client.TIMEOUT), 0)
    except subprocess.TimeoutExpired:
        found.append(f"{what}: the relay did not end with the program")
    expect(found, f"{what}: the relay's standard error", relay.stderr.read(), b"")


def check_terminal(binary, root, work, found):
    ask = write(work, "ask.mips", ASK)
    ask_and_spin = write(work, "spin.mips", ASK.replace("        lw $1, &ffff($0)\n", "again:  beq $0, $0, again\n"))

    # The program reads and prints in the terminal. A pause while it waits
    # for input is answered once it has read what was typed, with a note in
    # the meantime; then it stops.
    a, relay = launch_in_terminal(binary, ask_and_spin, found, "integrated", console="integratedTerminal")
    a.call("configurationDone")
    read_until(relay.stdout, b"?")
    pause = a.request("pause", {"threadId": 1})
    note = a.event("output")["body"]
    expect(found, "the note of a pause while waiting for input", (note["category"], "waiting for input" in note["output"]),
           ("console", True))
    relay.stdin.write(b"21\n")
    relay.stdin.flush()
    expect(found, "the pause once the input is read", a.response(pause)["success"], True)
    expect(found, "the stop once the input is read", a.event("stopped")["body"]["reason"], "pause")
    expect(found, "$4, read from the terminal and doubled", variables_by_name(a)["$4"], "42 (&0000002a)")
    expect(found, "what the terminal shows", read_until(relay.stdout, b"42"), b"42")
    expect(found, "output events for a program in a terminal",
           [e for e in a.events_so_far("output") if e["body"]["category"] == "stdout"], [])
    a.call("terminate", {})
    a.event("terminated")
    relay_ends(relay, found, "a terminated program")
    end(a, found)

    # terminate while the program waits for input in the terminal ends it
    # at once.
    a, relay = launch_in_terminal(binary, ask, found, "external", console="externalTerminal")
    a.call("configurationDone")
    read_until(relay.stdout, b"?")
    a.call("terminate", {})
    a.event("terminated")
    relay_ends(relay, found, "a program terminated while it waits for input")
    end(a, found)

    # A pause taken while the program is stopped is not noted again when
    # the program later waits for input.
    a, relay = launch_in_terminal(binary, ask, found, "integrated", console="integratedTerminal", stopOnEntry=True)
    a.call("configurationDone")
    a.event("stopped")
    a.call("pause", {"threadId": 1})
    a.call("continue", {"threadId": 1})
    read_until(relay.stdout, b"?")
    relay.stdin.write(b"1\n")
    relay.stdin.flush()
    expect(found, "the exit after a pause taken before the wait", a.event("exited")["body"]["exitCode"], 0)
    expect(found, "notes of a pause taken before the wait for input",
           [e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "console"], [])
    relay_ends(relay, found, "a pause taken before the wait")
    end(a, found)

    # A program that ends closes the terminal's relay; the end of the
    # terminal's input is the end of the program's (a number reads 0).
    for what, typed, shown in [("typed input", b"4\n", b"?8"), ("the end of the input", None, b"?0")]:
        a, relay = launch_in_terminal(binary, ask, found, "integrated", console="integratedTerminal")
        a.call("configurationDone")
        if typed is None:
            relay.stdin.close()
        else:
            relay.stdin.write(typed)
            relay.stdin.flush()
        expect(found, f"{what}: the exit status", a.event("exited")["body"]["exitCode"], 0)
        expect(found, f"{what}: what the terminal shows", read_until(relay.stdout, shown), shown)
        relay_ends(relay, found, what)
        end(a, found)

    # An editor that cannot run the terminal fails the launch with its
    # message; launches that ask for what cannot be are refused.
    a = Adapter(binary)
    a.call("initialize", {"adapterID": "mips", "supportsRunInTerminalRequest": True})
    seq = a.request("launch", {"program": ask, "console": "integratedTerminal"})
    a.respond(a.reverse_request("runInTerminal"), success=False, message="no terminals here")
    reply = a.response(seq)
    if reply["success"] or "no terminals here" not in reply.get("message", ""):
        found.append(f"a launch whose terminal could not run: {reply}")
    expect(found, "the exit status when the terminal could not run", a.event("exited")["body"]["exitCode"], 1)
    end(a, found)
    # While the launch waits for its terminal the program cannot start;
    # terminate then answers the launch too.
    a = Adapter(binary)
    a.call("initialize", {"adapterID": "mips", "supportsRunInTerminalRequest": True})
    seq = a.request("launch", {"program": ask, "console": "integratedTerminal"})
    a.reverse_request("runInTerminal")
    expect(found, "configurationDone before the terminal connects succeeds",
           a.response(a.request("configurationDone"))["success"], False)
    a.call("threads")
    a.call("terminate", {})
    expect(found, "the launch terminated before its terminal connected succeeds", a.response(seq)["success"], False)
    a.event("terminated")
    end(a, found)
    for what, initialize, launch in [
            ("a terminal from an editor that runs none", {}, {"console": "integratedTerminal"}),
            ("a console of no known kind", {"supportsRunInTerminalRequest": True}, {"console": "speakers"}),
            ("a terminal and stdin", {"supportsRunInTerminalRequest": True},
             {"console": "integratedTerminal", "stdin": "/dev/null"})]:
        a = Adapter(binary)
        a.call("initialize", dict(initialize, adapterID="mips"))
        reply = a.response(a.request("launch", dict(launch, program=ask)))
        expect(found, f"a launch with {what} succeeds", reply["success"], False)
        # Refused as a bad request: a launch as it should be still follows.
        a.call("launch", {"program": ask, "stdin": "/dev/null"})
        end(a, found)


# ---- The configurations of the README ----

def lua_configurations(text):
    """The tables of dap.configurations.mips: each key = 'string' or
    boolean, as the README writes them."""
    body = text.split("dap.configurations.mips = {", 1)[-1]
    configurations = []
    for table in re.findall(r"^  \{\n(.*?)^  \},?$", body, re.S | re.M):
        fields = dict(re.findall(r"(\w+) = ('[^']*'|true|false)", table))
        configurations.append({k: v.strip("'") if v.startswith("'") else v == "true" for k, v in fields.items()})
    return configurations


def run_configuration(binary, configuration, variables, found):
    """Launches a configuration with the editor's variables filled in and
    runs it to the end; what it printed and its exit status."""
    if configuration.get("type") != "mips" or configuration.get("request") != "launch":
        found.append(f"a configuration not of type mips and request launch: {configuration}")
        return None
    launch = {}
    for key, value in configuration.items():
        if key in ("type", "request", "name"):
            continue
        if isinstance(value, str):
            for name, replacement in variables.items():
                value = value.replace("${" + name + "}", replacement)
        launch[key] = value
    a = start(binary, launch.pop("program", None), **launch)
    a.call("configurationDone")
    if configuration.get("stopOnEntry"):
        expect(found, f"{configuration['name']}: the first stop", a.event("stopped")["body"]["reason"], "entry")
        a.call("continue", {"threadId": 1})
    status = a.event("exited")["body"]["exitCode"]
    printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
    end(a, found)
    return printed, status


def mipsx_run(binary, program, input_file=None):
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(binary)), "mipsx"))
    args = mipsx + ["run", program] + (["--input", input_file] if input_file else [])
    proc = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    return proc.stdout.decode(), proc.returncode


def check_readme(binary, root, work, found):
    readme = read_readme(root)
    hello = os.path.join(root, "examples", "hello.mips")

    launch_json = readme_block(readme, "### VS Code", "json")
    if launch_json is None:
        found.append("no launch.json under \"### VS Code\" in the README")
    else:
        configurations = json.loads(launch_json)["configurations"]
        for configuration in configurations:
            program = configuration["program"].replace("${workspaceFolder}", root).replace("${file}", hello)
            input_file = configuration.get("stdin", "").replace("${workspaceFolder}", root) or None
            result = run_configuration(binary, configuration, {"workspaceFolder": root, "file": hello}, found)
            expect(found, f"VS Code, {configuration['name']}: output and status as mipsx run", result,
                   mipsx_run(binary, program, input_file))
        expect(found, "VS Code configurations", len(configurations), 2)

    lua = readme_block(readme, "### Neovim (nvim-dap)", "lua")
    if lua is None:
        found.append("no Lua configuration under \"### Neovim (nvim-dap)\" in the README")
        return
    adapter = re.search(r"dap\.adapters\.mips = \{ type = 'executable', command = '(\w+)', args = \{ '(\w+)' \} \}", lua)
    expect(found, "the nvim-dap adapter", adapter and adapter.groups(), ("mipsx", "dap"))
    # The file being edited, with an input.txt beside it.
    folder = os.path.join(work, "nvim")
    os.makedirs(folder, exist_ok=True)
    program = shutil.copy(os.path.join(root, "examples", "lookup.mips"), folder)
    shutil.copy(os.path.join(root, "examples", "lookup.input"), os.path.join(folder, "input.txt"))
    configurations = lua_configurations(lua)
    for configuration in configurations:
        result = run_configuration(binary, configuration, {"file": program, "fileDirname": folder}, found)
        input_file = os.path.join(folder, "input.txt") if "stdin" in configuration else None
        expect(found, f"nvim-dap, {configuration['name']}: output and status as mipsx run", result,
               mipsx_run(binary, program, input_file))
    expect(found, "nvim-dap configurations", len(configurations), 2)


# ---- Bad and out-of-order messages ----

def request(seq, command, arguments=None):
    message = {"seq": seq, "type": "request", "command": command}
    if arguments is not None:
        message["arguments"] = arguments
    return message


# Raw frames that cannot be read as a message: each gets an error response
# with request_seq 0.
BAD_FRAMES = [
    ("not JSON", frame(b"{\"seq\": 1, \"type\": ")),
    ("JSON, not an object", frame(b"[1, 2, 3]")),
    ("a JSON string", frame(b"\"initialize\"")),
    ("a length that is no number", b"Content-Length: abc\r\n\r\n"),
    ("a negative length", b"Content-Length: -5\r\n\r\n"),
    ("no Content-Length", b"Content-Type: application/json\r\n\r\n"),
    ("a huge length", b"Content-Length: 99999999999999999999\r\n\r\n"),
    ("a length over the limit", b"Content-Length: 1000000000\r\n\r\n"),
    ("a body longer than its length", b"Content-Length: 2\r\n\r\n{}{\"seq\": 1}"),
    ("a header too long", b"X-Padding: " + b"x" * 20000 + b"\r\n\r\n"),
    ("a message without seq", frame(b"{\"type\": \"request\", \"command\": \"threads\"}")),
    ("a seq that is a string", frame(b"{\"seq\": \"7\", \"type\": \"request\", \"command\": \"threads\"}")),
]


# Input that ends inside a message.
CUT_SHORT = [
    ("a body", b"Content-Length: 50\r\n\r\n{\"seq\": 1,"),
    ("a short body", b"Content-Length: 5\r\n\r\n{]"),
    ("a header", b"Content-Length: 5"),
    ("a header without its empty line", b"Content-Length: 5\r\n"),
]


def check_bad_input(binary, root, work, found):
    program = os.path.join(root, "examples", "factorial.mips")
    a = Adapter(binary)
    seq = [100]

    def next_seq():
        seq[0] += 1
        return seq[0]

    def refused(what, message):
        """Sends message (a dict, or bytes sent as they are) and checks the
        error response."""
        number = message.get("seq") if isinstance(message, dict) else 0
        a.send(message) if isinstance(message, dict) else a.send_raw(message)
        reply = a.any_response()
        if reply.get("success") is not False or not reply.get("message"):
            found.append(f"{what}: not an error response with a message: {reply}")
        elif reply.get("request_seq") != number:
            found.append(f"{what}: the error answers request {reply.get('request_seq')}, not {number}")

    def still_answers(what, command, arguments=None):
        number = next_seq()
        a.send(request(number, command, arguments))
        reply = a.response(number, f"the response to {command} after {what}")
        if reply.get("success") is not True:
            found.append(f"after {what}: {command} failed: {reply}")

    # Before initialize only initialize (and disconnect) are taken.
    for command, arguments in [("launch", {"program": program}), ("threads", None), ("configurationDone", None),
                               ("stackTrace", {"threadId": 1}), ("continue", {"threadId": 1})]:
        refused(f"{command} before initialize", request(next_seq(), command, arguments))
    still_answers("the requests before initialize", "initialize", {"adapterID": "mips"})

    for what, raw in BAD_FRAMES:
        refused(what, raw)
        still_answers(what, "threads")

    # Messages that are no requests, requests with bad arguments, requests
    # out of order before the launch.
    for what, message in [
            ("an event", {"seq": next_seq(), "type": "event", "event": "stopped"}),
            ("a response", {"seq": next_seq(), "type": "response", "request_seq": 1, "command": "threads"}),
            ("a request without command", {"seq": next_seq(), "type": "request"}),
            ("a command that is a number", {"seq": next_seq(), "type": "request", "command": 5}),
            ("arguments that are a list", request(next_seq(), "threads", [1])),
            ("an unknown request", request(next_seq(), "frobnicate", {})),
            ("initialize twice", request(next_seq(), "initialize", {"adapterID": "mips"})),
            ("setBreakpoints before launch", request(next_seq(), "setBreakpoints",
                                                     {"source": {"path": program}, "breakpoints": [{"line": 15}]})),
            ("configurationDone before launch", request(next_seq(), "configurationDone")),
            ("variables before launch", request(next_seq(), "variables", {"variablesReference": 1})),
            ("launch without program", request(next_seq(), "launch", {})),
            ("launch with a program that is a number", request(next_seq(), "launch", {"program": 12})),
            ("launch with stdin that is a list", request(next_seq(), "launch", {"program": program, "stdin": []})),
            ("launch with stopOnEntry a string", request(next_seq(), "launch",
                                                         {"program": program, "stopOnEntry": "yes"})),
            ("launch with a negative maxSteps", request(next_seq(), "launch", {"program": program, "maxSteps": -1})),
            ("launch with noDebug a number", request(next_seq(), "launch", {"program": program, "noDebug": 1})),
            ("launch with a missing input file", request(next_seq(), "launch",
                                                         {"program": program,
                                                          "stdin": os.path.join(work, "no-such-file")})),
    ]:
        refused(what, message)
        if what == "launch with a missing input file":
            break
        still_answers(what, "threads")
    # A launch that could not load ends the program (status 1) but the
    # adapter still answers.
    expect(found, "the exit status when the input is missing", a.event("exited")["body"]["exitCode"], 1)
    still_answers("a failed load", "threads")
    refused("launch once more", request(next_seq(), "launch", {"program": program}))
    end(a, found)

    # Out of order and ill-typed once a program is loaded and stopped.
    a = start(binary, program, stdin=write(work, "three.txt", "3\n"), stopOnEntry=True)
    for what, message in [
            ("stackTrace before configurationDone", request(next_seq(), "stackTrace", {"threadId": 1})),
            ("continue before configurationDone", request(next_seq(), "continue", {"threadId": 1})),
            ("setBreakpoints without source", request(next_seq(), "setBreakpoints", {"breakpoints": []})),
            ("setBreakpoints with breakpoints not a list", request(next_seq(), "setBreakpoints",
                                                                   {"source": {"path": program},
                                                                    "breakpoints": "15"})),
            ("setExceptionBreakpoints with a filter", request(next_seq(), "setExceptionBreakpoints",
                                                              {"filters": ["all"]})),
            ("setBreakpoints with a breakpoint not an object", request(next_seq(), "setBreakpoints",
                                                                       {"source": {"path": program},
                                                                        "breakpoints": [15]})),
    ]:
        refused(what, message)
    a.call("configurationDone")
    a.event("stopped")
    for what, message in [
            ("configurationDone twice", request(next_seq(), "configurationDone")),
            ("variables of an unknown reference", request(next_seq(), "variables", {"variablesReference": 99})),
            ("variables with a reference that is a string", request(next_seq(), "variables",
                                                                    {"variablesReference": "1"})),
            ("setVariable of no register", request(next_seq(), "setVariable",
                                                   {"variablesReference": 1, "name": "$40", "value": "1"})),
            ("setVariable to no number", request(next_seq(), "setVariable",
                                                 {"variablesReference": 1, "name": "$2", "value": "ten"})),
            ("readMemory without count", request(next_seq(), "readMemory", {"memoryReference": "0x0000"})),
            ("readMemory with a negative count", request(next_seq(), "readMemory",
                                                         {"memoryReference": "0x0000", "count": -4})),
            ("readMemory of no address", request(next_seq(), "readMemory", {"memoryReference": "here", "count": 4})),
            ("readMemory with a count that is a string", request(next_seq(), "readMemory",
                                                                 {"memoryReference": "0x0000", "count": "4"})),
            ("disassemble without instructionCount", request(next_seq(), "disassemble", {"memoryReference": "0"})),
            ("disassemble of a huge count", request(next_seq(), "disassemble",
                                                    {"memoryReference": "0", "instructionCount": 1 << 40})),
            ("evaluate of nothing known", request(next_seq(), "evaluate", {"expression": "nowhere"})),
            ("evaluate of no register", request(next_seq(), "evaluate", {"expression": "$77"})),
            ("evaluate of an expression that is a number", request(next_seq(), "evaluate", {"expression": 4})),
            ("evaluate past the end of memory", request(next_seq(), "evaluate", {"expression": "*&fffe"})),
    ]:
        refused(what, message)
    still_answers("the bad requests of a started program", "evaluate", {"expression": "$4"})
    end(a, found)

    # Input that ends inside a message: the message gets its error
    # response, then the adapter ends, status 0.
    for what, raw in CUT_SHORT:
        a = Adapter(binary)
        a.send_raw(raw)
        status, errors = a.finish()
        expect(found, f"the status at input that ends inside {what}", status, 0)
        expect(found, f"standard error at input that ends inside {what}", errors, "")
        try:
            answer = a.response(0, f"the error response to {what}")
            expect(found, f"the response to {what} is an error", answer.get("success"), False)
        except ProtocolFailure as e:
            found.append(str(e))


def check_backwards(binary, root, work, found):
    """stepBack and reverseContinue: back over a call, back to the last
    breakpoint hit (the input read again from the history, not asked for),
    back to the start of the history, then forward to the same end."""
    factorial = os.path.join(root, "examples", "factorial.mips")
    four = write(work, "four.txt", "4\n")
    a = start(binary, factorial, stdin=four)
    a.call("setBreakpoints", {"source": {"path": factorial}, "breakpoints": [{"line": 23}]})
    a.call("configurationDone")
    # fact(4), fact(3), fact(2): the third stop.
    expect(found, "the first stop at fact", a.event("stopped")["body"]["reason"], "breakpoint")
    for _ in range(2):
        a.call("continue", {"threadId": 1})
        expect(found, "a stop at fact", a.event("stopped")["body"]["reason"], "breakpoint")
    expect(found, "$4 at the third stop", variables_by_name(a)["$4"], "2 (&00000002)")
    # Back from fact's first instruction: the jal that called it (at 0x0038).
    a.call("stepBack", {"threadId": 1})
    expect(found, "the stop after stepBack", a.event("stopped")["body"]["reason"], "step")
    expect(found, "pc after stepBack", variables_by_name(a)["$pc"], "56 (&00000038)")
    a.call("stepBack", {"threadId": 1})
    a.event("stopped")
    expect(found, "pc after a second stepBack", variables_by_name(a)["$pc"], "52 (&00000034)")
    a.call("reverseContinue", {"threadId": 1})
    stopped = a.event("stopped")["body"]
    expect(found, "reverseContinue to the last hit", (stopped["reason"], variables_by_name(a)["$4"]),
           ("breakpoint", "3 (&00000003)"))
    a.call("reverseContinue", {"threadId": 1})
    a.event("stopped")
    a.call("reverseContinue", {"threadId": 1})
    stopped = a.event("stopped")["body"]
    expect(found, "reverseContinue past the first hit", (stopped["reason"], "description" in stopped), ("step", True))
    expect(found, "pc at the start of the history", variables_by_name(a)["$pc"], "0 (&00000000)")
    a.call("setBreakpoints", {"source": {"path": factorial}, "breakpoints": []})
    a.call("continue", {"threadId": 1})
    expect(found, "the exit after going back", a.event("exited")["body"]["exitCode"], 0)
    printed = "".join(e["body"]["output"] for e in a.events_so_far("output") if e["body"]["category"] == "stdout")
    expect(found, "the output after going back", printed, "24\n")
    end(a, found)

    # The capability is offered.
    b = Adapter(binary)
    capabilities = b.call("initialize", {"adapterID": "mips"})
    expect(found, "supportsStepBack", capabilities.get("supportsStepBack"), True)
    b.call("disconnect", {})
    b.finish()


def main():
    binary, root = sys.argv[1], os.path.abspath(sys.argv[2])
    checks = {"session": check_session, "stops": check_stops, "backwards": check_backwards, "terminal": check_terminal, "readme": check_readme,
              "bad input": check_bad_input}
    failures = {name: [] for name in checks}
    with tempfile.TemporaryDirectory() as work:
        for name, check in checks.items():
            try:
                check(binary, root, work, failures[name])
            except ProtocolFailure as e:
                failures[name].append(str(e))
            except (KeyError, IndexError, TypeError) as e:
                failures[name].append(f"a message without what was expected: {e!r}")
            finally:
                for adapter in STARTED:
                    adapter.kill()
                for relay in RELAYS:
                    if relay.poll() is None:
                        relay.kill()
                        relay.wait()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
