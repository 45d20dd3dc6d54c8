def main():
    syl = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi"]
    vocab = []
    for a in syl:
        vocab.append(a)
        for b in syl:
            vocab.append(a + b)
            for c in syl:
                vocab.append(a + b + c)
    text = []
    x = 1
    for _ in range(60000):
        x = (x * 75 + 74) % 65537
        text.append(vocab[x % 584])
    counts = {}
    for _ in range(30):
        for w in text:
            counts[w] = counts.get(w, 0) + 1
    letters = 0
    most = 0
    for k, n in counts.items():
        letters += n * len(k)
        most = max(most, n)
    print(len(vocab), len(counts), letters, most)

main()
