#!/usr/bin/python3
"""Finishes a linked Windows image in place: GNU ld always marks the image as having its line
numbers, local symbols and debug data stripped, which no linker flag turns off; the header should
say only "executable, large-address aware". The checksum is recomputed last, over the final bytes."""
import sys

import pefile

STRIPPED = (pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LINE_NUMS_STRIPPED"]
            | pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LOCAL_SYMS_STRIPPED"]
            | pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DEBUG_STRIPPED"])


def main(path):
    pe = pefile.PE(path)
    pe.FILE_HEADER.Characteristics &= ~STRIPPED
    pe.OPTIONAL_HEADER.CheckSum = 0
    data = bytearray(pe.write())
    pe.close()
    pe = pefile.PE(data=bytes(data))
    pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    with open(path, "wb") as out:
        out.write(pe.write())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
