def main():
    parts = []
    for i in range(1, 100001):
        parts.append(f"{i},w{i & 255},{i * 3}")
    text = "\n".join(parts)
    total = 0
    letters = 0
    for line in text.split("\n"):
        fields = line.split(",")
        total += int(fields[2]) % 1009
        letters += len(fields[1])
    print(len(text), total, letters)

main()
