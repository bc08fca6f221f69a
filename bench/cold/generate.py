#!/usr/bin/env python3
"""Writes the two cold-code programs into DIR: code that runs only a few
times, where translating it costs more than interpreting it.

  cold_stores.mips  a region of 12,000 stores entered at each of its
                    addresses in turn, each entry running to its end
                    (72,018,000 stores in all)
  cold_chain.mips   a chain of 15,000 branches to the next word, each a
                    block of one instruction, run 4 times

Both print nothing."""
import os
import sys

STORES = 12000
CHAIN = 15000


def label(k):
    """A label of letters only: q, then k + 1 in base 26."""
    text, k = "", k + 1
    while k:
        text, k = chr(97 + k % 26) + text, k // 26
    return "q" + text


def cold_stores():
    region = 32  # the address of the first store
    head = f"""# cold_stores: {STORES:,} stores, entered at each of their addresses in turn.
        ori $5, $0, {region}           # $5 = where the region is entered
        ori $6, $0, {region + 4 * STORES}        # $6 = the address of its jr
again:  ori $31, $0, 16          # the region returns to back
        jr $5
back:   addi $5, $5, 4
        bne $5, $6, again
        lw $0, &ffff($0)         # stop
        .int 0
"""
    return head + "        sw $0, &f000($0)\n" * STORES + "        jr $31\nend\n"


def cold_chain():
    head = f"""# cold_chain: {CHAIN:,} blocks of one branch each, run 4 times.
        ori $7, $0, 4            # $7 = passes left
pass:   ori $31, $0, 12          # the chain returns to after
        j {label(0)}
after:  addi $7, $7, -1
        bne $7, $0, pass
        lw $0, &ffff($0)         # stop
"""
    chain = "".join(f"{label(k)}:  beq $0, $0, {label(k + 1)}\n" for k in range(CHAIN))
    return head + chain + f"{label(CHAIN)}:  jr $31\nend\n"


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, text in [("cold_stores.mips", cold_stores()), ("cold_chain.mips", cold_chain())]:
        with open(os.path.join(out, name), "w", encoding="ascii") as f:
            f.write(text)
