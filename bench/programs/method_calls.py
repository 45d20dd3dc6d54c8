class Counter:
    def __init__(self, n):
        self.n = n

    def add(self, k):
        self.n += k


def main():
    objs = [Counter(i) for i in range(1, 101)]
    for _ in range(30000):
        for a in objs:
            a.add(1)
    total = 0
    for a in objs:
        total += a.n
    print(total)

main()
