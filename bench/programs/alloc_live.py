def main():
    live = []
    for i in range(1, 200001):
        live.append([i, i + 1, str(i), i + 2, i + 3])
    s = 0
    for i in range(1, 400001):
        b = [i, i + 1, i + 2]
        s += b[2] - b[0]
    digits = 0
    for r in live:
        digits += len(r[2])
    print(len(live), s, digits)

main()
