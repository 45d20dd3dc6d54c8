import json
import json.decoder
import json.encoder
import json.scanner
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = f.read()
    if len(sys.argv) > 2 and sys.argv[2] == "pure":
        # Python's own code in place of its C accelerators: the scanner,
        # the string decoder and the encoder's loop.
        json.decoder.scanstring = json.decoder.py_scanstring
        decoder = json.JSONDecoder()
        decoder.parse_string = json.decoder.py_scanstring
        decoder.scan_once = json.scanner.py_make_scanner(decoder)
        records = decoder.decode(data)
        encode = json.encoder._make_iterencode(
            {}, None, json.encoder.py_encode_basestring, None, float.__repr__, ":", ",", False, False, True)
        text = "".join(encode(records, 0))
    else:
        records = json.loads(data)
        text = json.dumps(records, ensure_ascii=False, separators=(",", ":"))
    total = sum(r["id"] % 1009 for r in records)
    letters = sum(len(r["name"]) for r in records)
    print(len(records), total, letters, "true" if text[0] == "[" else "false")


main()
