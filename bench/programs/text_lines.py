def main():
    syl = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi"]
    vocab = []
    for a in syl:
        vocab.append(a)
        for b in syl:
            vocab.append(a + b)
            for c in syl:
                vocab.append(a + b + c)
    lines = []
    x = 1
    for _ in range(1000):
        line = ""
        while len(line) < 65:
            x = (x * 75 + 74) % 65537
            if line:
                line += " "
            line += vocab[x % 584]
        lines.append(line)
    hits = 0
    words = 0
    size = 0
    for _ in range(40):
        for line in lines:
            u = line.upper()
            u = u.replace("O", "0")
            if "KAL" in u:
                hits += 1
            parts = u.split(" ")
            words += len(parts)
            out = f"{len(parts)}:{parts[0]}:{parts[-1]}"
            size += len(out)
    print(len(lines), hits, words, size)

main()
