import csv
import io
import sys
import zlib


def main():
    with open(sys.argv[1], newline="", encoding="utf-8") as f:
        text = f.read()
    records = list(csv.reader(io.StringIO(text, newline="")))
    out = io.StringIO(newline="")
    csv.writer(out, lineterminator="\n").writerows(records)
    written = out.getvalue()
    crc = zlib.crc32(written.encode("utf-8"))
    if crc >= 1 << 31:
        crc -= 1 << 32
    print(len(records), len(written), crc)


main()
